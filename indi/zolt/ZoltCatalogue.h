// ZoltCatalogue: a list of description files (list_mirrors, list_drivers) as an INDI switch vector.
#pragma once

#include <indiapi.h>
#include <json.h>

#include <string>
#include <vector>

class ZoltCatalogue {
public:
    // Rebuilds the switches from [{file, name}]; element names are the file names without the
    // extension, reduced to letters, digits, '_' and '-' (indi_setprop splits at '.').
    void Fill(const nlohmann::json& entries, const char* device, const char* property, const char* label,
              const char* group);
    // The file of an element, or nullptr.
    const std::string* FileOf(const char* element) const;
    // Turns on the switch of the entry whose file (byFile) or device name matches; all off when none.
    // True when a switch changed.
    bool Select(const std::string& key, bool byFile);

    ISwitchVectorProperty Vector{};
    bool Empty() const { return Switches.empty(); }

private:
    std::vector<ISwitch> Switches;
    std::vector<std::string> Files;
    std::vector<std::string> Names;
};
