// Tests of the Intel HEX parser beyond what the firmware download tests show.
#include "IntelHex.h"

#include "ConfigStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

TEST(IntelHexTest, MergesRecordsAndHonoursExtendedAddresses) {
    std::string error;
    // Segment base 0x1000 << 4 = 0x10000: the data record lands beyond the 64 KiB image.
    EXPECT_FALSE(ParseIntelHex(":020000021000EC\n:0100000055AA\n:00000001FF\n", &error));
    EXPECT_NE(error.find("beyond"), std::string::npos);
    // A letter O where a digit belongs.
    EXPECT_FALSE(ParseIntelHex(":02000002010OEB\n:00000001FF\n", &error));

    const std::string good = ":020000020100FB\n"     // base 0x1000
                             ":02000000AABB99\n"     // 0x1000-0x1001
                             ":02000200CCDD53\n"     // 0x1002-0x1003
                             ":0400000300000000F9\n" // start address, ignored
                             ":00000001FF\n"
                             "garbage after the end is not read\n";
    const auto image = ParseIntelHex(good, &error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->Runs.size(), 1u);
    EXPECT_EQ(image->Runs[0].Address, 0x1000u);
    EXPECT_EQ(image->Runs[0].Data, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(IntelHexTest, CutsAtTheLoaderBoundary) {
    IntelHexImage image;
    image.Runs.push_back({0x1FFE, {1, 2, 3, 4}});
    image.Runs.push_back({0x3000, {5}});
    const auto below = image.Below(0x2000);
    const auto from = image.From(0x2000);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].Data, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(from.size(), 2u);
    EXPECT_EQ(from[0].Address, 0x2000u);
    EXPECT_EQ(from[0].Data, (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(from[1].Address, 0x3000u);
}

// The fuzzers' corpora (and any crash inputs kept there) replayed in every test run.
TEST(IntelHexTest, FuzzCorpusReplays) {
    namespace fs = std::filesystem;
    const fs::path root = PANX_FUZZ_CORPUS_DIR;
    ASSERT_TRUE(fs::is_directory(root / "intel_hex"));
    for (const auto& entry : fs::directory_iterator(root / "intel_hex")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto image = ParseIntelHex(text);
        if (!image)
            continue;
        for (const HexRun& run : image->Runs)
            EXPECT_LE(run.Address + run.Data.size(), IntelHexImageSize) << entry.path();
    }
    for (const auto& entry : fs::directory_iterator(root / "config_header")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const auto start = ConfigStream::FindDataStart(bytes);
        if (start) {
            EXPECT_EQ(bytes[*start], 0xFF) << entry.path();
        }
    }
}

} // namespace
