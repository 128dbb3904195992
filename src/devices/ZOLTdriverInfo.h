// ZOLTdriverInfo: one driver description file in memory, its catalogue and type names.
#pragma once

#include "devices/DescriptionFile.h"

#include <filesystem>
#include <string>
#include <vector>

class Notices;

// How a driver is reached and how it latches addresses. Stored as an int; values outside 1..4
// mean "no usable driver" and the output engine writes nothing for them.
enum DriverType : int {
    DriverNone = 0,
    ParallelDI = 1,
    ParallelAX = 2,
    UsbDI = 3,
    UsbAX = 4,
};

// Display name of a driver type: "Parallel, DI" ... or "Unknown Driver Type".
std::string DriverTypeName(int type);

// The interface and address mode pair of a description, as a DriverType (0 when no row matches).
int DriverTypeOf(const std::string& interfaceType, const std::string& addressMode);

// One entry of the driver catalogue.
struct ZOLTdriverListEntry {
    std::string DeviceName;
    std::string FileName; // bare file name inside the device folder
};

// The largest channel count a description may give: the output engine holds 1024 map entries.
inline constexpr int MaxDriverChannels = 1024;

// The largest code a driver type's interface carries: 8 bits for parallel DI, 12 bits for
// parallel AX and USB. A type without an interface (0) writes nothing and has no limit (-1).
constexpr int InterfaceMaxCode(int type) {
    switch (type) {
    case ParallelDI:
        return 0xFF;
    case ParallelAX:
    case UsbDI:
    case UsbAX:
        return 0xFFF;
    default:
        return -1;
    }
}

class ZOLTdriverInfo {
public:
    // Loads the placeholder "No_Driver.ini" from folder at once; its messages go to notices.
    explicit ZOLTdriverInfo(Notices& notices, std::filesystem::path folder = {});

    // Reads folder/fileName: Applied when its values replaced the fields, Refused when the file
    // was read but not taken, or the message when no file could be read. Every message also goes
    // to notices. A refused or missing file leaves every field as it was.
    Result<DescriptionUse> Load(const std::string& fileName);

    // Empties list, then appends an entry per "Driver Info" file of the folder.
    void ScanCatalog(std::vector<ZOLTdriverListEntry>& list) const;

    std::string TypeName() const { return DriverTypeName(DriverType); }

    const std::filesystem::path& Folder() const { return DeviceFolderPath; }

    std::string DeviceName;
    std::string MapPrefix;
    int DriverType = DriverNone;
    int ChannelCount = 0;
    int MaxVoltage = 0;
    int MaxDigitalValue = 0;
    float CodesPerVolt = 0.0f;

private:
    Notices& Notice;
    std::filesystem::path DeviceFolderPath;
};

// Catalogue accessors.
inline const std::string& CatalogDeviceName(const std::vector<ZOLTdriverListEntry>& list, size_t i) {
    return list.at(i).DeviceName;
}
inline const std::string& CatalogFileName(const std::vector<ZOLTdriverListEntry>& list, size_t i) {
    return list.at(i).FileName;
}
