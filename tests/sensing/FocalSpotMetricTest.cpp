// FocalSpotMetric on small frames whose sums are known: both measures, the background, refusals.
#include "sensing/FocalSpotMetric.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 4 x 4 frame on a background of 10 holding the given counts above it in its first pixels.
CameraFrame Frame(std::vector<int> above, int width = 4, int height = 4) {
    CameraFrame f;
    f.Width = width;
    f.Height = height;
    f.Pixels.assign(std::size_t(width) * height, 10);
    for (std::size_t i = 0; i < above.size(); ++i)
        f.Pixels[i] = static_cast<std::uint8_t>(10 + above[i]);
    return f;
}

TEST(FocalSpotMetric, MeasuresTheLightAboveTheMedian) {
    struct Case {
        FocalSpotMeasure Measure;
        std::vector<int> Above;
        double Expected;
    };
    const Case cases[] = {
        {FocalSpotMeasure::Sharpness, {100}, 1.0},
        {FocalSpotMeasure::Sharpness, {30, 10}, (900.0 + 100) / (40 * 40)},
        {FocalSpotMeasure::Sharpness, {20, 20, 20, 20}, 0.25},
        {FocalSpotMeasure::Peak, {30, 10}, 0.75},
        {FocalSpotMeasure::Peak, {20, 20, 20, 20}, 0.25},
        // Pixels darker than the background count nothing, nor those within five noise deviations
        // of it (the noise at least one count).
        {FocalSpotMeasure::Peak, {30, 10, -5, -10}, 0.75},
        {FocalSpotMeasure::Sharpness, {30, 6, 5}, (900.0 + 36) / (36 * 36)},
        // Half the pixels 3 counts off the background: the floor rises to 5 x 1.4826 x 3 above it.
        {FocalSpotMeasure::Sharpness, {40, 3, -3, 3, -3, 3, -3, 3, -3}, 1.0},
        {FocalSpotMeasure::Sharpness, {40, 23, 3, -3, 3, -3, 3, -3, 3, -3}, (1600.0 + 529) / (63 * 63)},
        {FocalSpotMeasure::Sharpness, {40, 22, 3, -3, 3, -3, 3, -3, 3, -3}, 1.0},
    };
    for (const Case& c : cases) {
        FocalSpotMetric metric(c.Measure, 4, 4);
        Result<SensorReading> reading = metric.Read(Frame(c.Above));
        ASSERT_TRUE(reading.Ok()) << reading.Error();
        ASSERT_EQ(reading->Signal.size(), 1u);
        EXPECT_NEAR(reading->Signal[0], c.Expected, 1e-12) << FocalSpotMetric::MeasureName(c.Measure);
        EXPECT_TRUE(reading->Lit.empty());
        EXPECT_TRUE(std::isnan(reading->ResidualRmsUm));
        EXPECT_TRUE(std::isnan(reading->Strehl));
    }
}

TEST(FocalSpotMetric, RefusesFramesItCannotScore) {
    FocalSpotMetric metric(FocalSpotMeasure::Sharpness, 4, 4);
    EXPECT_EQ(metric.SignalCount(), 1);
    EXPECT_EQ(metric.Geometry(), "focal-spot sharpness frame 4x4");
    EXPECT_EQ(FocalSpotMetric(FocalSpotMeasure::Peak, 64, 32).Geometry(), "focal-spot peak frame 64x32");
    EXPECT_EQ(metric.Read(Frame({50}, 8, 4)).Error(),
              "The frame is 8 x 4 pixels; the focal-spot metric takes 4 x 4");
    CameraFrame cut = Frame({50});
    cut.Pixels.pop_back();
    EXPECT_EQ(metric.Read(cut).Error(), "The frame of 4 x 4 pixels holds 15 bytes");
    EXPECT_EQ(metric.Read(Frame({})).Error(),
              "The frame has no light above its noise (background 10 counts, noise 1)");
}

} // namespace
