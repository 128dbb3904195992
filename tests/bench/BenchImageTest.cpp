// The simulated bench's images: the focal-plane spot against diffraction theory, the
// Shack-Hartmann spots against the slopes of a known wavefront, and the sensor's noise.
#include "kit/SensorReadout.h"
#include "kit/SimulatedBench.h"
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace {

BenchSettings Noiseless(BenchSettings::ImageKind image) {
    BenchSettings s;
    s.Image = image;
    s.PhotonNoise = false;
    s.ReadNoise = 0;
    s.BackgroundPerMs = 0;
    s.PhotonsPerMs = 1e6;
    return s;
}

struct Centroid {
    double X = 0, Y = 0, Sum = 0;
};

// Over the pixels [x0, x1) x [y0, y1), pixel centres at i + 0.5.
Centroid CentroidOf(const std::vector<float>& image, int width, int x0, int y0, int x1, int y1) {
    Centroid c;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = image[std::size_t(y) * width + x];
            c.X += v * (x + 0.5);
            c.Y += v * (y + 0.5);
            c.Sum += v;
        }
    c.X /= c.Sum;
    c.Y /= c.Sum;
    return c;
}

TEST(BenchSettings, TheBenchSectionOfPanxIni) {
    const BenchSettings none = BenchSettings::FromIni(ProfileIni::FromText(""));
    EXPECT_EQ(none.Image, BenchSettings::ImageKind::Ramp);
    const BenchSettings s =
        BenchSettings::FromIni(ProfileIni::FromText("[bench]\nImage=Shack-Hartmann\n"
                                                    "File=/run/user/1/b\nZ4=0.25\nZ36=-1\n"
                                                    "Lenslets=500\nPlateScale=0.5\n"
                                                    "WavelengthNm=850\nR0Mm=12\nPhotonNoise=0\n"
                                                    "ExposureMs=abc\nSeed=42\n"));
    EXPECT_EQ(s.Image, BenchSettings::ImageKind::ShackHartmann);
    EXPECT_EQ(s.File, "/run/user/1/b");
    EXPECT_EQ(s.Zernike[4], 0.25);
    EXPECT_EQ(s.Zernike[36], -1);
    EXPECT_EQ(s.Zernike[5], 0);
    EXPECT_EQ(s.WavelengthNm, 850);
    EXPECT_EQ(s.R0Mm, 12);
    EXPECT_FALSE(s.PhotonNoise);
    EXPECT_EQ(s.Seed, 42u);
    // Outside their ranges, or unreadable: the defaults.
    EXPECT_EQ(s.Lenslets, 16);
    EXPECT_EQ(s.PlateScale, 2);
    EXPECT_EQ(s.ExposureMs, 10);
    EXPECT_EQ(BenchSettings::FromIni(ProfileIni::FromText("[Bench]\nImage=psf\n")).Image,
              BenchSettings::ImageKind::Psf);
}

TEST(FocalPlaneImage, AFlatPupilGivesTheAiryPattern) {
    BenchSettings s = Noiseless(BenchSettings::ImageKind::Psf);
    s.PlateScale = 4;
    constexpr int size = 128;
    SimulatedBench bench;
    const std::vector<float> image = bench.Light(s, nullptr, size, size, 0);
    const double flux = s.PhotonsPerMs * s.ExposureMs;
    // The optical axis is on pixel (64, 64); the mean intensity in rings of half a pixel.
    std::vector<double> ring(80, 0.0), count(80, 0.0), enclosed(80, 0.0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - size / 2, y - size / 2);
            const double v = image[std::size_t(y) * size + x];
            const int bin = static_cast<int>(r * 2);
            if (bin < 80) {
                ring[bin] += v;
                count[bin] += 1;
            }
        }
    // The first minimum of the ring profile beyond the core.
    int darkest = 4;
    for (int bin = 4; bin < 16; ++bin)
        if (ring[bin] / count[bin] < ring[darkest] / count[darkest])
            darkest = bin;
    const double firstDark = darkest / 2.0 + 0.25;
    EXPECT_NEAR(firstDark, 1.22 * s.PlateScale, 1.0);
    // Peak: pi/4 / PlateScale^2 of the flux for a disk sampled at its centre.
    EXPECT_NEAR(image[std::size_t(size / 2) * size + size / 2] / flux,
                std::numbers::pi / 4 / (s.PlateScale * s.PlateScale), 0.002);
    // Encircled energy: 83.8 % inside the first dark ring (1.22 lambda/D), 91.0 % inside the
    // second (2.23 lambda/D).
    auto inside = [&](double lambdaOverD) {
        double sum = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (std::hypot(x - size / 2, y - size / 2) <= lambdaOverD * s.PlateScale)
                    sum += image[std::size_t(y) * size + x];
        return sum / flux;
    };
    EXPECT_NEAR(inside(1.22), 0.838, 0.02);
    EXPECT_NEAR(inside(2.23), 0.910, 0.02);
}

TEST(FocalPlaneImage, ATiltMovesTheSpotByItsAngle) {
    // Z2 = 2u of a micrometres RMS is a slope of 2a / R: 4a / lambda lambda/D, times the plate scale.
    constexpr int size = 128;
    const double a = 0.2;
    BenchSettings s = Noiseless(BenchSettings::ImageKind::Psf);
    s.PlateScale = 4;
    const double shift = 4 * a / (s.WavelengthNm * 1e-3) * s.PlateScale;
    // The same tilt published by zolt: a grid over the 10 mm pupil, NaN outside the aperture.
    BenchWavefront mirror;
    mirror.Size = 64;
    mirror.PupilDiameter = 10e-3;
    mirror.Step = mirror.PupilDiameter / mirror.Size;
    for (int r = 0; r < mirror.Size; ++r)
        for (int c = 0; c < mirror.Size; ++c) {
            const double u = (c + 0.5 - 32) / 32, v = (r + 0.5 - 32) / 32;
            mirror.Micrometres.push_back(u * u + v * v > 1.1 ? NAN : static_cast<float>(2 * a * v));
        }
    const struct {
        const char* Name;
        int Term;
        const BenchWavefront* Mirror;
        double Dx, Dy;
    } cases[] = {
        {"bench tilt along x", 2, nullptr, shift, 0},
        {"bench tilt along y", 3, nullptr, 0, shift},
        {"mirror tilt along y", 0, &mirror, 0, shift},
    };
    for (const auto& c : cases) {
        BenchSettings tilted = s;
        if (c.Term)
            tilted.Zernike[static_cast<std::size_t>(c.Term)] = a;
        SimulatedBench bench;
        const std::vector<float> image = bench.Light(tilted, c.Mirror, size, size, 0);
        // The centroid of the core (inside the first dark ring around the expected spot).
        const double ex = size / 2 + 0.5 + c.Dx, ey = size / 2 + 0.5 + c.Dy;
        const int reach = 4;
        const Centroid spot =
            CentroidOf(image, size, static_cast<int>(ex) - reach, static_cast<int>(ey) - reach,
                       static_cast<int>(ex) + reach + 1, static_cast<int>(ey) + reach + 1);
        EXPECT_NEAR(spot.X - (size / 2 + 0.5), c.Dx, 0.15) << c.Name;
        EXPECT_NEAR(spot.Y - (size / 2 + 0.5), c.Dy, 0.15) << c.Name;
    }
}

TEST(ShackHartmannImage, CentroidsOfADefocusMatchItsSlopes) {
    BenchSettings s = Noiseless(BenchSettings::ImageKind::ShackHartmann);
    constexpr int size = 256;
    const double a = 1.0; // micrometres RMS of Z4 = sqrt(3) (2 rho^2 - 1)
    s.Zernike[4] = a;
    SimulatedBench flat, defocused;
    const std::vector<float> before = flat.Light(Noiseless(s.Image), nullptr, size, size, 0);
    const std::vector<float> after = defocused.Light(s, nullptr, size, size, 0);
    const int pitch = static_cast<int>(s.LensletPitchUm / s.PixelUm); // 16 pixels
    ASSERT_EQ(pitch * s.LensletPitchUm / s.LensletPitchUm, 16);
    const double radius = s.Lenslets * s.LensletPitchUm * 1e-6 / 2;
    const double pixel = s.PixelUm * 1e-6, focal = s.LensletFocalMm * 1e-3;
    int checked = 0;
    double worst = 0;
    for (int b = 0; b < s.Lenslets; ++b)
        for (int l = 0; l < s.Lenslets; ++l) {
            // Only lenslets that lie wholly inside the pupil.
            const double u0 = 2.0 * l / s.Lenslets - 1, u1 = 2.0 * (l + 1) / s.Lenslets - 1;
            const double v0 = 2.0 * b / s.Lenslets - 1, v1 = 2.0 * (b + 1) / s.Lenslets - 1;
            if (std::max(u0 * u0, u1 * u1) + std::max(v0 * v0, v1 * v1) > 1)
                continue;
            const int x0 = l * pitch, y0 = b * pitch;
            const Centroid c0 = CentroidOf(before, size, x0, y0, x0 + pitch, y0 + pitch);
            const Centroid c1 = CentroidOf(after, size, x0, y0, x0 + pitch, y0 + pitch);
            // The wavefront slope at the lenslet's centre: dW/du = 4 sqrt(3) a u.
            const double u = (u0 + u1) / 2, v = (v0 + v1) / 2;
            const double slopeX = 4 * std::sqrt(3.0) * a * u * 1e-6 / radius;
            const double slopeY = 4 * std::sqrt(3.0) * a * v * 1e-6 / radius;
            const double ex = focal * slopeX / pixel, ey = focal * slopeY / pixel;
            const double mx = c1.X - c0.X, my = c1.Y - c0.Y;
            const double expected = std::hypot(ex, ey);
            if (expected < 0.5)
                continue;
            worst = std::max(worst, std::hypot(mx - ex, my - ey) / expected);
            ++checked;
        }
    EXPECT_GT(checked, 100);
    EXPECT_LT(worst, 0.02);
}

TEST(SensorReadout, NoiseAndSaturationFollowTheSettings) {
    const struct { double Background, ReadNoise, Gain; } cases[] = {{3, 0, 1}, {40, 2, 1}, {100, 3, 2}};
    const std::vector<float> dark(256 * 256, 0.0f);
    for (const auto& c : cases) {
        BenchSettings s;
        s.ExposureMs = 10;
        s.BackgroundPerMs = c.Background / s.ExposureMs;
        s.ReadNoise = c.ReadNoise;
        s.Gain = c.Gain;
        const std::vector<std::uint8_t> frame = ReadOutSensor(s, dark, 7);
        const double mean = std::accumulate(frame.begin(), frame.end(), 0.0) / frame.size();
        double variance = 0;
        for (std::uint8_t v : frame)
            variance += (v - mean) * (v - mean);
        variance /= frame.size() - 1;
        // Rounding to counts adds 1/12 count^2 unless the electrons are whole counts already.
        const double rounding = c.ReadNoise > 0 || c.Gain != 1 ? 1.0 / 12 : 0;
        const double expected = (c.Background + c.ReadNoise * c.ReadNoise) / (c.Gain * c.Gain) + rounding;
        EXPECT_NEAR(mean, c.Background / c.Gain, 0.03 * c.Background / c.Gain) << c.Background;
        EXPECT_NEAR(variance, expected, 0.04 * expected) << c.Background;
    }
    // Light beyond 255 counts saturates rather than wrapping round.
    BenchSettings bright;
    bright.ReadNoise = 0;
    const std::vector<std::uint8_t> frame = ReadOutSensor(bright, std::vector<float>(100, 1000.0f), 0);
    for (std::uint8_t v : frame)
        EXPECT_EQ(v, 255);
}

TEST(SimulatedBench, TheSameSeedGivesTheSameFrame) {
    for (const BenchSettings::ImageKind image :
         {BenchSettings::ImageKind::Psf, BenchSettings::ImageKind::ShackHartmann}) {
        BenchSettings s;
        s.Image = image;
        s.PhotonsPerMs = 2000;
        s.R0Mm = 5;
        s.WindMs = 2;
        s.File = "/nonexistent/zolt-bench";
        SimulatedBench one, two, other;
        BenchSettings reseeded = s;
        reseeded.Seed = 2;
        const auto a = one.Frame(s, 128, 96, 3);
        EXPECT_EQ(a, two.Frame(s, 128, 96, 3));
        EXPECT_NE(a, other.Frame(reseeded, 128, 96, 3));
        // The wind moves the screen on: the next frame differs in its light, not only its noise.
        SimulatedBench moving;
        const std::vector<float> now = moving.Light(s, nullptr, 128, 96, 3);
        const std::vector<float> next = moving.Light(s, nullptr, 128, 96, 4);
        EXPECT_NE(now, next);
        EXPECT_EQ(one.Status(),
                  "The bench file /nonexistent/zolt-bench does not exist: no zolt publishes its wavefront.");
    }
}

} // namespace
