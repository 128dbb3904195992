// Tests of the demo device folder's actuator map and display-slot files with its mirrors and drivers.
#include "RecordedNotices.h"
#include "app/MirrorLoader.h"

#include <gtest/gtest.h>

#include "MapTestRig.h"

#include <algorithm>

namespace {

const std::filesystem::path Demo = ZOLT_DEMO_DEVICES_DIR;

// One mirror and driver pairing with the result expected of it. Unconnected holds 0-based indices
// in ascending order, because the test collects them in that order and compares the whole vector.
struct DemoPair {
    const char* Mirror;
    const char* Driver;
    bool HasFile;
    int Extras;
    std::vector<int> Unconnected; // actuators whose map entry is not a channel
};

class DemoMaps : public ::testing::TestWithParam<DemoPair> {};

TEST_P(DemoMaps, ApplyCleanly) {
    const DemoPair& c = GetParam();
    MapRig rig({}, Demo);
    // The driver comes first: LoadMirrorFile builds the actuator map for the driver in use at that
    // moment, and a later UseDriver would need its own LoadActuatorMap(0).
    rig.UseDriver(c.Driver);
    rig.Mirrors->LoadMirrorFile(c.Mirror);
    ASSERT_TRUE(rig.Notice.Entries.empty()) << rig.Notice.Texts().front();
    EXPECT_EQ(rig.Mirrors->ActuatorMapText() != MirrorLoader::DefaultMapText, c.HasFile);
    EXPECT_EQ(rig.Mirrors->ExtraChannelCount(), c.Extras);

    const int n = rig.Mirror->Model->Actuators;
    const int channels = rig.Driver->ChannelCount;
    const auto& map = rig.Mirrors->LastChannelMap();
    std::vector<int> unconnected;
    std::vector<int> used;
    // The range covers the mirror's actuators and then the extra channels. A map can be longer
    // than that when Extras is 0; its remaining entries are not checked.
    for (int i = 0; i < n + c.Extras; ++i) {
        const int channel = map[static_cast<std::size_t>(i)];
        // Channels in the map are 1-based, so 0 means unconnected just as a negative entry does.
        // Skipping these keeps two unconnected actuators from counting as a channel used twice.
        if (channel <= 0) {
            unconnected.push_back(i);
            continue;
        }
        // The default map runs past C when the mirror is larger; the engine never outputs those.
        if (c.HasFile) {
            EXPECT_LE(channel, channels) << "index " << i;
        }
        used.push_back(channel);
    }
    EXPECT_EQ(unconnected, c.Unconnected);
    // adjacent_find compares neighbours only, so equal channels must first be brought together: 3,
    // 1, 3 becomes 1, 3, 3 and the repeat is found.
    std::sort(used.begin(), used.end());
    EXPECT_EQ(std::adjacent_find(used.begin(), used.end()), used.end()) << "a channel is used twice";

    // Every display slot is filled once.
    for (int s = 0; s < n; ++s)
        EXPECT_NE(rig.Plot.Shape(s).Kind, -1) << "slot " << s;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DemoMaps,
    ::testing::Values(DemoPair{"MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini", true, 1, {}},
                      DemoPair{"MMDM_37ch_15mm.ini", "USB_DI_40ch_12bit.ini", true, 3, {}},
                      DemoPair{"MMDM_37ch_15mm.ini", "Parallel_DI_40ch_8bit.ini", true, 3, {}},
                      DemoPair{"MMDM_61ch_30mm.ini", "Parallel_AX_64ch_12bit.ini", true, 1, {}},
                      DemoPair{"MMDM_61ch_30mm.ini", "USB_AX_80ch_12bit.ini", true, 2, {}},
                      DemoPair{"Rect_32ch_10mm.ini", "USB_DI_40ch_12bit.ini", true, 0, {}},
                      DemoPair{"Rect_32ch_10mm.ini", "Parallel_AX_64ch_12bit.ini", true, 0, {}},
                      DemoPair{"QuarterRing_12ch_15mm.ini", "USB_DI_20ch_8bit.ini", true, 0, {11}},
                      DemoPair{"Ring_5ch_15mm.ini", "USB_DI_20ch_8bit.ini", false, 0, {}},
                      DemoPair{"MMDM_61ch_30mm.ini", "USB_DI_20ch_8bit.ini", false, 0, {}}),
    [](const auto& info) {
        // GoogleTest needs unique names without dots. The driver is part of the name because some
        // mirrors appear in several rows; "Ring_5ch_15mm.ini" gives
        // "Ring_5ch_15mm_ini_USB_DI_20ch_8bit_ini".
        std::string name = std::string(info.param.Mirror) + "_" + info.param.Driver;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
            '_');
        return name;
    });

TEST(DemoMaps, EveryDriverHasAGenericMirror) {
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices, Demo);
    std::vector<ZOLTdriverListEntry> drivers;
    driver.ScanCatalog(drivers);
    for (const auto& entry : drivers) {
        (void)driver.Load(entry.FileName);
        if (driver.ChannelCount == 0)
            continue;
        MirrorCtrl mirror(notices, Demo);
        EXPECT_TRUE(mirror.Load(DriverLoader::GenericMirrorFileName(driver.ChannelCount)).Ok())
            << entry.FileName;
        EXPECT_EQ(mirror.MapPrefix, "XX");
        EXPECT_EQ(mirror.Model->Actuators, driver.ChannelCount);
    }
    EXPECT_TRUE(notices.Entries.empty());
}

} // namespace
