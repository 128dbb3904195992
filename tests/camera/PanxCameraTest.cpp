// PanxCamera against the simulated camera through libpanx.so: frames, reopening, and every failure
// read with the library's own text and leaving the camera closed.
#include "camera/PanxCamera.h"

#include "SimulatedCameraConfig.h"

#include <gtest/gtest.h>

namespace {

class PanxCameraTest : public ::testing::Test {
protected:
    SimulatedCameraConfig Config;
    PanxCamera Camera;
};

TEST_F(PanxCameraTest, CapturesNumberedFramesOfTheSizeAskedAndReopens) {
    ASSERT_TRUE(Camera.Open(64, 16).Ok());
    EXPECT_TRUE(Camera.IsOpen());
    EXPECT_EQ(Camera.TakeNotice(), "ORVANTA Device Attach Vendor ID 1388 Product ID 1");
    EXPECT_EQ(Camera.TakeNotice(), "");
    for (std::uint64_t n = 1; n <= 3; ++n) {
        Result<CameraFrame> frame = Camera.Next(2000);
        ASSERT_TRUE(frame.Ok()) << frame.Error();
        EXPECT_EQ(frame->Number, n);
        EXPECT_EQ(frame->Width, 64);
        EXPECT_EQ(frame->Height, 16);
        ASSERT_EQ(frame->Pixels.size(), 64u * 16u);
        // The simulated device's ramp: row y, column x of its k-th frame (from 0) holds x + y + 8k.
        for (auto [x, y] : {std::pair{5, 0}, {0, 1}, {63, 15}})
            EXPECT_EQ(frame->At(x, y), static_cast<std::uint8_t>(x + y + 8 * (n - 1))) << x << "," << y;
    }
    // A new size while open: the capture starts afresh, counting from 1.
    ASSERT_TRUE(Camera.Open(32, 8).Ok());
    Result<CameraFrame> frame = Camera.Next(2000);
    ASSERT_TRUE(frame.Ok()) << frame.Error();
    EXPECT_EQ(frame->Number, 1u);
    EXPECT_EQ(frame->Pixels.size(), 32u * 8u);

    Camera.Close();
    Camera.Close();
    EXPECT_FALSE(Camera.IsOpen());
    EXPECT_EQ(Camera.Next(10).Error(), "The camera is not open");
    ASSERT_TRUE(Camera.Open(16, 16).Ok());
    EXPECT_EQ(Camera.Next(2000)->Number, 1u);
}

TEST_F(PanxCameraTest, AFrameSizeTheSensorCannotGiveIsRefusedAndTheCaptureGoesOn) {
    ASSERT_TRUE(Camera.Open(16, 16).Ok());
    for (auto [w, h] : {std::pair{0, 16}, {16, 0}, {1281, 16}, {16, 1025}})
        EXPECT_EQ(Camera.Open(w, h).Error(), "The frame must be 1..1280 x 1..1024 pixels, not " +
                                                 std::to_string(w) + " x " + std::to_string(h));
    EXPECT_TRUE(Camera.IsOpen());
    EXPECT_EQ(Camera.Next(2000)->Number, 1u);
}

TEST_F(PanxCameraTest, PassesOnWhyTheSimulatedBenchShowsTheFlatWavefront) {
    Config.Write("", "Image=shack-hartmann\n");
    ASSERT_TRUE(Camera.Open(64, 64).Ok());
    Camera.TakeNotice();
    ASSERT_TRUE(Camera.Next(2000).Ok());
    EXPECT_EQ(Camera.TakeNotice(), "ORVANTA Simulated Bench Shows The Flat Wavefront: The bench file " +
                                       (Config.Folder() / "no-bench").string() +
                                       " does not exist: no zolt publishes its wavefront.");
    ASSERT_TRUE(Camera.Next(2000).Ok());
    EXPECT_EQ(Camera.TakeNotice(), "");
}

struct FaultCase {
    const char* Name;
    std::string Simulator; // [Simulator] lines
    std::string Paths;     // [Paths] lines that win over the working ones
    bool FailsInOpen;      // else in the first Next
    std::string Message;
};

class PanxCameraFaultTest : public PanxCameraTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PanxCameraFaultTest, FailsWithTheLibraryTextLeavesTheCameraClosedAndOpensAgainOnceMended) {
    const FaultCase& c = GetParam();
    Config.Write(c.Simulator, "", c.Paths);
    Result<void> opened = Camera.Open(64, 16);
    if (c.FailsInOpen) {
        EXPECT_EQ(opened.Error(), c.Message);
    } else {
        ASSERT_TRUE(opened.Ok()) << opened.Error();
        EXPECT_EQ(Camera.Next(100).Error(), c.Message);
    }
    EXPECT_FALSE(Camera.IsOpen());
    EXPECT_EQ(Camera.Next(10).Error(), "The camera is not open");

    Config.Write();
    ASSERT_TRUE(Camera.Open(64, 16).Ok());
    Result<CameraFrame> frame = Camera.Next(2000);
    ASSERT_TRUE(frame.Ok()) << frame.Error();
    EXPECT_EQ(frame->Number, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PanxCameraFaultTest,
    ::testing::Values(
        FaultCase{"NoDevice", "NoDevice=1\n", "", true, "OpenOrvanta failed: Checking Orvanta!"},
        FaultCase{"TwoEndpoints", "Endpoints=2\n", "", true,
                  "OpenOrvanta (the device's interface does not have 4 endpoints) failed: Orvanta USB not "
                  "Compatabile: Error 2"},
        FaultCase{"NoFcFile", "", "FC File=/nonexistent/fc.cfg\n", true,
                  "ActivateFC (panx.ini [Paths] \"FC File\") failed: ERROR: ORVANTA [Paths] \"FC File\" "
                  "(/nonexistent/fc.cfg): No such file or directory"},
        FaultCase{
            "RefusedStart", "RefuseStarts=1\n", "", true,
            "StartFrameCapture failed: ERROR: ORVANTA Failed On Response To Frame Capture Init Cmd: BA"},
        FaultCase{"UnpluggedMidRead", "DetachAfterStatus=1\n", "", false,
                  "PollFrameCapture failed: ERROR: WD Write Failed For FC Status Cmd: Error 20000004"},
        FaultCase{
            "DataPipeTimesOut", "FailEndpoint=0x82\nFailAfter=2\n", "", false,
            "PollFrameCapture failed: ERROR: ORVANTA Read Failed On Frame Capture Image Data Read: 20000007 "
            "Num Bytes: 1024 Packets To Get: 2"},
        FaultCase{"QuietDevice", "StatusesPerData=1000000\n", "", false,
                  "No frame from the camera within 100 ms"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

} // namespace
