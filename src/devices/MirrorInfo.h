// MirrorInfo: one mirror description file in memory with its model, and the mirror catalogue.
#pragma once

#include "devices/DM.h"
#include "devices/DescriptionFile.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class Notices;

// One entry of the mirror catalogue.
struct MirrorListEntry {
    std::string DeviceName;
    std::string FileName; // bare file name inside the device folder
};

class MirrorInfo {
public:
    // Creates a fresh model, then loads the placeholder "M0_No_Mirror.ini" from folder (the
    // default device folder when empty); its messages go to notices.
    explicit MirrorInfo(Notices& notices, std::filesystem::path folder = {});
    MirrorInfo(const MirrorInfo&) = delete;
    MirrorInfo& operator=(const MirrorInfo&) = delete;

    // Reads folder/fileName into this object: Applied when it was taken, Refused when the file was
    // read but not taken, or the message when no file could be read. Every message also goes to
    // notices. A missing or refused file leaves everything as it was. The object is reloaded in
    // place: an actuator's Voltage missing from the file keeps the value the previous file gave it.
    Result<DescriptionUse> Load(const std::string& fileName);

    // Empties list, then appends an entry per "Mirror Info" file of the folder. Changes nothing else.
    void ScanCatalog(std::vector<MirrorListEntry>& list) const;

    const std::filesystem::path& Folder() const { return DeviceFolderPath; }

    std::string DeviceName;
    int LimitVoltage = 0;
    float MirrorWidth = 0.0f;
    std::string MapPrefix;
    std::unique_ptr<DM> Model;

private:
    Notices& Notice;
    std::filesystem::path DeviceFolderPath;
};
