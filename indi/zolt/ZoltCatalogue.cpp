// ZoltCatalogue: a list of description files (list_mirrors, list_drivers) as an INDI switch vector.
#include "ZoltCatalogue.h"

#include <indidevapi.h>

#include <algorithm>
#include <cctype>

namespace {

std::string ElementName(const std::string& file) {
    std::string stem = file.substr(0, file.rfind('.'));
    if (stem.empty())
        stem = file;
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            c = '_';
    return stem.substr(0, MAXINDINAME - 4);
}

} // namespace

void ZoltCatalogue::Fill(const nlohmann::json& entries, const char* device, const char* property,
                         const char* label, const char* group) {
    Files.clear();
    Names.clear();
    std::vector<std::string> elements;
    for (const nlohmann::json& entry : entries) {
        const std::string file = entry.value("file", "");
        std::string element = ElementName(file);
        // Two files that differ only in what the name drops still get names of their own.
        for (int n = 2; std::find(elements.begin(), elements.end(), element) != elements.end(); ++n)
            element = ElementName(file) + "_" + std::to_string(n);
        elements.push_back(element);
        Files.push_back(file);
        Names.push_back(entry.value("name", ""));
    }
    Switches.assign(elements.size(), ISwitch{});
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::string shown = Names[i].empty() ? Files[i] : Names[i] + " (" + Files[i] + ")";
        IUFillSwitch(&Switches[i], elements[i].c_str(), shown.c_str(), ISS_OFF);
    }
    IUFillSwitchVector(&Vector, Switches.data(), static_cast<int>(Switches.size()), device, property, label,
                       group, IP_RW, ISR_1OFMANY, 60, IPS_IDLE);
}

const std::string* ZoltCatalogue::FileOf(const char* element) const {
    for (std::size_t i = 0; i < Switches.size(); ++i)
        if (std::string(Switches[i].name) == element)
            return &Files[i];
    return nullptr;
}

bool ZoltCatalogue::Select(const std::string& key, bool byFile) {
    bool changed = false;
    bool found = false;
    for (std::size_t i = 0; i < Switches.size(); ++i) {
        const bool on = !found && !key.empty() && (byFile ? Files[i] : Names[i]) == key;
        found = found || on;
        const ISState state = on ? ISS_ON : ISS_OFF;
        changed = changed || Switches[i].s != state;
        Switches[i].s = state;
    }
    return changed;
}
