// MirrorInfo: loading mirror descriptions into the model, defaults, limits and refused files.
#include "devices/MirrorInfo.h"

#include "DeviceTestFolder.h"
#include "RecordedNotices.h"
#include "devices/MirrorCtrl.h"
#include "platform/Notices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

using Texts = std::vector<std::string>;

// Checks how a description file becomes the fields of a mirror object and its model. The
// constructor first tries the placeholder M0_No_Mirror.ini, then each Load either overwrites the
// object or refuses the file and leaves it alone. Because one object can load several files, many
// tests load a full description first and then look for what a second file resets, keeps or must
// not touch. Recorded notices are compared as complete lists, so an extra message fails as well as
// a missing one. This first case has no file at all and pins the initial values.
TEST(MirrorInfoTest, FreshModelBeforeAnyFile) {
    DeviceTestFolder empty;
    RecordedNotices notices;
    MirrorCtrl mirror(notices, empty.Path);
    EXPECT_EQ(notices.Texts(),
              Texts{"Mirror info file \"" + (empty.Path / "M0_No_Mirror.ini").string() + "\" not found"});
    // Empty, not NoDeviceName: that text is a loader default and appears only once a file has been
    // read.
    EXPECT_EQ(mirror.DeviceName, "");
    EXPECT_EQ(mirror.LimitVoltage, 0);
    EXPECT_EQ(mirror.MirrorWidth, 0.0f);
    EXPECT_EQ(mirror.MapPrefix, "");
    const DM& m = *mirror.Model;
    EXPECT_EQ(m.Diameter, 0.01);
    EXPECT_EQ(m.Thickness, 1e-6);
    EXPECT_EQ(m.Separation, 1e-5);
    EXPECT_EQ(m.Stress, 1e8);
    EXPECT_EQ(m.Youngs, 2.9e11);
    EXPECT_EQ(m.Poissons, 0.3);
    EXPECT_EQ(m.Density, 2350);
    EXPECT_EQ(m.InterstitialThickness, 1e-6);
    EXPECT_EQ(m.InterstitialStress, 1e8);
    EXPECT_EQ(m.InterstitialYoungs, 2.9e11);
    EXPECT_EQ(m.InterstitialPoissons, 0.3);
    EXPECT_EQ(m.InterstitialSpringConstant, 0.0);
    EXPECT_EQ(m.InterstitialDensity, 2300);
    EXPECT_EQ(m.QuarterRingGap, 0.0);
    EXPECT_EQ(m.PullUpVoltage, 0.0);
    EXPECT_EQ(m.PullUpSep, 1e-5);
    EXPECT_EQ(m.PullType, 1.0);
    EXPECT_EQ(m.ActuatorType, Circ);
    EXPECT_EQ(m.InterstitialType, 2);
    EXPECT_FALSE(m.Square);
    EXPECT_EQ(m.Actuators, 1);
    // An assertion, because front and back below need a filled vector. The records exist from the
    // start, whatever the count says; here it is 1.
    ASSERT_EQ(m.Actuator.size(), 1000u);
    // The first and last records stand for the whole vector.
    for (const DMActuator& a : {m.Actuator.front(), m.Actuator.back()}) {
        EXPECT_EQ(a.Index, 0);
        EXPECT_EQ(a.Voltage, 100.0);
        EXPECT_EQ(a.X, 0.0);
        EXPECT_EQ(a.Y, 0.0);
        EXPECT_EQ(a.Dpad, 0.001);
        EXPECT_EQ(a.Dcontact, 0.001);
        EXPECT_EQ(a.DpadY, 0.001);
        EXPECT_EQ(a.DcontactY, 0.001);
        EXPECT_EQ(a.Rinner, 1.0);
        EXPECT_EQ(a.Router, 10.0);
        EXPECT_EQ(a.InterstitialDiameter, 0.001);
    }
}

TEST(MirrorInfoTest, ConstructionLoadsThePlaceholder) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    EXPECT_EQ(notices.Texts(), Texts{});
    EXPECT_EQ(mirror.DeviceName, "No Mirror");
    EXPECT_EQ(mirror.MapPrefix, "M0");
    EXPECT_EQ(mirror.LimitVoltage, 0);
    // The fresh model has 1 actuator, so 0 shows that the placeholder was really read.
    EXPECT_EQ(mirror.Model->Actuators, 0);
}

TEST(MirrorInfoTest, EveryKeyReachesItsField) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    ASSERT_TRUE(mirror.Load("mir_full.ini").Ok());
    EXPECT_EQ(notices.Texts(), Texts{});
    EXPECT_EQ(mirror.DeviceName, "Full Mirror");
    EXPECT_EQ(mirror.MapPrefix, "FM");
    EXPECT_EQ(mirror.LimitVoltage, 220);
    EXPECT_EQ(mirror.MirrorWidth, 0.015f);
    const DM& m = *mirror.Model;
    EXPECT_EQ(m.Actuators, 2);
    EXPECT_EQ(m.Diameter, 0.03);
    EXPECT_EQ(m.Thickness, 5e-7);
    EXPECT_EQ(m.Separation, 4.5e-5);
    EXPECT_EQ(m.Stress, 1.2e8);
    EXPECT_EQ(m.Youngs, 2.5e11);
    EXPECT_EQ(m.Poissons, 0.27);
    EXPECT_EQ(m.Density, 3100);
    EXPECT_TRUE(m.Square);
    EXPECT_EQ(m.InterstitialStress, 9e7);
    EXPECT_EQ(m.InterstitialThickness, 6e-7);
    EXPECT_EQ(m.InterstitialYoungs, 2.4e11);
    EXPECT_EQ(m.InterstitialPoissons, 0.25);
    EXPECT_EQ(m.InterstitialType, 3);
    EXPECT_EQ(m.InterstitialDensity, 3000);
    EXPECT_EQ(m.InterstitialSpringConstant, 2.5);
    EXPECT_EQ(m.ActuatorType, Rect);
    EXPECT_EQ(m.QuarterRingGap, 0.0002);
    EXPECT_EQ(m.PullUpVoltage, 150);
    EXPECT_EQ(m.PullUpSep, 3e-5);
    EXPECT_EQ(m.PullType, 2);
    struct Expected {
        double X, Y, Rinner, Router, Dpad, Dcontact, DpadY, DcontactY, Voltage, InterstitialDiameter;
    } expected[] = {
        {-0.004, 0.0025, 0.001, 0.002, 0.0031, 0.0011, 0.0032, 0.0012, 40, 0.0033},
        {0.004, -0.0025, 0.003, 0.004, 0.0041, 0.0021, 0.0042, 0.0022, 50, 0.0043},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const DMActuator& a = m.Actuator[i];
        const Expected& e = expected[i];
        EXPECT_EQ(a.Index, i);
        EXPECT_EQ(a.X, e.X);
        EXPECT_EQ(a.Y, e.Y);
        EXPECT_EQ(a.Rinner, e.Rinner);
        EXPECT_EQ(a.Router, e.Router);
        EXPECT_EQ(a.Dpad, e.Dpad);
        EXPECT_EQ(a.Dcontact, e.Dcontact);
        EXPECT_EQ(a.DpadY, e.DpadY);
        EXPECT_EQ(a.DcontactY, e.DcontactY);
        EXPECT_EQ(a.Voltage, e.Voltage);
        EXPECT_EQ(a.InterstitialDiameter, e.InterstitialDiameter);
    }
}

// The loader's defaults differ from the fresh model's initial values in places.
TEST(MirrorInfoTest, MissingKeysTakeTheLoaderDefaults) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    ASSERT_TRUE(mirror.Load("mir_full.ini").Ok());
    ASSERT_TRUE(mirror.Load("mir_minimal.ini").Ok());
    EXPECT_EQ(notices.Texts(), Texts{});
    EXPECT_EQ(mirror.DeviceName, "NoDeviceName");
    EXPECT_EQ(mirror.MapPrefix, "None");
    EXPECT_EQ(mirror.LimitVoltage, 100);
    EXPECT_EQ(mirror.MirrorWidth, 0.127f);
    const DM& m = *mirror.Model;
    EXPECT_EQ(m.Actuators, 1);
    EXPECT_EQ(m.Diameter, 0.01);
    EXPECT_EQ(m.Thickness, 1e-6);
    EXPECT_EQ(m.Separation, 0.01);
    EXPECT_EQ(m.Stress, 1e8);
    EXPECT_EQ(m.Youngs, 1e8);
    EXPECT_EQ(m.Poissons, 0.3);
    EXPECT_EQ(m.Density, 2100);
    EXPECT_FALSE(m.Square);
    EXPECT_EQ(m.InterstitialStress, 1e8);
    EXPECT_EQ(m.InterstitialThickness, 1e-6);
    EXPECT_EQ(m.InterstitialYoungs, 1e8);
    EXPECT_EQ(m.InterstitialPoissons, 0.3);
    EXPECT_EQ(m.InterstitialType, 0);
    EXPECT_EQ(m.InterstitialDensity, 2100);
    EXPECT_EQ(m.InterstitialSpringConstant, 1.0);
    EXPECT_EQ(m.ActuatorType, Circ);
    EXPECT_EQ(m.QuarterRingGap, 0.0);
    EXPECT_EQ(m.PullUpVoltage, 0.0);
    EXPECT_EQ(m.PullUpSep, 1e-5);
    EXPECT_EQ(m.PullType, 1.0);
    const DMActuator& a = m.Actuator[0];
    EXPECT_EQ(a.Index, 0);
    EXPECT_EQ(a.X, 0.0);
    EXPECT_EQ(a.Y, 0.0);
    EXPECT_EQ(a.Rinner, 1.0);
    EXPECT_EQ(a.Router, 10.0);
    EXPECT_EQ(a.Dpad, 0.1 * 0.01);
    EXPECT_EQ(a.Dcontact, 0.1 * 0.01);
    EXPECT_EQ(a.DpadY, 0.1 * 0.01);
    EXPECT_EQ(a.DcontactY, 0.1 * 0.01);
    EXPECT_EQ(a.Voltage, 40); // carried over from the previous file
    EXPECT_EQ(a.InterstitialDiameter, 0.1 * 0.01);
    // Records beyond the count keep what the previous file left.
    EXPECT_EQ(m.Actuator[1].X, 0.004);
    EXPECT_EQ(m.Actuator[1].Index, 1);
}

TEST(MirrorInfoTest, PadDefaultsFollowValuesJustRead) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    ASSERT_TRUE(mirror.Load("mir_pads.ini").Ok());
    const DM& m = *mirror.Model;
    EXPECT_EQ(m.InterstitialThickness, 7e-7);
    struct Expected {
        double Dpad, Dcontact, DpadY, DcontactY, InterstitialDiameter;
    } expected[] = {
        {0.002, 0.1 * 0.03, 0.002, 0.1 * 0.03, 0.002},
        {0.1 * 0.03, 0.1 * 0.03, 0.1 * 0.03, 0.1 * 0.03, 0.1 * 0.03},
        {0.1 * 0.03, 0.0005, 0.0009, 0.0005, 0.1 * 0.03},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DMActuator& a = m.Actuator[i];
        EXPECT_EQ(a.Dpad, expected[i].Dpad);
        EXPECT_EQ(a.Dcontact, expected[i].Dcontact);
        EXPECT_EQ(a.DpadY, expected[i].DpadY);
        EXPECT_EQ(a.DcontactY, expected[i].DcontactY);
        EXPECT_EQ(a.InterstitialDiameter, expected[i].InterstitialDiameter);
    }
}

TEST(MirrorInfoTest, VoltageCarriesOverFromThePreviousFile) {
    RecordedNotices notices;
    MirrorInfo fresh(notices, LoadData);
    ASSERT_TRUE(fresh.Load("mir_voltage_second.ini").Ok());
    EXPECT_EQ(fresh.Model->Actuator[0].Voltage, 100.0);
    EXPECT_EQ(fresh.Model->Actuator[1].Voltage, 20.0);

    MirrorInfo reused(notices, LoadData);
    ASSERT_TRUE(reused.Load("mir_voltage_first.ini").Ok());
    ASSERT_TRUE(reused.Load("mir_voltage_second.ini").Ok());
    const DM& m = *reused.Model;
    EXPECT_EQ(m.Actuators, 2);
    EXPECT_EQ(m.Actuator[0].Voltage, 150.0);
    EXPECT_EQ(m.Actuator[0].X, -0.001);
    EXPECT_EQ(m.Actuator[1].Voltage, 20.0);
    EXPECT_EQ(m.Actuator[2].Voltage, 170.0);
    EXPECT_EQ(m.Actuator[2].X, 0.003);
    EXPECT_EQ(notices.Texts(), Texts{});
}

TEST(MirrorInfoTest, NamesMatchWithoutRegardToCase) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    ASSERT_TRUE(mirror.Load("mir_lower_key.ini").Ok());
    EXPECT_EQ(notices.Texts(), Texts{});
    EXPECT_EQ(mirror.DeviceName, "Lower-case keys");
    EXPECT_EQ(mirror.Model->Actuators, 2);
    EXPECT_EQ(mirror.Model->Diameter, 0.02);
    EXPECT_EQ(mirror.Model->Actuator[1].X, 0.003);
}

TEST(MirrorInfoTest, QuotedValuesAndCrLf) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    ASSERT_TRUE(mirror.Load("mir_crlf.ini").Ok());
    EXPECT_EQ(mirror.DeviceName, "Quoted, CRLF");
    EXPECT_EQ(mirror.Model->Actuator[0].X, 1.5e-3);
}

TEST(MirrorInfoTest, ZeroActuatorsReadsNoSection) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, LoadData);
    ASSERT_TRUE(mirror.Load("mir_full.ini").Ok());
    ASSERT_TRUE(mirror.Load("mir_zero_count.ini").Ok());
    EXPECT_EQ(notices.Texts(), Texts{});
    EXPECT_EQ(mirror.Model->Actuators, 0);
    EXPECT_EQ(mirror.Model->Actuator[0].X, -0.004);
}

// Missing, foreign and negative-count files leave every field of the previous file.
TEST(MirrorInfoTest, RefusedFilesLeaveTheObjectUnchanged) {
    struct Case {
        const char* File;
        int Result;
        std::string Message;
    } cases[] = {
        // The message names the folder searched.
        {"absent.ini", 1, "Mirror info file \"" + (LoadData / "absent.ini").string() + "\" not found"},
        {".", 1, "Mirror info file \"" + (LoadData / "").string() + "\" cannot be read: Is a directory"},
        {"mir_lower_value.ini", 0, "\"mir_lower_value.ini\" is not a mirror info file"},
        {"drv_parallel_di_8bit.ini", 0, "\"drv_parallel_di_8bit.ini\" is not a mirror info file"},
        {"mir_negative_count.ini", 0,
         "\"mir_negative_count.ini\" gives Actuators -3: a mirror description needs an actuator count of 0 "
         "or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        RecordedNotices notices;
        MirrorInfo mirror(notices, LoadData);
        ASSERT_TRUE(mirror.Load("mir_full.ini").Ok());
        notices.Clear();
        EXPECT_EQ(mirror.Load(c.File).Ok(), c.Result == 0);
        EXPECT_EQ(notices.Texts(), Texts{c.Message});
        EXPECT_EQ(mirror.DeviceName, "Full Mirror");
        EXPECT_EQ(mirror.MapPrefix, "FM");
        EXPECT_EQ(mirror.LimitVoltage, 220);
        EXPECT_EQ(mirror.MirrorWidth, 0.015f);
        EXPECT_EQ(mirror.Model->Actuators, 2);
        EXPECT_EQ(mirror.Model->Diameter, 0.03);
        EXPECT_EQ(mirror.Model->Actuator[1].X, 0.004);
        EXPECT_EQ(mirror.Model->Actuator[1].Voltage, 50);
    }
}

TEST(MirrorInfoTest, TooManyActuatorsReadsTheFirstThousand) {
    DeviceTestFolder folder;
    folder.CopyFrom(LoadData, "M0_No_Mirror.ini");
    std::string text = "[General]\nFileType=Mirror Info\n[DM Model]\nActuators=1500\n";
    for (int i = 0; i < 1002; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "[Actuators%03d]\n", i);
        text += section;
        text += "X=" + std::to_string(i) + "\nVoltage=" + std::to_string(i % 300) + "\n";
    }
    folder.Write("many.ini", text);
    RecordedNotices notices;
    MirrorInfo mirror(notices, folder.Path);
    ASSERT_TRUE(mirror.Load("many.ini").Ok());
    EXPECT_EQ(notices.Texts(), Texts{"Too many actuators, (=1500)"});
    const DM& m = *mirror.Model;
    EXPECT_EQ(m.Actuators, 1000);
    for (int i : {0, 1, 99, 100, 999}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.Actuator[i].Index, i);
        EXPECT_EQ(m.Actuator[i].X, i);
        EXPECT_EQ(m.Actuator[i].Voltage, i % 300);
    }
}

// One key at a time, in a file of its own: how each value text converts.
TEST(MirrorInfoTest, ValueConversions) {
    struct Case {
        const char* Key;
        const char* Value;
        std::function<double(const MirrorInfo&)> Field;
        double Expected;
    } cases[] = {
        {"InterstitialType", "2.9", [](const MirrorInfo& m) { return m.Model->InterstitialType; }, 2},
        {"InterstitialType", "-2.9", [](const MirrorInfo& m) { return m.Model->InterstitialType; }, -2},
        {"InterstitialType", "two", [](const MirrorInfo& m) { return m.Model->InterstitialType; }, 0},
        // No int holds it: read as not convertible.
        {"InterstitialType", "3e10", [](const MirrorInfo& m) { return m.Model->InterstitialType; }, 0},
        {"Square", "1", [](const MirrorInfo& m) { return m.Model->Square; }, 1},
        {"Square", "-4", [](const MirrorInfo& m) { return m.Model->Square; }, 1},
        {"Square", "0", [](const MirrorInfo& m) { return m.Model->Square; }, 0},
        {"Square", "yes", [](const MirrorInfo& m) { return m.Model->Square; }, 0},
        {"Square", "1.0", [](const MirrorInfo& m) { return m.Model->Square; }, 0},
        {"Separation_m", "-2e-5", [](const MirrorInfo& m) { return m.Model->Separation; }, 2e-5},
        {"Separation_m", "3e-5", [](const MirrorInfo& m) { return m.Model->Separation; }, 3e-5},
        {"LimitVoltage", "250", [](const MirrorInfo& m) { return m.LimitVoltage; }, 250},
        {"LimitVoltage", "25.5", [](const MirrorInfo& m) { return m.LimitVoltage; }, 100},
        {"Actuators", "2.5", [](const MirrorInfo& m) { return m.Model->Actuators; }, 1},
        {"Actuators", "1000", [](const MirrorInfo& m) { return m.Model->Actuators; }, 1000},
        {"ActuatorType_circ_rect_ring", "3", [](const MirrorInfo& m) { return m.Model->ActuatorType; },
         QuarterRing},
        {"ActuatorType_circ_rect_ring", "7", [](const MirrorInfo& m) { return m.Model->ActuatorType; }, 7},
        // '.' is the decimal separator whatever the locale; a comma is not a number.
        {"Diameter_m", "1,5e-2", [](const MirrorInfo& m) { return m.Model->Diameter; }, 0.01},
        {"Diameter_m", " 1.5e-2 ", [](const MirrorInfo& m) { return m.Model->Diameter; }, 0.015},
        {"MirrorWidth", "\"0.02\"", [](const MirrorInfo& m) { return m.MirrorWidth; }, 0.02f},
        {"Stress_Pa", "inf", [](const MirrorInfo& m) { return m.Model->Stress; }, 1e8},
    };
    DeviceTestFolder folder;
    folder.CopyFrom(LoadData, "M0_No_Mirror.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
        folder.Write("one.ini", std::string("[General]\nFileType=Mirror Info\n[DM Model]\n") + c.Key + "=" +
                                    c.Value + "\n");
        RecordedNotices notices;
        MirrorInfo mirror(notices, folder.Path);
        ASSERT_TRUE(mirror.Load("one.ini").Ok());
        EXPECT_EQ(notices.Texts(), Texts{});
        EXPECT_EQ(c.Field(mirror), c.Expected);
    }
}

} // namespace
