// DriverDescriptionLoader: the driver description used for output, and the USB connection question.
#pragma once

#include <filesystem>
#include <string>

#include "devices/ZOLTdriverInfo.h"
#include "output/CodeConversion.h"

class ChannelWriter;

// GUI thread only. Reads descriptions from the device folder (messages to notices); a missing or
// refused description leaves the previous one in place.
class DriverDescriptionLoader {
public:
    // Loads "No_Driver.ini" from deviceFolder.
    DriverDescriptionLoader(Notices& notices, std::filesystem::path deviceFolder);

    // As ZOLTdriverInfo::Load.
    Result<DescriptionUse> Load(const std::string& fileName);

    // For a USB driver: searches for the maker's device while the operator answers Retry to the
    // "No USB" question. The search runs under the writer's channel lock, the question outside it.
    static void ConnectUsb(ChannelWriter& writer);

    DriverOutput Output() const;
    const ZOLTdriverInfo& Description() const { return Info; }

private:
    ZOLTdriverInfo Info;
};
