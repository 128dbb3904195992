// PupilZernike: Noll's terms are orthonormal over the disk, in Noll's order and orientation.
#include "sensing/PupilZernike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(PupilZernike, TermsUpToOrderTenAreOrthonormalOverTheDisk) {
    constexpr int highest = 66;
    constexpr int steps = 200;
    std::vector<std::vector<double>> values(highest + 1);
    for (int y = 0; y < steps; ++y)
        for (int x = 0; x < steps; ++x) {
            const double u = 2 * (x + 0.5) / steps - 1, v = 2 * (y + 0.5) / steps - 1;
            if (u * u + v * v > 1)
                continue;
            for (int j = 1; j <= highest; ++j)
                values[j].push_back(PupilZernike(j, u, v));
        }
    const double n = static_cast<double>(values[1].size());
    for (int i = 1; i <= highest; ++i)
        for (int j = i; j <= highest; ++j) {
            double product = 0;
            for (std::size_t k = 0; k < values[i].size(); ++k)
                product += values[i][k] * values[j][k];
            EXPECT_NEAR(product / n, i == j ? 1.0 : 0.0, 0.02) << "Z" << i << " Z" << j;
        }
}

TEST(PupilZernike, FollowsNollsOrderAndOrientation) {
    const double u = 0.3, v = -0.6, rho2 = u * u + v * v;
    EXPECT_DOUBLE_EQ(PupilZernike(1, u, v), 1);
    EXPECT_DOUBLE_EQ(PupilZernike(2, u, v), 2 * u);
    EXPECT_DOUBLE_EQ(PupilZernike(3, u, v), 2 * v);
    EXPECT_NEAR(PupilZernike(4, u, v), std::sqrt(3.0) * (2 * rho2 - 1), 1e-12);
    EXPECT_NEAR(PupilZernike(5, u, v), std::sqrt(6.0) * 2 * u * v, 1e-12);          // sin 2 theta
    EXPECT_NEAR(PupilZernike(6, u, v), std::sqrt(6.0) * (u * u - v * v), 1e-12);    // cos 2 theta
    EXPECT_NEAR(PupilZernike(7, u, v), std::sqrt(8.0) * (3 * rho2 - 2) * v, 1e-12); // coma along v
    EXPECT_NEAR(PupilZernike(8, u, v), std::sqrt(8.0) * (3 * rho2 - 2) * u, 1e-12);
    EXPECT_NEAR(PupilZernike(11, u, v), std::sqrt(5.0) * (6 * rho2 * rho2 - 6 * rho2 + 1), 1e-12);
    for (auto [j, n] : {std::pair{1, 0}, {3, 1}, {4, 2}, {10, 3}, {11, 4}, {45, 8}, {66, 10}})
        EXPECT_EQ(ZernikeRadialOrder(j), n) << j;
}

} // namespace
