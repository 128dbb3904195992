// The demo device folder: every description loads cleanly and the mirror geometry is sound.
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"

#include "RecordedNotices.h"
#include "platform/Notices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// Loads every description that a catalogue scan finds in the demo folder and checks the loaded
// fields against rules that hold for all of them. One object per test is reloaded for each entry,
// while sets collect the kinds seen. After the loop the sets must match exactly, so both a lost
// kind and an unexpected one fail.
const std::filesystem::path DemoDevices = ZOLT_DEMO_DEVICES_DIR;

TEST(DemoDevicesTest, EveryDriverLoadsAndEveryKindIsThere) {
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices, DemoDevices);
    std::vector<ZOLTdriverListEntry> drivers;
    driver.ScanCatalog(drivers);
    ASSERT_GE(drivers.size(), 5u);
    std::set<int> types;
    std::set<int> ranges;
    for (const ZOLTdriverListEntry& entry : drivers) {
        SCOPED_TRACE(entry.FileName);
        ASSERT_TRUE(driver.Load(entry.FileName).Ok());
        EXPECT_EQ(driver.DeviceName, entry.DeviceName);
        EXPECT_GT(driver.MaxVoltage, 0);
        if (entry.FileName == "No_Driver.ini") {
            EXPECT_EQ(driver.DriverType, DriverNone);
            continue;
        }
        EXPECT_NE(driver.MapPrefix, "None");
        EXPECT_GT(driver.ChannelCount, 0);
        // Parallel DI drivers latch 8-bit codes.
        if (driver.DriverType == ParallelDI) {
            EXPECT_EQ(driver.MaxDigitalValue, 255);
        }
        types.insert(driver.DriverType);
        ranges.insert(driver.MaxDigitalValue);

        // The generic mirror that choosing this driver loads before any real mirror.
        RecordedNotices mirrorNotices;
        MirrorInfo generic(mirrorNotices, DemoDevices);
        EXPECT_TRUE(generic.Load("M0_" + std::to_string(driver.ChannelCount) + "chan.ini").Ok());
        EXPECT_EQ(generic.MapPrefix, "XX");
        EXPECT_EQ(generic.Model->Actuators, driver.ChannelCount);
        EXPECT_TRUE(mirrorNotices.Texts().empty());
    }
    EXPECT_EQ(types, (std::set<int>{ParallelDI, ParallelAX, UsbDI, UsbAX}));
    EXPECT_EQ(ranges, (std::set<int>{255, 4095}));
    EXPECT_TRUE(notices.Texts().empty());
}

// Pads lie inside the mirror's diameter and, on hexagonal arrays, do not overlap.
TEST(DemoDevicesTest, EveryMirrorLoadsWithSoundGeometry) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, DemoDevices);
    std::vector<MirrorListEntry> mirrors;
    mirror.ScanCatalog(mirrors);
    std::set<int> hexCounts;
    std::set<int> kinds;
    for (const MirrorListEntry& entry : mirrors) {
        SCOPED_TRACE(entry.FileName);
        ASSERT_TRUE(mirror.Load(entry.FileName).Ok());
        const DM& m = *mirror.Model;
        EXPECT_EQ(mirror.DeviceName, entry.DeviceName);
        EXPECT_NE(mirror.MapPrefix, "None");
        EXPECT_GT(mirror.LimitVoltage, 0);
        EXPECT_LE(mirror.LimitVoltage, 250);
        EXPECT_GT(m.Diameter, 0.0);
        EXPECT_GE(m.Actuators, 1);
        const double radius = m.Diameter / 2;
        for (int i = 0; i < m.Actuators; ++i) {
            SCOPED_TRACE(i);
            const DMActuator& a = m.Actuator[i];
            switch (m.ActuatorType) {
            case Circ:
                EXPECT_LT(std::hypot(a.X, a.Y) + a.Dpad / 2, radius);
                for (int j = 0; j < i; ++j) {
                    const DMActuator& b = m.Actuator[j];
                    // Flat sides of the hexagons: 0.866 of the corner-to-corner width apart.
                    EXPECT_GT(std::hypot(a.X - b.X, a.Y - b.Y), std::sqrt(3.0) / 2 * a.Dpad) << "pad " << j;
                }
                break;
            case Rect:
                EXPECT_LE(std::abs(a.X) + a.Dpad / 2, radius);
                EXPECT_LE(std::abs(a.Y) + a.DpadY / 2, radius);
                break;
            default:
                EXPECT_LT(a.Rinner, a.Router);
                EXPECT_LE(a.Router / 2, radius);
            }
        }
        if (mirror.MapPrefix == "XX")
            continue;
        kinds.insert(m.ActuatorType);
        if (m.ActuatorType == Circ) {
            hexCounts.insert(m.Actuators);
            EXPECT_GT(m.Thickness, 0.0);
            EXPECT_LE(m.Thickness, 1e-6);
            EXPECT_EQ(m.Poissons, 0.27);
        }
    }
    EXPECT_EQ(hexCounts, (std::set<int>{19, 37, 61}));
    EXPECT_EQ(kinds, (std::set<int>{Circ, Rect, Ring, QuarterRing}));
    EXPECT_TRUE(notices.Texts().empty());
}

} // namespace
