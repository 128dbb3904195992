// PupilZernike: Zernike polynomials by Noll's index over the unit pupil, normalised to unit RMS.
#include "sensing/PupilZernike.h"

#include <cmath>
#include <cstdlib>

namespace {

double Factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; ++i)
        f *= i;
    return f;
}

double Radial(int n, int m, double rho) {
    double sum = 0;
    for (int s = 0; s <= (n - m) / 2; ++s)
        sum += (s % 2 ? -1.0 : 1.0) * Factorial(n - s) /
               (Factorial(s) * Factorial((n + m) / 2 - s) * Factorial((n - m) / 2 - s)) *
               std::pow(rho, n - 2 * s);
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
