// BenchPublisher: the voltages zolt writes reach the bench file as the wavefront of their surface.
#include "app/MirrorSystem.h"
#include "app/SurfaceOpticsFile.h"

#include "QuietRunModes.h"
#include "RecordedNotices.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

HardwareSettings BenchSettings(const std::filesystem::path& file) {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    settings.MakerName = "Quillvarek";
    settings.BenchPublish = true;
    settings.BenchFile = file;
    return settings;
}

MirrorSystemOptions DemoOptions() {
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.Drivers.PollMs = 5;
    options.ViewShowsParallelUnavailable = true;
    return options;
}

class BenchPublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zolt-publish-XXXXXX";
        Folder = mkdtemp(name);
        File = Folder / "zolt-bench";
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::filesystem::path Folder;
    std::filesystem::path File;
    RecordedNotices Notice;
    QuietRunTimer Timer;
    QuietRunView View;
};

TEST_F(BenchPublisherTest, EveryVoltageSetIsPublishedAsTwiceItsSurface) {
    auto system = std::make_unique<MirrorSystem>(Notice, BenchSettings(File), Timer, View, DemoOptions());
    ASSERT_NE(system->Bench, nullptr) << system->BenchError;
    system->Drivers.OnDriverDblClick("USB_DI_40ch_12bit.ini");
    system->Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
    ASSERT_TRUE(system->Groups.HasTable());
    const BenchFileReader reader(File);

    for (const int volts : {0, 120}) {
        system->Groups.SetAllVoltages(volts);
        std::shared_ptr<const SurfaceFrame> frame;
        Result<BenchWavefront> read = Failure{"nothing read"};
        ASSERT_TRUE(WaitUntil([&] {
            frame = system->Bench->Work().LatestFrame();
            if (!frame || frame->Volts != std::vector<int>(37, volts))
                return false;
            read = reader.Read();
            return read &&
                   std::abs(read->Micrometres[64 * 128 + 64] - 2e6 * frame->Surface[64 * 128 + 64]) < 1e-4;
        })) << read.Error();
        EXPECT_EQ(read->Size, 128);
        EXPECT_NEAR(read->PupilDiameter, 15e-3, 1e-9);
        EXPECT_NEAR(read->Step * read->Size, 15e-3, 1e-9);
        EXPECT_EQ(read->PupilShape, BenchPupilShape::Disk);
        for (std::size_t i = 0; i < frame->Surface.size(); ++i) {
            const double expected = 2e6 * frame->Surface[i];
            if (std::isnan(expected)) {
                ASSERT_TRUE(std::isnan(read->Micrometres[i])) << i;
            } else {
                ASSERT_NEAR(read->Micrometres[i], expected, 1e-5 + 1e-6 * std::abs(expected)) << i;
            }
        }
        // All actuators on pull the face sheet towards the electrodes: the path grows at the centre.
        if (volts > 0) {
            EXPECT_GT(read->Micrometres[64 * 128 + 64], 0.1f);
        }
    }

    // A second zolt cannot take the file while the first holds it; it starts without the bench.
    RecordedNotices second;
    MirrorSystem other(second, BenchSettings(File), Timer, View, DemoOptions());
    EXPECT_EQ(other.Bench, nullptr);
    ASSERT_EQ(second.Entries.size(), 1u);
    EXPECT_EQ(second.Entries[0].Caption, MirrorSystem::BenchCaption);
    EXPECT_EQ(second.Entries[0].Text,
              "The bench file " + File.string() +
                  " is held by another zolt, which publishes its wavefront there. The "
                  "simulated camera shows a flat wavefront.");

    system.reset();
    EXPECT_FALSE(std::filesystem::exists(File));
}

// The pupil the Surface window keeps for the mirror, and the voltages a running waveform drives.
TEST_F(BenchPublisherTest, ThePupilInForceAndARunningWaveformArePublished) {
    MirrorSystem system(Notice, BenchSettings(File), Timer, View, DemoOptions());
    ASSERT_NE(system.Bench, nullptr) << system.BenchError;
    const std::filesystem::path optics = Folder / SurfaceOpticsFileName;
    system.Bench->SetOpticsFile(optics);
    system.Drivers.OnDriverDblClick("USB_DI_40ch_12bit.ini");
    system.Mirrors.LoadMirrorFile("MMDM_37ch_15mm.ini");
    ASSERT_TRUE(system.Groups.HasTable());
    SurfaceOpticsChoice choice;
    choice.PupilDiameterMm = 9;
    choice.PupilOffsetXMm = 1;
    choice.PupilOffsetYMm = -0.5;
    choice.Wavefront = true; // a display choice: the bench stays at normal incidence, 2 x surface
    choice.IncidenceDegrees = 45;
    ASSERT_EQ(SaveSurfaceOptics(optics, system.CurrentMirror.DeviceName, choice), std::nullopt);
    const BenchFileReader reader(File);

    // The published frame once the worker has computed volts (by actuator index).
    auto published = [&](const std::vector<int>& volts) {
        Result<BenchWavefront> read = Failure{"nothing read"};
        EXPECT_TRUE(WaitUntil([&] {
            const std::shared_ptr<const SurfaceFrame> frame = system.Bench->Work().LatestFrame();
            if (!frame || frame->Volts != volts)
                return false;
            read = reader.Read();
            return read &&
                   std::abs(read->Micrometres[64 * 128 + 64] - 2e6 * frame->Surface[64 * 128 + 64]) < 1e-4;
        })) << read.Error();
        return read;
    };

    system.Groups.SetAllVoltages(50);
    Result<BenchWavefront> read = published(std::vector<int>(37, 50));
    ASSERT_TRUE(read) << read.Error();
    EXPECT_NEAR(read->PupilDiameter, 9e-3, 1e-9);
    EXPECT_NEAR(read->PupilX, 1e-3, 1e-9);
    EXPECT_NEAR(read->PupilY, -0.5e-3, 1e-9);
    EXPECT_EQ(read->PupilShape, BenchPupilShape::Disk);

    // A waveform on actuators 0 to 2 at 140 V over the 50 V written; when it stops, the 50 V again.
    std::vector<int> waved(37, 50);
    waved[0] = waved[1] = waved[2] = 140;
    system.Bench->FollowWave(WaveSnapshot{{0, 1, 2}, 140});
    ASSERT_TRUE(published(waved));
    system.Bench->FollowWave(std::nullopt);
    ASSERT_TRUE(published(std::vector<int>(37, 50)));

    // A pupil the grid cannot hold (wider than the aperture) leaves the whole aperture.
    choice.PupilDiameterMm = 40;
    ASSERT_EQ(SaveSurfaceOptics(optics, system.CurrentMirror.DeviceName, choice), std::nullopt);
    system.Groups.SetAllVoltages(60);
    read = published(std::vector<int>(37, 60));
    ASSERT_TRUE(read) << read.Error();
    EXPECT_NEAR(read->PupilDiameter, 15e-3, 1e-9);
    EXPECT_EQ(read->PupilX, 0.0);
}

TEST_F(BenchPublisherTest, NothingIsPublishedUnlessTurnedOn) {
    HardwareSettings settings = BenchSettings(File);
    settings.BenchPublish = false;
    MirrorSystem system(Notice, settings, Timer, View, DemoOptions());
    EXPECT_EQ(system.Bench, nullptr);
    EXPECT_TRUE(Notice.Entries.empty());
    EXPECT_FALSE(std::filesystem::exists(File));
}

} // namespace
