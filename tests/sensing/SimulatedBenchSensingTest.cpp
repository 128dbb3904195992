// The sensors on frames of the simulated bench, read through PanxCamera: the Shack-Hartmann sensor
// against the bench's known static aberrations, and the focal-spot metric on the bench's PSF.
#include "camera/PanxCamera.h"
#include "sensing/FocalSpotMetric.h"
#include "sensing/PupilZernike.h"
#include "sensing/ShackHartmannSensor.h"

#include "SimulatedCameraConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

// 16 x 16 lenslets of 16 pixels fill the 256 x 256 frame; ~4000 photoelectrons a lenslet, at 4 a
// count, so that the brightest pixels stay below saturation.
const std::string ShackHartmannBench = "Image=shack-hartmann\nPhotonsPerMs=80000\nGain=4\n";
constexpr int Size = 256;

class SimulatedBenchSensing : public ::testing::Test {
protected:
    CameraFrame Capture(const std::string& bench, int width = Size, int height = Size) {
        Config.Write("", bench);
        Result<void> opened = Camera.Open(width, height);
        EXPECT_TRUE(opened.Ok()) << opened.Error();
        Result<CameraFrame> frame = Camera.Next(5000);
        EXPECT_TRUE(frame.Ok()) << frame.Error();
        Camera.Close();
        return frame.Ok() ? *frame : CameraFrame{};
    }

    SimulatedCameraConfig Config;
    PanxCamera Camera;
};

TEST_F(SimulatedBenchSensing, TheFlatBenchGivesNoSlopesAndTheDarkCornersAreLeftOut) {
    ShackHartmannSensor sensor;
    ASSERT_TRUE(sensor.Register(Capture(ShackHartmannBench)).Ok());
    // The disk's lenslets, less those its edge cuts to under 30 % of a full one's light.
    const auto& subs = sensor.SubApertures();
    EXPECT_GT(subs.size(), 180u);
    EXPECT_LT(subs.size(), 16u * 16u - 40u);
    for (const auto& s : subs) {
        EXPECT_LT(std::hypot(s.Column - 7.5, s.Row - 7.5), 8.0) << s.Column << "," << s.Row;
        EXPECT_EQ(s.Box, (PixelBox{16 * s.Column, 16 * s.Row, 16, 16}));
    }
    // Another frame of the flat bench (other noise): slopes of noise only, a flat wavefront.
    Result<SensorReading> reading = sensor.Read(Capture(ShackHartmannBench + "Seed=7\n"));
    ASSERT_TRUE(reading.Ok()) << reading.Error();
    const double k = sensor.Optics().PixelUm / (sensor.Optics().FocalMm * 1000);
    double squares = 0;
    for (double s : reading->Signal)
        squares += s * s;
    EXPECT_LT(std::sqrt(squares / reading->Signal.size()), 0.03 * k);
    EXPECT_LT(reading->ResidualRmsUm, 0.01);
    EXPECT_GT(reading->Strehl, 0.99);
    EXPECT_EQ(std::count(reading->Lit.begin(), reading->Lit.end(), true), static_cast<long>(subs.size()));
}

struct Aberration {
    const char* Name;
    int Term;          // Noll index
    double Um;         // micrometres RMS
    double ResidualUm; // expected residual (tilt removed)
};

class ShackHartmannAberration : public SimulatedBenchSensing,
                                public ::testing::WithParamInterface<Aberration> {};

TEST_P(ShackHartmannAberration, TheFitFindsTheBenchsTermWithItsSignAndTheModelPredictsTheSlopes) {
    const Aberration& a = GetParam();
    ShackHartmannSensor sensor;
    ASSERT_TRUE(sensor.Register(Capture(ShackHartmannBench)).Ok());
    const std::string term = "Z" + std::to_string(a.Term) + "=" + std::to_string(a.Um) + "\n";
    Result<SensorReading> reading = sensor.Read(Capture(ShackHartmannBench + term));
    ASSERT_TRUE(reading.Ok()) << reading.Error();

    // The residual within 5 % of the aberration or 0.02 um, the term found with its sign.
    EXPECT_NEAR(reading->ResidualRmsUm, a.ResidualUm, std::max(0.05 * a.ResidualUm, 0.02));
    ASSERT_GE(sensor.FitTerms(), a.Term);
    EXPECT_NEAR(sensor.LastZernikeUm()[static_cast<std::size_t>(a.Term)], a.Um,
                std::max(0.05 * std::abs(a.Um), 0.015));
    const double phase = 2 * M_PI * reading->ResidualRmsUm / 0.633;
    EXPECT_NEAR(reading->Strehl, std::exp(-phase * phase), 1e-12);

    // What the model predicts for that wavefront against what the sensor measured: the same scale
    // and sign (the least-squares factor from model to measurement within 5 % of 1), and slope by
    // slope within the centroids' noise (~0.02 pixels against shifts of up to about 1).
    const std::vector<double> model =
        sensor.ModelSignal([&a](double u, double v) { return a.Um * PupilZernike(a.Term, u, v); });
    ASSERT_EQ(model.size(), reading->Signal.size());
    double cross = 0, size = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        cross += reading->Signal[i] * model[i];
        size += model[i] * model[i];
    }
    EXPECT_NEAR(cross / size, 1.0, 0.05);
    double difference = 0;
    for (std::size_t i = 0; i < model.size(); ++i)
        difference += std::pow(reading->Signal[i] - model[i], 2);
    EXPECT_LT(std::sqrt(difference / size), 0.15);
}

INSTANTIATE_TEST_SUITE_P(
    StaticTerms, ShackHartmannAberration,
    ::testing::Values(Aberration{"TiltX", 2, 0.5, 0.0}, Aberration{"TiltYDown", 3, -0.4, 0.0},
                      Aberration{"Defocus", 4, 0.3, 0.3}, Aberration{"NegativeDefocus", 4, -0.25, 0.25},
                      Aberration{"Astigmatism", 6, 0.2, 0.2}, Aberration{"Coma", 8, -0.15, 0.15}),
    [](const ::testing::TestParamInfo<Aberration>& info) { return std::string(info.param.Name); });

TEST_F(SimulatedBenchSensing, TheModelSignalOfAPublishedWavefrontIsWhatTheBenchShows) {
    ShackHartmannSensor sensor;
    ASSERT_TRUE(sensor.Register(Capture(ShackHartmannBench)).Ok());
    Camera.TakeNotice();

    // A wavefront as zolt publishes it: a 12 mm aperture on 96 points, NaN outside, the pupil of
    // 8 mm off its centre; in it, tilt, astigmatism and a bowl, of about 0.5 um each.
    BenchWavefront grid;
    grid.Size = 96;
    grid.Step = 12e-3 / grid.Size;
    grid.PupilDiameter = 8e-3;
    grid.PupilX = 1.5e-3;
    grid.PupilY = -0.8e-3;
    for (int r = 0; r < grid.Size; ++r)
        for (int c = 0; c < grid.Size; ++c) {
            const double x = (c + 0.5 - grid.Size / 2.0) * grid.Step,
                         y = (r + 0.5 - grid.Size / 2.0) * grid.Step;
            const double u = (x - grid.PupilX) / 4e-3, v = (y - grid.PupilY) / 4e-3;
            grid.Micrometres.push_back(
                std::hypot(x, y) > 6e-3 ? NAN
                                        : static_cast<float>(0.4 * u - 0.5 * u * v + 0.3 * (u * u + v * v)));
        }
    const std::filesystem::path file = Config.Folder() / "bench";
    Result<std::unique_ptr<BenchFileWriter>> writer = BenchFileWriter::Open(file);
    ASSERT_TRUE(writer.Ok()) << writer.Error();
    ASSERT_TRUE((*writer)->Publish(grid).Ok());
    Result<SensorReading> reading = sensor.Read(Capture(ShackHartmannBench + "File=" + file.string() + "\n"));
    ASSERT_TRUE(reading.Ok()) << reading.Error();
    // The frame showed the file (no notice of the flat wavefront).
    EXPECT_EQ(Camera.TakeNotice(), "ORVANTA Device Attach Vendor ID 1388 Product ID 1");

    const std::vector<double> model = sensor.ModelSignal(grid);
    ASSERT_EQ(model.size(), reading->Signal.size());
    double cross = 0, size = 0, difference = 0;
    for (std::size_t i = 0; i < model.size(); ++i) {
        cross += reading->Signal[i] * model[i];
        size += model[i] * model[i];
        difference += std::pow(reading->Signal[i] - model[i], 2);
    }
    EXPECT_NEAR(cross / size, 1.0, 0.05);
    EXPECT_LT(std::sqrt(difference / size), 0.15);
}

TEST_F(SimulatedBenchSensing, TheFocalSpotMetricScoresTheFlatBenchAboveAnAberratedOne) {
    // About 1000 photons: the brightest pixel of the flat bench's spot stays below saturation.
    const std::string psf = "Image=psf\nPhotonsPerMs=100\n";
    const CameraFrame flat = Capture(psf, 128, 128);
    const CameraFrame defocused = Capture(psf + "Z4=0.15\n", 128, 128);
    const CameraFrame astigmatic = Capture(psf + "Z5=0.1\n", 128, 128);
    for (FocalSpotMeasure measure : {FocalSpotMeasure::Sharpness, FocalSpotMeasure::Peak}) {
        FocalSpotMetric metric(measure, 128, 128);
        const double best = metric.Read(flat)->Signal.at(0);
        EXPECT_GT(best, 1.5 * metric.Read(defocused)->Signal.at(0)) << FocalSpotMetric::MeasureName(measure);
        EXPECT_GT(best, 1.2 * metric.Read(astigmatic)->Signal.at(0)) << FocalSpotMetric::MeasureName(measure);
    }
}

} // namespace
