// Tests of actuator map loading: automatic files, the one-to-one default, the dialog, and the pair scanner.
#include "app/MirrorLoader.h"

#include <gtest/gtest.h>

#include "MapTestRig.h"
#include "devices/PairScanner.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Automatic maps: one row per mirror and driver pair ----

struct MapCase {
    const char* Name;
    const char* Mirror;
    const char* Driver;
    const char* File;     // expected map file, nullptr for the one-to-one default
    std::vector<int> Map; // handed to the engine, 1-based
    int Extras;
    std::vector<int> EngineMap; // what the engine keeps for its C channels, 0-based
};

class AutomaticMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(AutomaticMap, BuildsTheMapTheFileGives) {
    const MapCase& c = GetParam();
    MapRig rig;
    rig.UseDriver(c.Driver);
    rig.Mirrors->LoadMirrorFile(c.Mirror);
    ASSERT_TRUE(rig.Notice.Entries.empty()) << rig.Notice.Texts().front();

    EXPECT_EQ(rig.Mirrors->LastChannelMap(), c.Map);
    EXPECT_EQ(rig.Mirrors->ExtraChannelCount(), c.Extras);
    EXPECT_EQ(rig.Plot.ExtraCount(), c.Extras);
    EXPECT_EQ(rig.Groups->ActuatorVoltages().size(), c.Map.size());
    EXPECT_EQ(rig.EngineMap(static_cast<int>(c.EngineMap.size())), c.EngineMap);

    const std::string text = c.File ? (MapData / c.File).string() : MirrorLoader::DefaultMapText;
    EXPECT_EQ(rig.Mirrors->ActuatorMapText(), text);
    EXPECT_EQ(rig.View.MapText, text);
    EXPECT_EQ(rig.Mirrors->NoMapFileLoadedYet(), c.File == nullptr);
    const std::string status =
        c.File ? "Loading actuator map '" + text + "'" : "Loading default actuator map";
    EXPECT_EQ(rig.View.StatusTexts(),
              (std::vector<std::string>{"Loading mirror file '" + std::string(c.Mirror) + "'", status}));
    EXPECT_TRUE(rig.Groups->OneToOneGroups());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomaticMap,
    ::testing::Values(
        // Both descriptions without a prefix: the file is ActMapNone-None.dat. Its two pairs put
        // actuator 0 on channel 3 and actuator 1 on channel 1; indices 2 and 3 get nothing.
        MapCase{"BothPrefixesNone",
                "mir_none_2.ini",
                "drv_none_4.ini",
                "ActMapNone-None.dat",
                {3, 1, -1, -1},
                0,
                {2, 0, -1, -1}},
        // C = 8, N = 5: indices 5..7 are extra channels.
        MapCase{"ExtraChannels",
                "mir_m5.ini",
                "drv_d8.ini",
                "ActMapM5-D8.dat",
                {8, 7, 6, 5, 4, 3, 2, 1},
                3,
                {7, 6, 5, 4, 3, 2, 1, 0}},
        // C = 4, N = 6: L = 6, but the engine keeps only its four channels; 4 and 5 are never output.
        MapCase{"MoreActuatorsThanChannels",
                "mir_m6.ini",
                "drv_d4.ini",
                "ActMapM6-D4.dat",
                {2, 1, 4, 3, 1, 2},
                0,
                {1, 0, 3, 2, -1, -1}},
        // A first line that is no number: nothing is connected.
        MapCase{"NonNumericFirstLine",
                "mir_m5.ini",
                "drv_d4.ini",
                "ActMapM5-D4.dat",
                {-1, -1, -1, -1, -1},
                0,
                {-1, -1, -1, -1}},
        // "3 4.5" still converts 3 and 4; the scan then stops at ".5" for good.
        MapCase{"FailurePartWay",
                "mir_m6.ini",
                "drv_d8.ini",
                "ActMapM6-D8.dat",
                {2, 3, 4, -1, -1, -1, -1, -1},
                0,
                {1, 2, 3, -1, -1, -1, -1, -1}},
        // 0 and negative channels are unconnected; a channel above C is passed on as it is.
        MapCase{"UnconnectedAndHighChannels",
                "mir_m7.ini",
                "drv_d4.ini",
                "ActMapM7-D4.dat",
                {1, 0, -3, 2, 3, 4, 100},
                0,
                {0, -1, -1, 1}},
        // No file for this pair: actuator i on channel i + 1.
        MapCase{"DefaultWithoutFile",
                "mir_m7.ini",
                "drv_d8.ini",
                nullptr,
                {1, 2, 3, 4, 5, 6, 7, 8},
                0,
                {0, 1, 2, 3, 4, 5, 6, 7}},
        // A file whose name differs only in case is found.
        MapCase{"NameInAnotherCase",
                "mir_lc.ini",
                "drv_d4.ini",
                "actmaplc-d4.dat",
                {4, 3, -1, -1},
                0,
                {3, 2, -1, -1}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- State across loads ----

TEST(ActuatorMap, DefaultMapAfterAFileMapLeavesNoMapFileLoadedYetFalse) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    EXPECT_TRUE(rig.Mirrors->NoMapFileLoadedYet());
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    EXPECT_FALSE(rig.Mirrors->NoMapFileLoadedYet());
    rig.Mirrors->LoadMirrorFile("mir_m7.ini");
    EXPECT_EQ(rig.Mirrors->ActuatorMapText(), MirrorLoader::DefaultMapText);
    EXPECT_FALSE(rig.Mirrors->NoMapFileLoadedYet());
}

TEST(ActuatorMap, ResizingKeepsCommonVoltagesAndZeroesNewOnes) {
    MapRig rig;
    rig.UseDriver("drv_d4.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini"); // L = 5
    for (int i = 0; i < 5; ++i)
        rig.Groups->SetChannelVoltage(i, 10 + i);
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Automatic); // L = 8
    EXPECT_EQ(rig.Groups->ActuatorVoltages(), (std::vector<int>{10, 11, 12, 13, 14, 0, 0, 0}));
    rig.UseDriver("drv_d4.ini");
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Automatic); // L = 5 again
    EXPECT_EQ(rig.Groups->ActuatorVoltages(), (std::vector<int>{10, 11, 12, 13, 14}));
}

TEST(ActuatorMap, ModesOtherThanZeroAndOneDoNothing) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    const auto statuses = rig.View.Statuses.size();
    rig.Mirrors->LoadActuatorMap(static_cast<ActuatorMapSource>(2));
    rig.Mirrors->LoadActuatorMap(static_cast<ActuatorMapSource>(-1));
    EXPECT_EQ(rig.View.Statuses.size(), statuses);
    EXPECT_EQ(rig.Dialog.Runs, 0);
}

// ---- The dialog ----

TEST(ActuatorMapDialog, OpensInTheDeviceFolderWithTheMapFilter) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m7.ini");
    rig.Dialog.Answer = MapData / "hand" / "ActMapHand.dat";
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Chosen);
    EXPECT_EQ(rig.Dialog.Folder, MapData);
    EXPECT_EQ(rig.Dialog.Filter, "Actuator map files (ActMap*.dat)");
    EXPECT_EQ(rig.Dialog.Mask, "ActMap*.dat");
    EXPECT_EQ(rig.Mirrors->LastChannelMap(), (std::vector<int>{2, 1, 4, 3, 6, 5, 8, 7}));
    EXPECT_EQ(rig.View.MapText, (MapData / "hand" / "ActMapHand.dat").string());
    EXPECT_FALSE(rig.Mirrors->NoMapFileLoadedYet());
    EXPECT_EQ(rig.EngineMap(8), (std::vector<int>{1, 0, 3, 2, 5, 4, 7, 6}));
}

TEST(ActuatorMapDialog, AHandPickedMapStartsEveryChannelAtZero) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m7.ini");
    ASSERT_EQ(rig.EngineMap(2), (std::vector<int>{0, 1}));
    rig.Groups->SetChannelVoltage(0, 40);
    rig.Groups->ApplyVoltages();
    ASSERT_GT(rig.Port->DICode(0), 0);

    // The new map puts actuator 0 on channel 1: channel 0 would go on holding actuator 0's code
    // for actuator 1, which the window shows at 0 V.
    rig.Dialog.Answer = MapData / "hand" / "ActMapHand.dat";
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Chosen);
    ASSERT_EQ(rig.EngineMap(2), (std::vector<int>{1, 0}));
    for (int channel = 0; channel < 8; ++channel)
        EXPECT_EQ(rig.Port->DICode(channel), 0) << "channel " << channel;
    for (int volts : rig.Groups->ActuatorVoltages())
        EXPECT_EQ(volts, 0);
}

TEST(ActuatorMapDialog, CancelOrAMissingFileChangesNothing) {
    MapRig rig;
    rig.UseDriver("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m7.ini");
    rig.Groups->SetChannelVoltage(2, 40);
    const auto map = rig.Mirrors->LastChannelMap();
    const auto voltages = rig.Groups->ActuatorVoltages();
    const auto statuses = rig.View.Statuses.size();

    rig.Dialog.Answer.reset();
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Chosen);
    EXPECT_TRUE(rig.Notice.Entries.empty());

    const auto missing = MapData / "hand" / "ActMapGone.dat";
    rig.Dialog.Answer = missing;
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Chosen);
    EXPECT_EQ(rig.Notice.Texts(),
              (std::vector<std::string>{"Actuator Map \"" + missing.string() + "\" not found"}));

    // A folder is no file either.
    rig.Notice.Clear();
    rig.Dialog.Answer = MapData / "hand";
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Chosen);
    EXPECT_EQ(rig.Notice.Entries.size(), 1u);

    EXPECT_EQ(rig.Dialog.Runs, 3);
    EXPECT_EQ(rig.Mirrors->LastChannelMap(), map);
    EXPECT_EQ(rig.Groups->ActuatorVoltages(), voltages);
    EXPECT_EQ(rig.View.MapText, MirrorLoader::DefaultMapText);
    EXPECT_TRUE(rig.Mirrors->NoMapFileLoadedYet());
    EXPECT_EQ(rig.View.Statuses.size(), statuses);
}

TEST(ActuatorMapDialog, ADriverChangeReplacesTheHandPickedMap) {
    MapRig rig({.StartThread = true, .SimulatedPort = false});
    rig.Drivers->OnDriverDblClick("drv_d8.ini");
    rig.Mirrors->LoadMirrorFile("mir_m5.ini");
    rig.Dialog.Answer = MapData / "hand" / "ActMapHand.dat";
    rig.Mirrors->LoadActuatorMap(ActuatorMapSource::Chosen);
    ASSERT_EQ(rig.Mirrors->LastChannelMap(), (std::vector<int>{2, 1, 4, 3, 6, 5, 8, 7}));

    rig.Drivers->OnDriverDblClick("drv_d8.ini");
    EXPECT_EQ(rig.Mirrors->ActuatorMapText(), (MapData / "ActMapM5-D8.dat").string());
    EXPECT_EQ(rig.Mirrors->LastChannelMap(), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(rig.EngineMap(8), (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
}

// ---- The pair scanner ----

struct ScanCase {
    const char* Name;
    const char* Text;
    // Per Next(): converted count, and the pair when two were converted.
    std::vector<std::tuple<int, int, int>> Scans;
};

class PairScanning : public ::testing::TestWithParam<ScanCase> {};

// The file is read in blocks of 16 KiB: a number that straddles two blocks is still one number.
const std::string NumberAcrossBlocks = std::string(16380, ' ') + "123456 7";

TEST_P(PairScanning, ScansLikePercentDPercentD) {
    const ScanCase& c = GetParam();
    const auto path = std::filesystem::temp_directory_path() / ("zolt-pairs-" + std::string(c.Name) + ".dat");
    std::ofstream(path, std::ios::binary) << c.Text;
    PairScanner scanner(path);
    ASSERT_TRUE(scanner.IsOpen());
    for (std::size_t k = 0; k < c.Scans.size(); ++k) {
        int a = -7, b = -7;
        const auto [count, first, second] = c.Scans[k];
        EXPECT_EQ(scanner.Next(a, b), count) << "scan " << k;
        if (count == 2) {
            EXPECT_EQ(std::make_pair(a, b), std::make_pair(first, second)) << "scan " << k;
        }
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairScanning,
    ::testing::Values(
        ScanCase{"LinesDoNotMatter", "1\n2\n\n 3\t4 5 6", {{2, 1, 2}, {2, 3, 4}, {2, 5, 6}, {0, 0, 0}}},
        ScanCase{"Signs", "+5 -6 -0 +0", {{2, 5, -6}, {2, 0, 0}}},
        ScanCase{"FailureSticks", "1 2 x 3 4 5 6", {{2, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
        ScanCase{"HalfAPairThenNothing", "1 2 3", {{2, 1, 2}, {1, 0, 0}, {0, 0, 0}}},
        // A lone sign is consumed and fails; what follows it is never read.
        ScanCase{"LoneSign", "1 + 5 6", {{1, 0, 0}, {0, 0, 0}}},
        ScanCase{"TextRightAfterANumber", "12abc 3 4", {{1, 0, 0}, {0, 0, 0}}},
        ScanCase{"NumbersBeyond32Bits", "1 2 99999999999 1 3 4", {{2, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
        ScanCase{"Int32Extremes", "-2147483648 2147483647", {{2, INT32_MIN, INT32_MAX}}},
        ScanCase{"Empty", "", {{0, 0, 0}, {0, 0, 0}}},
        ScanCase{"NumberAcrossReadBlocks", NumberAcrossBlocks.c_str(), {{2, 123456, 7}, {0, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PairScanning, AMissingFileAFolderOrAFifoIsNotOpen) {
    int a = 0, b = 0;
    PairScanner missing(MapData / "no-such.dat");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Next(a, b), 0);
    EXPECT_FALSE(PairScanner(MapData / "hand").IsOpen());
    // A FIFO would block the open until some writer came.
    const auto fifo =
        std::filesystem::temp_directory_path() / ("zolt-pairs-fifo-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(PairScanner(fifo).IsOpen());
    std::filesystem::remove(fifo);
}

} // namespace
