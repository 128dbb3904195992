// ZOLTdriverInfo: loading driver description files and listing them.
#include "devices/ZOLTdriverInfo.h"

#include "devices/DescriptionFile.h"
#include "devices/DeviceFolder.h"
#include "platform/Notices.h"
#include "platform/ProfileIni.h"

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
    Load("No_Driver.ini");
}

int ZOLTdriverInfo::Load(const std::string& fileName) {
    int result = 0;
    const std::optional<ProfileIni> ini =
        OpenDescription(DeviceFolderPath, fileName, DriverDescription, Notice, result);
    if (!ini)
        return result;
    const std::string quoted = "\"" + fileName + "\"";
    const int channels = ini->ReadInteger("Driver Info", "ChannelCount", 0);
    const int maxVoltage = ini->ReadInteger("Driver Info", "MaxVoltage", 0);
    const int maxDigital = ini->ReadInteger("Driver Info", "MaxDigitalValue", 0);
    // A full scale of 0 V gives no conversion from volts to codes, and a channel count the output
    // engine cannot map would address channels that do not exist: such files are refused whole.
    if (maxVoltage == 0) {
        Notice.Inform(quoted + " gives MaxVoltage 0: a driver description needs a full-scale voltage");
        return 0;
    }
    if (channels < 0 || channels > MaxDriverChannels) {
        Notice.Inform(quoted + " gives ChannelCount " + std::to_string(channels) + ": a driver has 0 to " +
                      std::to_string(MaxDriverChannels) + " channels");
        return 0;
    }
    DeviceName = ini->ReadString("General", "DeviceName", "NoDeviceName");
    MapPrefix = ini->ReadString("General", "MapPrefix", "None");
    DriverType = DriverTypeOf(ini->ReadString("Driver Info", "InterfaceType", "None"),
                              ini->ReadString("Driver Info", "AddressMode", "None"));
    ChannelCount = channels;
    MaxVoltage = maxVoltage;
    MaxDigitalValue = maxDigital;
    CodesPerVolt = static_cast<float>(static_cast<double>(MaxDigitalValue) / static_cast<double>(MaxVoltage));
    return 0;
}

void ZOLTdriverInfo::ScanCatalog(std::vector<ZOLTdriverListEntry>& list) const {
    list.clear();
    for (auto& [deviceName, fileName] : ScanDescriptions(DeviceFolderPath, DriverDescription))
        list.push_back({std::move(deviceName), std::move(fileName)});
}
