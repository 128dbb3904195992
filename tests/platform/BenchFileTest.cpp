// BenchFile: frames written whole and read whole, stale and corrupt files refused with their reason.
#include "platform/BenchFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

BenchWavefront Flat(int size, float value) {
    BenchWavefront w;
    w.Size = size;
    w.Step = 10e-3 / size;
    w.PupilDiameter = 10e-3;
    w.Micrometres.assign(std::size_t(size) * size, value);
    w.Micrometres[0] = std::nanf("");
    return w;
}

class BenchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zolt-bench-XXXXXX";
        Folder = mkdtemp(name);
        File = Folder / "zolt-bench";
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::vector<unsigned char> Bytes() const {
        std::ifstream in(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const std::vector<unsigned char>& bytes) const {
        std::ofstream out(File, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        std::filesystem::permissions(File, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
    }

    std::filesystem::path Folder;
    std::filesystem::path File;
};

TEST_F(BenchFolder, PublishedFramesReadBackWholeAndTheFileGoesWithTheWriter) {
    auto writer = BenchFileWriter::Open(File);
    ASSERT_TRUE(writer) << writer.Error();
    struct stat info {};
    ASSERT_EQ(stat(File.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    BenchFileReader reader(File);
    // Before the first frame the reader says so rather than showing zeros.
    EXPECT_EQ(reader.Read().Error(),
              "The bench file " + File.string() + " holds no wavefront yet: zolt has computed none.");

    BenchWavefront small = Flat(16, 0.25f);
    small.PupilX = 1e-4;
    small.PupilShape = BenchPupilShape::Square;
    ASSERT_TRUE((*writer)->Publish(small));
    Result<BenchWavefront> read = reader.Read();
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read->Size, 16);
    EXPECT_DOUBLE_EQ(read->Step, small.Step);
    EXPECT_DOUBLE_EQ(read->PupilX, 1e-4);
    EXPECT_EQ(read->PupilShape, BenchPupilShape::Square);
    EXPECT_TRUE(std::isnan(read->Micrometres[0]));
    EXPECT_EQ(read->Micrometres[5], 0.25f);
    EXPECT_EQ(read->WriterPid, static_cast<std::uint32_t>(getpid()));
    const std::uint64_t first = read->Sequence;

    // A larger grid grows the file; a smaller one after it still reads as itself.
    ASSERT_TRUE((*writer)->Publish(Flat(128, -1.5f)));
    ASSERT_TRUE((*writer)->Publish(Flat(32, 2.0f)));
    read = reader.Read();
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read->Size, 32);
    EXPECT_EQ(read->Micrometres.size(), 32u * 32u);
    EXPECT_EQ(read->Micrometres[7], 2.0f);
    EXPECT_EQ(read->Sequence, first + 4);

    // One writer at a time.
    auto second = BenchFileWriter::Open(File);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.Error(), "The bench file " + File.string() +
                                  " is held by another zolt, which publishes its wavefront there.");
    writer->reset();
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_EQ(reader.Read().Error(),
              "The bench file " + File.string() + " does not exist: no zolt publishes its wavefront.");
}

TEST_F(BenchFolder, AReaderNeverSeesHalfAFrame) {
    auto writer = BenchFileWriter::Open(File);
    ASSERT_TRUE(writer) << writer.Error();
    ASSERT_TRUE((*writer)->Publish(Flat(64, 0.0f)));
    std::atomic<bool> done{false};
    std::thread publisher([&] {
        for (int k = 1; k <= 400; ++k)
            (void)(*writer)->Publish(Flat(k % 2 ? 64 : 96, static_cast<float>(k)));
        done = true;
    });
    BenchFileReader reader(File);
    int whole = 0;
    while (!done) {
        Result<BenchWavefront> read = reader.Read();
        if (!read)
            continue; // a reader that gives up under a flood of frames says so; never a torn one
        const float value = read->Micrometres[1];
        const int expectedSize = static_cast<int>(value) % 2 ? 64 : 96;
        ASSERT_EQ(read->Size, value == 0.0f ? 64 : expectedSize);
        for (std::size_t i = 1; i < read->Micrometres.size(); ++i)
            ASSERT_EQ(read->Micrometres[i], value) << "torn frame at point " << i;
        ++whole;
    }
    publisher.join();
    EXPECT_GT(whole, 0);
}

TEST_F(BenchFolder, AFileLeftByACrashedZoltIsStale) {
    // The writer dies by SIGKILL: no destructor runs, the file stays, the kernel drops the lock.
    const pid_t child = fork();
    if (child == 0) {
        auto writer = BenchFileWriter::Open(File);
        if (writer)
            (void)(*writer)->Publish(Flat(16, 1.0f));
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(std::filesystem::exists(File));
    EXPECT_EQ(BenchFileReader(File).Read().Error(),
              "The bench file " + File.string() + " is stale: the zolt that wrote it (process " +
                  std::to_string(child) + ", sequence 2) no longer runs.");

    // Half-way through a frame: the sequence stays odd.
    std::vector<unsigned char> bytes = Bytes();
    bytes[BenchLayout::SequenceAt] = 3;
    Write(bytes);
    EXPECT_EQ(BenchFileReader(File).Read().Error(),
              "The bench file " + File.string() +
                  " is stale: the zolt that wrote it ended half-way through a frame (sequence 3).");

    // A new zolt takes the file over.
    auto writer = BenchFileWriter::Open(File);
    ASSERT_TRUE(writer) << writer.Error();
    ASSERT_TRUE((*writer)->Publish(Flat(8, 3.0f)));
    EXPECT_TRUE(BenchFileReader(File).Read());
}

TEST(BenchFileParse, CorruptHeadersAreRefusedWithTheirReason) {
    std::vector<unsigned char> good;
    {
        char name[] = "/tmp/zolt-bench-XXXXXX";
        const std::filesystem::path folder = mkdtemp(name);
        auto writer = BenchFileWriter::Open(folder / "f");
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->Publish(Flat(4, 1.0f)));
        std::ifstream in(folder / "f", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
        writer->reset();
        std::filesystem::remove_all(folder);
    }
    ASSERT_TRUE(ParseBenchFile(good, "f"));
    auto set32 = [](std::vector<unsigned char> b, std::size_t at, std::uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    auto setDouble = [](std::vector<unsigned char> b, std::size_t at, double v) {
        std::memcpy(b.data() + at, &v, 8);
        return b;
    };
    std::vector<unsigned char> magic = good;
    magic[3] = 'X';
    const struct {
        const char* Name;
        std::vector<unsigned char> Bytes;
        const char* Text;
    } cases[] = {
        {"empty", {}, "has 0 bytes, less than its 128-byte header"},
        {"magic", magic, "is not a bench file (it does not start with ZOLTBNCH)"},
        {"version", set32(good, BenchLayout::VersionAt, 2),
         "has layout version 2; this reader knows version 1"},
        {"header", set32(good, BenchLayout::HeaderBytesAt, 64),
         "gives a header of 64 bytes; version 1 has 128"},
        {"odd", set32(good, BenchLayout::SequenceAt, 7), "holds a half-written frame (sequence 7)"},
        {"size0", set32(good, BenchLayout::SizeAt, 0),
         "gives a grid of 0 points across; valid sizes are 1 to 1024"},
        {"huge", set32(good, BenchLayout::SizeAt, 0xFFFFFFFF),
         "gives a grid of 4294967295 points across; valid sizes are 1 to 1024"},
        {"grid", set32(good, BenchLayout::SizeAt, 5), "has 192 bytes; its 5 x 5 grid needs 228"},
        {"units", set32(good, BenchLayout::UnitsAt, 2),
         "gives its values in unit 2; the only unit is 1 (micrometres of wavefront)"},
        {"step", setDouble(good, BenchLayout::StepAt, std::nan("")),
         "gives a grid step that is not between 0 and 1 m"},
        {"pupil", setDouble(good, BenchLayout::PupilDiameterAt, 1.0),
         "gives a pupil diameter that is not more than 0 and at most the grid's width"},
        {"centre", setDouble(good, BenchLayout::PupilYAt, 1.0), "gives a pupil centre outside the grid"},
        {"shape", set32(good, BenchLayout::PupilShapeAt, 9),
         "gives pupil shape 9; valid shapes are 0 (disk) and 1 (square)"},
        {"short", std::vector<unsigned char>(good.begin(), good.end() - 1),
         "has 191 bytes; its 4 x 4 grid needs 192"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBenchFile(c.Bytes, "f").Error(), std::string("The bench file f ") + c.Text + ".")
            << c.Name;
}

// The fuzzer's seeds, as another program would write them: the layout is the documented one.
TEST(BenchFileParse, TheFuzzSeedsReadAsDocumented) {
    const std::filesystem::path corpus = ZOLT_SOURCE_DIR "/fuzz/platform/corpus/bench_file";
    auto bytes = [&](const char* name) {
        std::ifstream in(corpus / name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    };
    Result<BenchWavefront> small = ParseBenchFile(bytes("grid4"), "grid4");
    ASSERT_TRUE(small) << small.Error();
    EXPECT_EQ(small->Size, 4);
    EXPECT_EQ(small->WriterPid, 1234u);
    EXPECT_TRUE(std::isnan(small->Micrometres[0]));
    EXPECT_FLOAT_EQ(small->Micrometres[4], 0.01f); // row 1, column 0: 0.01 x (r - c)
    Result<BenchWavefront> square = ParseBenchFile(bytes("grid16_square"), "s");
    ASSERT_TRUE(square) << square.Error();
    EXPECT_EQ(square->PupilShape, BenchPupilShape::Square);
    EXPECT_EQ(square->Sequence, 40u);
    EXPECT_EQ(ParseBenchFile(bytes("half_written"), "h").Error(),
              "The bench file h holds a half-written frame (sequence 3).");
}

TEST_F(BenchFolder, AFileOtherUsersMayWriteIsRefused) {
    Write(std::vector<unsigned char>(200, 0));
    std::filesystem::permissions(File, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(BenchFileReader(File).Read().Error(),
              "The bench file " + File.string() + " may be written by other users (mode must be 0600).");
    std::filesystem::remove(File);
    std::filesystem::create_symlink("/etc/passwd", File);
    EXPECT_NE(BenchFileReader(File).Read().Error().find("cannot be opened"), std::string::npos);
    EXPECT_FALSE(BenchFileWriter::Open(File));
}

} // namespace
