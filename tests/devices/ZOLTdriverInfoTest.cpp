// ZOLTdriverInfo: loading driver descriptions, the refused files, type names and defaults.
#include "devices/ZOLTdriverInfo.h"

#include "DeviceTestFolder.h"
#include "RecordedNotices.h"
#include "platform/Notices.h"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

// A plain copy of the values a load sets, so that a test can keep the state from before a load and
// compare it later. ValuesOf and the case tables fill it by position: moving a field means
// changing them all, and swapped int fields would still compile.
struct DriverValues {
    std::string DeviceName;
    std::string MapPrefix;
    int DriverType;
    int ChannelCount;
    int MaxVoltage;
    int MaxDigitalValue;
    float CodesPerVolt;
};

DriverValues ValuesOf(const ZOLTdriverInfo& d) {
    return {d.DeviceName, d.MapPrefix,       d.DriverType,  d.ChannelCount,
            d.MaxVoltage, d.MaxDigitalValue, d.CodesPerVolt};
}

// CodesPerVolt is compared with a few units of rounding allowed, so the tables can give it as a
// short decimal such as 13.65f.
void ExpectValues(const ZOLTdriverInfo& d, const DriverValues& v) {
    EXPECT_EQ(d.DeviceName, v.DeviceName);
    EXPECT_EQ(d.MapPrefix, v.MapPrefix);
    EXPECT_EQ(d.DriverType, v.DriverType);
    EXPECT_EQ(d.ChannelCount, v.ChannelCount);
    EXPECT_EQ(d.MaxVoltage, v.MaxVoltage);
    EXPECT_EQ(d.MaxDigitalValue, v.MaxDigitalValue);
    EXPECT_FLOAT_EQ(d.CodesPerVolt, v.CodesPerVolt);
}

// The constructor itself loads No_Driver.ini from the folder it is given. The placeholder has a
// full-scale voltage of 100 and a full-scale code of 0, hence 0 / 100 = 0 codes per volt.
TEST(ZOLTdriverInfoTest, ConstructionLoadsThePlaceholder) {
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices, LoadData);
    EXPECT_EQ(notices.Texts(), Texts{});
    ExpectValues(driver, {"No Driver", "ND", DriverNone, 0, 100, 0, 0.0f});
    EXPECT_EQ(driver.TypeName(), "Unknown Driver Type");
}

// A missing placeholder is reported but does not stop construction. MaxVoltage is then 0, a value
// that Load refuses in a file, so code that divides by it has to expect this state.
TEST(ZOLTdriverInfoTest, ConstructionWithoutThePlaceholderLeavesZeros) {
    DeviceTestFolder empty;
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices, empty.Path);
    EXPECT_EQ(notices.Texts(),
              Texts{"Driver info file \"" + (empty.Path / "No_Driver.ini").string() + "\" not found"});
    ExpectValues(driver, {"", "", DriverNone, 0, 0, 0, 0.0f});
}

TEST(ZOLTdriverInfoTest, AcceptedFiles) {
    struct Case {
        const char* File;
        DriverValues Expected;
        const char* TypeName;
    } cases[] = {
        {"drv_parallel_di_8bit.ini",
         {"Parallel DI 8 bit", "PDI", ParallelDI, 40, 100, 255, 2.55f},
         "Parallel, DI"},
        // Section and key names in any case; 1024 channels is the largest count accepted.
        {"drv_usb_ax_12bit.ini", {"USB AX 12 bit", "UAX", UsbAX, 1024, 300, 4095, 13.65f}, "USB, AX"},
        {"drv_unknown_mode.ini",
         {"Parallel XY", "None", DriverNone, 8, 200, 255, 1.275f},
         "Unknown Driver Type"},
        // Missing keys take their defaults; a count that is not a number reads as 0.
        {"drv_minimal.ini", {"NoDeviceName", "None", DriverNone, 0, 50, 0, 0.0f}, "Unknown Driver Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        RecordedNotices notices;
        ZOLTdriverInfo driver(notices, LoadData);
        EXPECT_TRUE(driver.Load(c.File).Ok());
        EXPECT_EQ(notices.Texts(), Texts{});
        ExpectValues(driver, c.Expected);
        EXPECT_EQ(driver.TypeName(), c.TypeName);
    }
}

TEST(ZOLTdriverInfoTest, CodesPerVoltIsAFloatQuotient) {
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices, LoadData);
    ASSERT_TRUE(driver.Load("drv_parallel_di_8bit.ini").Ok());
    EXPECT_EQ(driver.CodesPerVolt, static_cast<float>(255.0 / 100.0));
    ASSERT_TRUE(driver.Load("drv_usb_ax_12bit.ini").Ok());
    EXPECT_EQ(driver.CodesPerVolt, static_cast<float>(4095.0 / 300.0));
}

// Every refused or missing file leaves the values of the good file loaded before it.
TEST(ZOLTdriverInfoTest, RefusedFilesLeaveTheObjectUnchanged) {
    struct Case {
        const char* File;
        int Result;
        std::string Message;
    } cases[] = {
        // The message names the folder searched.
        {"absent.ini", 1, "Driver info file \"" + (LoadData / "absent.ini").string() + "\" not found"},
        {"drv_lower_value.ini", 0, "\"drv_lower_value.ini\" is not a driver info file"},
        {"mir_full.ini", 0, "\"mir_full.ini\" is not a driver info file"},
        {"drv_zero_volts.ini", 0,
         "\"drv_zero_volts.ini\" gives MaxVoltage 0: a driver description needs a full-scale voltage"},
        {"drv_no_volts.ini", 0,
         "\"drv_no_volts.ini\" gives MaxVoltage 0: a driver description needs a full-scale voltage"},
        {"drv_channels_negative.ini", 0,
         "\"drv_channels_negative.ini\" gives ChannelCount -1: a driver has 0 to 1024 channels"},
        {"drv_channels_1025.ini", 0,
         "\"drv_channels_1025.ini\" gives ChannelCount 1025: a driver has 0 to 1024 channels"},
        // A folder is not a file.
        {".", 1, "Driver info file \"" + (LoadData / "").string() + "\" cannot be read: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        RecordedNotices notices;
        ZOLTdriverInfo driver(notices, LoadData);
        ASSERT_TRUE(driver.Load("drv_parallel_di_8bit.ini").Ok());
        const DriverValues before = ValuesOf(driver);
        notices.Clear();
        EXPECT_EQ(driver.Load(c.File).Ok(), c.Result == 0);
        EXPECT_EQ(notices.Texts(), Texts{c.Message});
        ExpectValues(driver, before);
    }
}

// A driver description as a file would give it, for the value tables below.
std::string DriverText(const std::string& interfaceType, const std::string& mode,
                       const std::string& maxVoltage, const std::string& maxDigital) {
    return "[General]\nFileType=Driver Info\nDeviceName=Candidate\nMapPrefix=C\n[Driver "
           "Info]\nInterfaceType=" +
           interfaceType + "\nAddressMode=" + mode + "\nChannelCount=40\nMaxVoltage=" + maxVoltage +
           "\nMaxDigitalValue=" + maxDigital + "\n";
}

// Each interface carries codes up to its width: the full-scale code may reach it but not pass
// it, or every voltage above a fraction of the range would leave the interface cut to other bits.
TEST(ZOLTdriverInfoTest, FullScaleCodeUpToWhatTheInterfaceCarries) {
    struct Case {
        const char* Interface;
        const char* Mode;
        int Limit;
    } cases[] = {{"Parallel", "DI", 255}, {"Parallel", "AX", 4095}, {"USB", "DI", 4095}, {"USB", "AX", 4095}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.Interface) + ", " + c.Mode;
        SCOPED_TRACE(name);
        DeviceTestFolder folder;
        folder.CopyFrom(LoadData, "No_Driver.ini");
        folder.Write("at.ini", DriverText(c.Interface, c.Mode, "250", std::to_string(c.Limit)));
        folder.Write("above.ini", DriverText(c.Interface, c.Mode, "250", std::to_string(c.Limit + 1)));
        RecordedNotices notices;
        ZOLTdriverInfo driver(notices, folder.Path);
        const Result<DescriptionUse> at = driver.Load("at.ini");
        ASSERT_TRUE(at.Ok());
        EXPECT_TRUE(Applied(at));
        EXPECT_EQ(notices.Texts(), Texts{});
        EXPECT_EQ(driver.MaxDigitalValue, c.Limit);
        EXPECT_EQ(driver.TypeName(), name);
        const DriverValues before = ValuesOf(driver);

        const Result<DescriptionUse> above = driver.Load("above.ini");
        EXPECT_TRUE(above.Ok());
        EXPECT_FALSE(Applied(above));
        EXPECT_EQ(notices.Texts(),
                  Texts{"\"above.ini\" gives MaxDigitalValue " + std::to_string(c.Limit + 1) + ", but a \"" +
                        name + "\" driver carries codes up to " + std::to_string(c.Limit)});
        ExpectValues(driver, before);
    }
}

// Values that read as something else than the file says are refused with the text as written;
// the driver loaded before stays.
TEST(ZOLTdriverInfoTest, HostileFullScaleValuesAreRefusedShowingTheTextRead) {
    struct Case {
        const char* MaxVoltage;
        const char* MaxDigital;
        const char* Message;
    } cases[] = {
        {"-300", "-4095",
         "\"f.ini\" gives MaxVoltage -300: a driver description needs a full-scale voltage of at least 1 V, "
         "in "
         "whole volts"},
        {"inf", "4095",
         "\"f.ini\" gives MaxVoltage inf: a driver description needs a full-scale voltage of at least 1 V, "
         "in "
         "whole volts"},
        {"2.5e2", "4095",
         "\"f.ini\" gives MaxVoltage 2.5e2: a driver description needs a full-scale voltage of at least 1 V, "
         "in "
         "whole volts"},
        {"0", "4095", "\"f.ini\" gives MaxVoltage 0: a driver description needs a full-scale voltage"},
        {"300", "-4095",
         "\"f.ini\" gives MaxDigitalValue -4095: a driver's full-scale code is a whole number from 0 up"},
        {"300", "nan",
         "\"f.ini\" gives MaxDigitalValue nan: a driver's full-scale code is a whole number from 0 up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.MaxVoltage) + " / " + c.MaxDigital);
        DeviceTestFolder folder;
        folder.CopyFrom(LoadData, "No_Driver.ini");
        folder.CopyFrom(LoadData, "drv_usb_ax_12bit.ini");
        folder.Write("f.ini", DriverText("USB", "AX", c.MaxVoltage, c.MaxDigital));
        RecordedNotices notices;
        ZOLTdriverInfo driver(notices, folder.Path);
        ASSERT_TRUE(driver.Load("drv_usb_ax_12bit.ini").Ok());
        const DriverValues before = ValuesOf(driver);
        notices.Clear();
        const Result<DescriptionUse> refused = driver.Load("f.ini");
        EXPECT_TRUE(refused.Ok());
        EXPECT_FALSE(Applied(refused));
        EXPECT_EQ(notices.Texts(), Texts{c.Message});
        ExpectValues(driver, before);
    }
}

// The type needs both values to match. Section and key names in a file may be in any case, but
// these values may not: "usb" is no interface and "di" no mode.
TEST(ZOLTdriverInfoTest, TypeOfEveryPair) {
    struct Case {
        const char* Interface;
        const char* Mode;
        int Type;
        const char* Name;
    } cases[] = {
        {"Parallel", "DI", ParallelDI, "Parallel, DI"},
        {"Parallel", "AX", ParallelAX, "Parallel, AX"},
        {"USB", "DI", UsbDI, "USB, DI"},
        {"USB", "AX", UsbAX, "USB, AX"},
        // Values compare exactly, case included.
        {"usb", "DI", DriverNone, "Unknown Driver Type"},
        {"Parallel", "di", DriverNone, "Unknown Driver Type"},
        {"Parallel", "XY", DriverNone, "Unknown Driver Type"},
        {"None", "None", DriverNone, "Unknown Driver Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Interface) + "/" + c.Mode);
        EXPECT_EQ(DriverTypeOf(c.Interface, c.Mode), c.Type);
        EXPECT_EQ(DriverTypeName(c.Type), c.Name);
    }
    // Type numbers outside the known ones, above or below, get the same text as DriverNone, so a
    // caller can pass any int.
    EXPECT_EQ(DriverTypeName(5), "Unknown Driver Type");
    EXPECT_EQ(DriverTypeName(-1), "Unknown Driver Type");
}

} // namespace
