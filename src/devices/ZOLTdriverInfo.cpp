// ZOLTdriverInfo: loading driver description files and listing them.
#include "devices/ZOLTdriverInfo.h"

#include "devices/DeviceFolder.h"
#include "platform/Notices.h"
#include "platform/ProfileIni.h"

namespace {
// Why a full-scale voltage or code cannot be used; succeeds when it can. The texts show the
// value as the file gives it: a text that is not a whole number reads as 0, which would hide it.
Result<void> CheckMaxVoltage(const std::string& quoted, const ProfileIni& ini) {
    const int volts = ini.ReadInteger("Driver Info", "MaxVoltage", 0);
    if (volts > 0)
        return {};
    const std::string text = ini.ReadString("Driver Info", "MaxVoltage", "0");
    if (volts == 0 && (text.empty() || ProfileIni::ParseInteger(text)))
        return Failure{quoted + " gives MaxVoltage 0: a driver description needs a full-scale voltage"};
    return Failure{quoted + " gives MaxVoltage " + text +
                   ": a driver description needs a full-scale voltage of at least 1 V, in whole volts"};
}

Result<void> CheckMaxDigitalValue(const std::string& quoted, const ProfileIni& ini, int type) {
    // A missing key is the placeholder's full scale of 0: nothing is ever written.
    if (!ini.HasKey("Driver Info", "MaxDigitalValue"))
        return {};
    const std::string text = ini.ReadString("Driver Info", "MaxDigitalValue", "0");
    const std::optional<int> code = ProfileIni::ParseInteger(text);
    if (!code || *code < 0)
        return Failure{quoted + " gives MaxDigitalValue " + text +
                       ": a driver's full-scale code is a whole number from 0 up"};
    // A wider code would be cut to the interface's width on the wire, far above the voltage asked for.
    const int limit = InterfaceMaxCode(type);
    if (limit >= 0 && *code > limit)
        return Failure{quoted + " gives MaxDigitalValue " + text + ", but a \"" + DriverTypeName(type) +
                       "\" driver carries codes up to " + std::to_string(limit)};
    return {};
}

// Why a description's content cannot be used; succeeds when it can. A full scale that gives no
// sensible conversion from volts to codes, a channel count the output engine cannot map, or codes
// wider than the interface carries: such files are refused whole, because the voltage limit would
// no longer protect the mirror.
Result<void> CheckContent(const std::string& fileName, const ProfileIni& ini, int type) {
    if (Result<void> kind = CheckFileType(ini, fileName, DriverDescription); !kind)
        return kind;
    const std::string quoted = "\"" + fileName + "\"";
    if (Result<void> volts = CheckMaxVoltage(quoted, ini); !volts)
        return volts;
    const int channels = ini.ReadInteger("Driver Info", "ChannelCount", 0);
    if (channels < 0 || channels > MaxDriverChannels)
        return Failure{quoted + " gives ChannelCount " + std::to_string(channels) + ": a driver has 0 to " +
                       std::to_string(MaxDriverChannels) + " channels"};
    return CheckMaxDigitalValue(quoted, ini, type);
}
} // namespace

std::string DriverTypeName(int type) {
    switch (type) {
    case ParallelDI:
        return "Parallel, DI";
    case ParallelAX:
        return "Parallel, AX";
    case UsbDI:
        return "USB, DI";
    case UsbAX:
        return "USB, AX";
    default:
        return "Unknown Driver Type";
    }
}

int DriverTypeOf(const std::string& interfaceType, const std::string& addressMode) {
    if (interfaceType == "Parallel" && addressMode == "DI")
        return ParallelDI;
    if (interfaceType == "Parallel" && addressMode == "AX")
        return ParallelAX;
    if (interfaceType == "USB" && addressMode == "DI")
        return UsbDI;
    if (interfaceType == "USB" && addressMode == "AX")
        return UsbAX;
    return DriverNone;
}

ZOLTdriverInfo::ZOLTdriverInfo(Notices& notices, std::filesystem::path folder)
    : Notice(notices), DeviceFolderPath(folder.empty() ? DefaultDeviceFolder() : std::move(folder)) {
    (void)Load("No_Driver.ini"); // its messages went to notices
}

Result<DescriptionUse> ZOLTdriverInfo::Load(const std::string& fileName) {
    Result<ProfileIni> ini = OpenDescription(DeviceFolderPath, fileName, DriverDescription);
    if (!ini) {
        Notice.Inform(ini.Error());
        return Failure{ini.Error()};
    }
    const int type = DriverTypeOf(ini->ReadString("Driver Info", "InterfaceType", "None"),
                                  ini->ReadString("Driver Info", "AddressMode", "None"));
    if (const Result<void> content = CheckContent(fileName, *ini, type); !content) {
        Notice.Inform(content.Error());
        return DescriptionUse::Refused;
    }
    DeviceName = ini->ReadString("General", "DeviceName", "NoDeviceName");
    MapPrefix = ini->ReadString("General", "MapPrefix", "None");
    DriverType = type;
    ChannelCount = ini->ReadInteger("Driver Info", "ChannelCount", 0);
    MaxVoltage = ini->ReadInteger("Driver Info", "MaxVoltage", 0);
    MaxDigitalValue = ini->ReadInteger("Driver Info", "MaxDigitalValue", 0);
    CodesPerVolt = static_cast<float>(static_cast<double>(MaxDigitalValue) / static_cast<double>(MaxVoltage));
    return DescriptionUse::Applied;
}

void ZOLTdriverInfo::ScanCatalog(std::vector<ZOLTdriverListEntry>& list) const {
    list.clear();
    for (auto& [deviceName, fileName] : ScanDescriptions(DeviceFolderPath, DriverDescription))
        list.push_back({std::move(deviceName), std::move(fileName)});
}
