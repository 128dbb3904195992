// Tests of the Zernike fit, its normalisation, and peak-to-valley and RMS.
#include "surface/ZernikeFit.h"

#include "SurfaceTestMirrors.h"
#include "surface/SurfaceStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace surface_test;

// Checks the Zernike fit and the surface statistics against results known in advance. Coefficients
// go through Shape to become a sampled surface, and Fit must return them from it, on circular and
// square grids alike. MeasureSurface then serves as an independent gauge of the scaling of the
// terms, after being checked itself on a handful of numbers. The last test runs a solved membrane
// through both and compares them with its closed form.
TEST(ZernikeFit, RecoversTheTermsASurfaceWasMadeOf) {
    for (bool square : {false, true}) {
        const ZernikeFitter fitter(MakeSurfaceGrid(40, 0.015, square));
        std::vector<ZernikeCoefficients> cases;
        for (int k = 0; k < ZernikeTermCount; ++k) {
            ZernikeCoefficients single;
            single.Terms[static_cast<std::size_t>(k)] = 1.5;
            cases.push_back(single);
        }
        ZernikeCoefficients mix;
        mix.Piston = 3.0;
        // Distinct magnitudes with alternating signs make a swapped index or a lost sign show up,
        // which the single-term cases could miss when terms interact.
        mix.Terms = {0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7, -0.8, 0.9, -1.0, 1.1, -1.2};
        cases.push_back(mix);
        for (const ZernikeCoefficients& c : cases) {
            const ZernikeCoefficients fitted = fitter.Fit(fitter.Shape(c));
            EXPECT_NEAR(fitted.Piston, c.Piston, 1e-9);
            for (int k = 0; k < ZernikeTermCount; ++k)
                EXPECT_NEAR(fitted.Terms[static_cast<std::size_t>(k)], c.Terms[static_cast<std::size_t>(k)],
                            1e-9)
                    << ZernikeTerms[static_cast<std::size_t>(k)].Caption << (square ? " square" : " circle");
            EXPECT_LT(fitted.ResidualRms, 1e-9);
        }
    }
}

TEST(ZernikeFit, TermsAreNormalisedToUnitRmsAndOrientedFromX) {
    // Unit RMS holds exactly only for the continuous disc, so a fine grid is paired with a 0.01
    // tolerance.
    const SurfaceGrid grid = MakeSurfaceGrid(200, 2.0, false);
    const ZernikeFitter fitter(grid);
    for (int k = 0; k < ZernikeTermCount; ++k) {
        ZernikeCoefficients c;
        c.Terms[static_cast<std::size_t>(k)] = 1.0;
        const SurfaceStatistics s = MeasureSurface(fitter.Shape(c));
        EXPECT_NEAR(s.Rms, 1.0, 0.01) << ZernikeTerms[static_cast<std::size_t>(k)].Caption;
    }
    // X tilt rises along +x, Y tilt along +y; 90 astig is cos 2 theta, 45 astig sin 2 theta.
    EXPECT_GT(ZernikeValue(0, 1.0, 0.0), 0.0);
    EXPECT_NEAR(ZernikeValue(0, 1.0, std::numbers::pi / 2), 0.0, 1e-12);
    EXPECT_GT(ZernikeValue(1, 1.0, std::numbers::pi / 2), 0.0);
    // Here sin 2 theta is 1, leaving the bare normalising factor.
    EXPECT_NEAR(ZernikeValue(4, 1.0, std::numbers::pi / 4), std::sqrt(6.0), 1e-12);
    EXPECT_NEAR(ZernikeValue(2, 0.0, 0.0), -std::sqrt(3.0), 1e-12);
}

TEST(SurfaceStatistics, PeakToValleyAndRmsAboutTheMeanOverTheAperture) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN entries are skipped: the mean of 1, 2, 3 is 2, and the squared deviations 1, 0, 1 are
    // divided by 3, not 2.
    const std::vector<double> surface = {1.0, nan, 2.0, 3.0, nan};
    const SurfaceStatistics s = MeasureSurface(surface);
    EXPECT_EQ(s.Points, 3);
    EXPECT_DOUBLE_EQ(s.PeakToValley, 2.0);
    EXPECT_DOUBLE_EQ(s.Mean, 2.0);
    EXPECT_DOUBLE_EQ(s.Rms, std::sqrt(2.0 / 3.0));
    // With no finite sample the RMS must be exactly zero, not NaN from a division by zero.
    const std::vector<double> empty = {nan};
    EXPECT_EQ(MeasureSurface(empty).Points, 0);
    EXPECT_EQ(MeasureSurface(empty).Rms, 0.0);
}

TEST(ZernikeFit, UniformPressureOnAMembraneIsPistonAndDefocus) {
    // w = A (1 - rho^2) with A = p R^2 / 4T = 1/4: piston A/2, defocus -A / (2 sqrt 3), RMS the
    // same, peak-to-valley A.
    const ClosedForm membrane = ClosedForms()[0];
    const auto built = SurfaceModel::Build(membrane.Mirror, {48});
    ASSERT_NE(built.Model, nullptr);
    const double volts = 1.0;
    const std::vector<double> w = built.Model->Surface({&volts, 1});
    const ZernikeCoefficients c = ZernikeFitter(built.Model->Grid()).Fit(w);
    const double a = 0.25;
    // Since 1 - rho^2 = 1/2 - (2 rho^2 - 1)/2, A = 0.25 gives piston 0.125 and defocus about
    // -0.0722.
    EXPECT_NEAR(c.Piston, a / 2.0, 0.01 * a);
    EXPECT_NEAR(c.Terms[2], -a / (2.0 * std::sqrt(3.0)), 0.01 * a);
    // Index 2 is the defocus checked above; index 9 is not checked here.
    for (int k : {0, 1, 3, 4, 5, 6, 7, 8, 10, 11})
        EXPECT_NEAR(c.Terms[static_cast<std::size_t>(k)], 0.0, 1e-4 * a) << k;
    const SurfaceStatistics s = MeasureSurface(w);
    // Peak-to-valley rests on two extreme samples, so it gets a wider tolerance than the averaged
    // RMS.
    EXPECT_NEAR(s.PeakToValley, a, 0.03 * a);
    EXPECT_NEAR(s.Rms, a / (2.0 * std::sqrt(3.0)), 0.01 * a);
}
