// PupilZernike: Zernike polynomials by Noll's index over the unit pupil, normalised to unit RMS.
#include "sensing/PupilZernike.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// n! for the orders this library fits (radial order 10 needs up to 10!), beyond them computed.
double Factorial(int n) {
    static constexpr double Table[] = {1,    1,     2,      6,       24,       120,      720,
                                       5040, 40320, 362880, 3628800, 39916800, 479001600};
    if (n < static_cast<int>(std::size(Table)))
        return Table[n];
    return n * Factorial(n - 1);
}

double Radial(int n, int m, double rho) {
    // From the highest power down, the powers of rho by multiplication.
    const double rho2 = rho * rho;
    double power = 1;
    for (int i = 0; i < m; ++i)
        power *= rho; // rho^m, the lowest power of the sum
    double sum = 0;
    for (int s = (n - m) / 2; s >= 0; --s) {
        sum += (s % 2 ? -1.0 : 1.0) * Factorial(n - s) /
               (Factorial(s) * Factorial((n + m) / 2 - s) * Factorial((n - m) / 2 - s)) * power;
        power *= rho2;
    }
    return sum;
}

} // namespace

int ZernikeRadialOrder(int j) {
    int n = 0;
    while (ZernikeTermsUpToOrder(n) < j)
        ++n;
    return n;
}

int ZernikeTermsUpToOrder(int n) {
    return (n + 1) * (n + 2) / 2;
}

double PupilZernike(int j, double u, double v) {
    const int n = ZernikeRadialOrder(j);
    const int k = j - ZernikeTermsUpToOrder(n - 1) - 1; // place within the row of order n
    // Row n holds the azimuthal orders m in pairs (cosine, sine), from the lowest m of its parity.
    const int m = n % 2 + 2 * ((k + (n + 1) % 2) / 2);
    const double radial = Radial(n, m, std::hypot(u, v));
    if (m == 0)
        return std::sqrt(n + 1.0) * radial;
    const double theta = std::atan2(v, u);
    return std::sqrt(2.0 * (n + 1)) * radial * (j % 2 == 0 ? std::cos(m * theta) : std::sin(m * theta));
}
