// ShackHartmannSensor on synthetic spot frames: registration, centroids, dark sub-apertures, slopes
// in radians, the model signal, and the frames it refuses.
#include "sensing/ShackHartmannSensor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace {

// A frame of Gaussian spots (integrated over each pixel) on a flat background, rounded to counts.
class SpotFrame {
public:
    SpotFrame(int width, int height, double background)
        : W(width), H(height), Light(std::size_t(width) * height, background) {}

    void AddSpot(double x, double y, double flux, double sigma = 0.9) {
        const auto profile = [sigma](double c, int i) {
            const double k = 1.0 / (std::sqrt(2.0) * sigma);
            return 0.5 * (std::erf((i + 1 - c) * k) - std::erf((i - c) * k));
        };
        for (int py = std::max(0, int(y) - 6); py < std::min(H, int(y) + 7); ++py)
            for (int px = std::max(0, int(x) - 6); px < std::min(W, int(x) + 7); ++px)
                Light[std::size_t(py) * W + px] += flux * profile(x, px) * profile(y, py);
    }

    CameraFrame Frame() const {
        CameraFrame f;
        f.Width = W;
        f.Height = H;
        for (double v : Light)
            f.Pixels.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
        f.Number = 1;
        return f;
    }

private:
    int W, H;
    std::vector<double> Light;
};

// An array of lenslets x lenslets cells of pitch pixels with its corner at (x0, y0); the spots of
// the lenslets lit(column, row) shifted from their cells' centres by shift(column, row).
struct SpotArray {
    int Lenslets = 8;
    double Pitch = 16, X0 = 0, Y0 = 0;
    std::function<bool(int, int)> Lit = [](int, int) { return true; };
    std::function<std::pair<double, double>(int, int)> Shift = [](int, int) { return std::pair{0.0, 0.0}; };

    CameraFrame Render(int width, int height, double flux = 800) const {
        SpotFrame frame(width, height, 3);
        for (int r = 0; r < Lenslets; ++r)
            for (int c = 0; c < Lenslets; ++c)
                if (Lit(c, r)) {
                    const auto [dx, dy] = Shift(c, r);
                    frame.AddSpot(X0 + (c + 0.5) * Pitch + dx, Y0 + (r + 0.5) * Pitch + dy, flux);
                }
        return frame.Frame();
    }
};

ShackHartmannGeometry EightLenslets() {
    ShackHartmannGeometry g;
    g.Lenslets = 8;
    g.PitchPixels = 16;
    return g;
}

// Radians of tilt per pixel of spot shift.
double RadiansPerPixel(const ShackHartmannGeometry& g) {
    return g.PixelUm / (g.FocalMm * 1000);
}

TEST(ShackHartmannSensor, RegistersTheArrayWhereverItLiesAndMeasuresSpotShiftsAsRadians) {
    // A frame larger than the array, the array's corner off the pixel grid.
    SpotArray array;
    array.X0 = 37.3;
    array.Y0 = 21.6;
    ShackHartmannSensor sensor(EightLenslets());
    ASSERT_TRUE(sensor.Register(array.Render(200, 180)).Ok());
    ASSERT_EQ(sensor.SubApertures().size(), 64u);
    EXPECT_EQ(sensor.SignalCount(), 128);
    const ShackHartmannSensor::SubAperture& first = sensor.SubApertures()[0];
    EXPECT_EQ(first.Box, (PixelBox{37, 22, 16, 16}));
    EXPECT_NEAR(first.ReferenceX, 37.3 + 8, 0.05);
    EXPECT_NEAR(first.ReferenceY, 21.6 + 8, 0.05);
    const ShackHartmannSensor::SubAperture& last = sensor.SubApertures()[63];
    EXPECT_EQ(std::pair(last.Column, last.Row), std::pair(7, 7));
    EXPECT_NEAR(last.ReferenceX, 37.3 + 7.5 * 16, 0.05);

    // Every spot moved by (0.6, -0.35) pixels, one by (-1.5, 2) more.
    array.Shift = [](int c, int r) {
        return c == 2 && r == 5 ? std::pair{-0.9, 1.65} : std::pair{0.6, -0.35};
    };
    Result<SensorReading> reading = sensor.Read(array.Render(200, 180));
    ASSERT_TRUE(reading.Ok()) << reading.Error();
    ASSERT_EQ(reading->Signal.size(), 128u);
    const double k = RadiansPerPixel(sensor.Optics());
    for (std::size_t n = 0; n < 64; ++n) {
        const auto& s = sensor.SubApertures()[n];
        const bool odd = s.Column == 2 && s.Row == 5;
        EXPECT_TRUE(reading->Lit[n]);
        EXPECT_NEAR(reading->Signal[n], (odd ? -0.9 : 0.6) * k, 0.03 * k) << n;
        EXPECT_NEAR(reading->Signal[64 + n], (odd ? 1.65 : -0.35) * k, 0.03 * k) << n;
        EXPECT_NEAR(sensor.LastCentroids()[n].X - s.ReferenceX, odd ? -0.9 : 0.6, 0.03);
    }
    // A pure tilt leaves no residual once tilt is removed; the odd spot leaves a little.
    EXPECT_GT(reading->ResidualRmsUm, 0);
    EXPECT_LT(reading->ResidualRmsUm, 0.05);
    EXPECT_GT(reading->Strehl, 0.7);
}

TEST(ShackHartmannSensor, LeavesDarkSubaperturesOutOfTheRegistrationAndUnlitFramesOutOfTheSignal) {
    SpotArray array;
    // The pupil's disk over the array: lenslets outside it dark, those on its edge half as bright.
    array.Lit = [](int c, int r) { return std::hypot(c - 3.5, r - 3.5) < 4; };
    ShackHartmannSensor sensor(EightLenslets());
    ASSERT_TRUE(sensor.Register(array.Render(128, 128)).Ok());
    std::set<std::pair<int, int>> registered;
    for (const auto& s : sensor.SubApertures())
        registered.insert({s.Column, s.Row});
    std::set<std::pair<int, int>> expected;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (array.Lit(c, r))
                expected.insert({c, r});
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(sensor.SignalCount(), 2 * static_cast<int>(expected.size()));

    // In this frame two registered spots are dark and the rest moved: the dark ones are not lit
    // and give 0, the others their shift.
    const auto dark = [](int c, int r) { return (c == 3 && r == 3) || (c == 1 && r == 4); };
    array.Lit = [lit = array.Lit, dark](int c, int r) { return lit(c, r) && !dark(c, r); };
    array.Shift = [](int, int) { return std::pair{0.4, 0.4}; };
    Result<SensorReading> reading = sensor.Read(array.Render(128, 128));
    ASSERT_TRUE(reading.Ok()) << reading.Error();
    const std::size_t count = sensor.SubApertures().size();
    const double k = RadiansPerPixel(sensor.Optics());
    for (std::size_t n = 0; n < count; ++n) {
        const auto& s = sensor.SubApertures()[n];
        const bool isDark = dark(s.Column, s.Row);
        EXPECT_EQ(reading->Lit[n], !isDark) << s.Column << "," << s.Row;
        EXPECT_NEAR(reading->Signal[n], isDark ? 0.0 : 0.4 * k, 0.03 * k);
        EXPECT_NEAR(reading->Signal[count + n], isDark ? 0.0 : 0.4 * k, 0.03 * k);
    }
    EXPECT_EQ(sensor.LastLit(), reading->Lit);
    EXPECT_LT(reading->ResidualRmsUm, 0.02);

    // Three lit sub-apertures cannot tell the fit's terms apart: no residual, no Strehl.
    array.Lit = [](int c, int r) { return r == 3 && c >= 2 && c < 5; };
    reading = sensor.Read(array.Render(128, 128));
    ASSERT_TRUE(reading.Ok()) << reading.Error();
    EXPECT_EQ(std::count(reading->Lit.begin(), reading->Lit.end(), true), 3);
    EXPECT_TRUE(std::isnan(reading->ResidualRmsUm));
    EXPECT_TRUE(std::isnan(reading->Strehl));
}

TEST(ShackHartmannSensor, RefusesFramesItCannotUseAndKeepsItsRegistration) {
    SpotArray array;
    ShackHartmannSensor sensor(EightLenslets());
    EXPECT_EQ(sensor.Read(array.Render(128, 128)).Error(),
              "The Shack-Hartmann sensor is not registered: register it on a reference frame first");
    EXPECT_EQ(sensor.SignalCount(), 0);
    EXPECT_EQ(sensor.ModelSignal([](double, double) { return 0.0; }), std::vector<double>{});

    ASSERT_TRUE(sensor.Register(array.Render(128, 128)).Ok());
    const std::string geometry = sensor.Geometry();
    EXPECT_EQ(sensor.Read(array.Render(128, 96)).Error(),
              "The frame is 128 x 96 pixels; the sensor was registered on 128 x 128");
    CameraFrame cut = array.Render(128, 128);
    cut.Pixels.resize(100);
    EXPECT_EQ(sensor.Read(cut).Error(), "The frame of 128 x 128 pixels holds 100 bytes");

    EXPECT_EQ(sensor.Register(SpotFrame(128, 128, 4).Frame()).Error(),
              "The reference frame has no light above its background (4 counts)");
    EXPECT_EQ(
        sensor.Register(array.Render(100, 128)).Error(),
        "The frame of 100 x 128 pixels holds only 6 x 8 whole lenslets of 16 pixels; the array has 8 x 8");
    // Spots too faint to count anywhere.
    EXPECT_EQ(
        sensor.Register(array.Render(128, 128, 20)).Error(),
        "No sub-aperture of the reference frame has light enough: the brightest spot has 16.4 counts above "
        "the threshold, 50 needed");
    EXPECT_EQ(sensor.Geometry(), geometry);
    EXPECT_TRUE(sensor.Read(array.Render(128, 128)).Ok());
}

TEST(ShackHartmannSensor, GeometryNamesEveryNumberAndTheRegisteredSet) {
    ShackHartmannSensor sensor(EightLenslets());
    EXPECT_EQ(sensor.Geometry(),
              "shack-hartmann frame 0x0 lenslets 8 pitch 16px focal 5mm pixel 9.375um "
              "wavelength 633nm threshold 0.1 minflux 50 registerfraction 0.3 unregistered");
    SpotArray array;
    ASSERT_TRUE(sensor.Register(array.Render(128, 128)).Ok());
    const std::string full = sensor.Geometry();
    EXPECT_EQ(full.substr(0, full.find(" mask ")),
              "shack-hartmann frame 128x128 lenslets 8 pitch 16px focal 5mm pixel 9.375um wavelength 633nm "
              "threshold 0.1 minflux 50 registerfraction 0.3 origin 0,0 subapertures 64");
    // Another registered set, or the array elsewhere, reads differently.
    array.Lit = [](int c, int r) { return c + r > 0; };
    ASSERT_TRUE(sensor.Register(array.Render(128, 128)).Ok());
    EXPECT_NE(sensor.Geometry(), full);
}

TEST(ShackHartmannSensor, ModelSignalIsTheMeanSlopeOverEachSubapertureInRadians) {
    SpotArray array;
    const ShackHartmannGeometry g = EightLenslets();
    ShackHartmannSensor sensor(g);
    ASSERT_TRUE(sensor.Register(array.Render(128, 128)).Ok());
    const std::size_t count = sensor.SubApertures().size();
    // The pupil's radius on the array: 8 lenslets of 150 um, half of it.
    const double radiusUm = 8 * 16 * 9.375 / 2;
    // A tilt of 0.5 um per radius along u and a defocus-like bowl w = u^2 + v^2.
    const std::vector<double> tilt = sensor.ModelSignal([](double u, double) { return 0.5 * u; });
    const std::vector<double> bowl = sensor.ModelSignal([](double u, double v) { return u * u + v * v; });
    ASSERT_EQ(tilt.size(), 2 * count);
    for (std::size_t n = 0; n < count; ++n) {
        const auto& s = sensor.SubApertures()[n];
        const double u = 2 * (s.Column + 0.5) / 8 - 1, v = 2 * (s.Row + 0.5) / 8 - 1;
        if (std::hypot(std::abs(u) - 0.125, std::abs(v) - 0.125) > 1) {
            // The corner lenslets lie outside the pupil's disk: no slope there.
            EXPECT_EQ(tilt[n], 0);
            EXPECT_EQ(bowl[count + n], 0);
            continue;
        }
        EXPECT_NEAR(tilt[n], 0.5 / radiusUm, 1e-12);
        EXPECT_NEAR(tilt[count + n], 0, 1e-12);
        // The mean of 2u over a whole lenslet is 2u at its centre.
        if (std::hypot(std::abs(u) + 0.125, std::abs(v) + 0.125) <= 1) {
            EXPECT_NEAR(bowl[n], 2 * u / radiusUm, 1e-9);
            EXPECT_NEAR(bowl[count + n], 2 * v / radiusUm, 1e-9);
        }
    }

    // The same bowl as a bench grid: a pupil of 10 mm on 64 points of 0.2 mm, centred at (1, -1) mm.
    BenchWavefront grid;
    grid.Size = 64;
    grid.Step = 0.2e-3;
    grid.PupilDiameter = 10e-3;
    grid.PupilX = 1e-3;
    grid.PupilY = -1e-3;
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            const double x = (c + 0.5 - grid.Size / 2.0) * grid.Step,
                         y = (r + 0.5 - grid.Size / 2.0) * grid.Step;
            const double u = (x - grid.PupilX) / 5e-3, v = (y - grid.PupilY) / 5e-3;
            grid.Micrometres.push_back(static_cast<float>(u * u + v * v));
        }
    const std::vector<double> fromGrid = sensor.ModelSignal(grid);
    ASSERT_EQ(fromGrid.size(), bowl.size());
    for (std::size_t i = 0; i < bowl.size(); ++i)
        EXPECT_NEAR(fromGrid[i], bowl[i], 1e-3 * 2 / radiusUm) << i;
}

} // namespace
