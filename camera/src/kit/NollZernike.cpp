// NollZernike: Zernike polynomials by Noll's single index, normalised to unit RMS over the disk.
#include "kit/NollZernike.h"

#include <cmath>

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

double NollZernike(int j, double x, double y) {
    int n = 0;
    while ((n + 1) * (n + 2) / 2 < j)
        ++n;
    const int k = j - n * (n + 1) / 2 - 1; // place within the row of order n
    const int m = n % 2 + 2 * ((k + (n + 1) % 2) / 2);
    const double rho = std::hypot(x, y);
    const double radial = Radial(n, m, rho);
    if (m == 0)
        return std::sqrt(n + 1.0) * radial;
    const double theta = std::atan2(y, x);
    const double angular = j % 2 == 0 ? std::cos(m * theta) : std::sin(m * theta);
    return std::sqrt(2.0 * (n + 1)) * radial * angular;
}
