// A client of libpanx asking for the bench image learns once, in the error text, why it shows
// the flat wavefront: no bench file, a stale one, a corrupt one.
#include "PanxFixture.h"
#include "platform/BenchFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

const std::string Prefix = "ORVANTA Simulated Bench Shows The Flat Wavefront: The bench file ";

// A whole version-1 frame of a 4 x 4 flat grid, as a writer with process ID pid left it.
std::vector<unsigned char> Frame(std::uint64_t sequence, std::uint32_t size, std::uint32_t pid) {
    std::vector<unsigned char> bytes(BenchLayout::HeaderBytes + 4 * 4 * sizeof(float), 0);
    auto put = [&](std::size_t at, const auto& value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    };
    std::memcpy(bytes.data(), BenchLayout::Magic, sizeof BenchLayout::Magic);
    put(BenchLayout::VersionAt, BenchLayout::Version);
    put(BenchLayout::HeaderBytesAt, std::uint32_t(BenchLayout::HeaderBytes));
    put(BenchLayout::SequenceAt, sequence);
    put(BenchLayout::SizeAt, size);
    put(BenchLayout::UnitsAt, BenchLayout::WavefrontMicrometres);
    put(BenchLayout::StepAt, 1e-3);
    put(BenchLayout::PupilDiameterAt, 4e-3);
    put(BenchLayout::WriterPidAt, pid);
    return bytes;
}

struct NoticeCase {
    const char* Name;
    const char* Image;                // [Bench] Image
    std::vector<unsigned char> Bytes; // the file's contents; empty: no file
    const char* Reason;               // after "The bench file PATH"; null: no notice
};

const std::vector<NoticeCase> Cases = {
    {"NoFile", "psf", {}, " does not exist: no zolt publishes its wavefront."},
    {"Stale", "shack-hartmann", Frame(6, 4, 999999),
     " is stale: the zolt that wrote it (process 999999, sequence 6) no longer runs."},
    {"CrashedMidFrame", "psf", Frame(7, 4, 999999),
     " is stale: the zolt that wrote it ended half-way through a frame (sequence 7)."},
    {"CorruptGridSize", "psf", Frame(6, 5000, 1),
     " gives a grid of 5000 points across; valid sizes are 1 to 1024."},
    {"RampAsksForNoBench", "ramp", {}, nullptr},
};

class BenchNotice : public PanxFixture {
protected:
    void SetUp() override {
        PanxFixture::SetUp();
        BenchPath = Dir / "zolt-bench";
    }
    void StartBench(const char* image) {
        SimulatedOrvantaFaults faults;
        faults.Bench.Image = std::string(image) == "psf" ? BenchSettings::ImageKind::Psf
                             : std::string(image) == "shack-hartmann"
                                 ? BenchSettings::ImageKind::ShackHartmann
                                 : BenchSettings::ImageKind::Ramp;
        faults.Bench.File = BenchPath;
        SetFaults(faults);
        OpenAndActivate("FC");
        ASSERT_EQ(StartFrameCapture(0, 0, 8, 0, 32, 32, 0, 0, 0, 0), 0) << ReadError();
    }
    // Polls until a frame arrives; its error text (read and cleared).
    std::string NextFrameText() {
        int rc = 2;
        for (int i = 0; i < 100 && rc == 2; ++i)
            rc = PollFrameCapture(Buffer.data());
        EXPECT_EQ(rc, 0);
        return ReadError();
    }
    void WriteBench(const std::vector<unsigned char>& bytes) {
        std::ofstream(BenchPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::filesystem::permissions(BenchPath, std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write);
    }

    std::filesystem::path BenchPath;
    std::vector<unsigned char> Buffer = std::vector<unsigned char>(65535u * 512u);
};

class BenchNoticeTest : public BenchNotice, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(BenchNoticeTest, SaysWhyOnceInTheErrorText) {
    const NoticeCase& c = GetParam();
    if (!c.Bytes.empty())
        WriteBench(c.Bytes);
    StartBench(c.Image);
    EXPECT_EQ(NextFrameText(), c.Reason ? Prefix + BenchPath.string() + c.Reason : "");
    EXPECT_EQ(NextFrameText(), ""); // once, not on every frame
}

INSTANTIATE_TEST_SUITE_P(All, BenchNoticeTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A frame that uses a live zolt's file says nothing; when that zolt goes, the reason comes again.
TEST_F(BenchNotice, ComesAgainAfterTheFileWasUsed) {
    StartBench("shack-hartmann");
    const std::string missing =
        Prefix + BenchPath.string() + " does not exist: no zolt publishes its wavefront.";
    EXPECT_EQ(NextFrameText(), missing);
    {
        Result<std::unique_ptr<BenchFileWriter>> writer = BenchFileWriter::Open(BenchPath);
        ASSERT_TRUE(writer) << writer.Error();
        BenchWavefront flat;
        flat.Size = 4;
        flat.Step = 1e-3;
        flat.PupilDiameter = 4e-3;
        flat.Micrometres.assign(16, 0.0f);
        ASSERT_TRUE((*writer)->Publish(flat));
        EXPECT_EQ(NextFrameText(), "");
    }
    EXPECT_EQ(NextFrameText(), missing);
    EXPECT_EQ(NextFrameText(), "");
}

} // namespace
