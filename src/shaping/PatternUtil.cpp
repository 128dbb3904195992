// PatternUtil: pattern set editing, and the set's file load and save by path.
#include "shaping/PatternUtil.h"

#include <algorithm>

namespace {

// Keeps a list of patterns and the one voltage count they share. New patterns are created at that
// length with zeros, and a change of count resizes every pattern in the same call. The voltage
// accessors rely on this: they check an index against the shared count, not against the pattern's
// own vector. Loading and saving go through a separate PatternSetData, so the list held here
// changes only after a file was read successfully.
PatternInfo EmptyPattern(int voltages) {
    PatternInfo pattern;
    pattern.Voltages.assign(static_cast<size_t>(voltages), 0);
    return pattern;
}

} // namespace

int PatternUtil::AddPattern() {
    Patterns.push_back(EmptyPattern(Voltages));
    return PatternCount() - 1;
}

int PatternUtil::InsertPattern(int position) {
    if (Patterns.empty() || position < 0)
        return position;
    // With 3 patterns, position 7 becomes 2, so the new pattern lands before the last one and
    // never after it. Appending is left to AddPattern.
    position = std::min(position, PatternCount() - 1);
    Patterns.insert(Patterns.begin() + position, EmptyPattern(Voltages));
    return position;
}

int PatternUtil::DeletePattern(int position) {
    if (position >= 0 && position < PatternCount())
        Patterns.erase(Patterns.begin() + position);
    // PatternCount is read again after the erase. Deleting index 2 of 3 gives min(1, 2) = 1;
    // deleting the only pattern gives max(0, -1) = 0, which is not a valid index until a pattern
    // is added.
    return std::max(0, std::min(PatternCount() - 1, position));
}

void PatternUtil::ClearPatterns() {
    Patterns.clear();
}

void PatternUtil::SetPatternName(int position, const std::string& name) {
    if (position >= 0 && position < PatternCount())
        Patterns[static_cast<size_t>(position)].Name = name;
}

std::string PatternUtil::GetPatternName(int position) const {
    if (Patterns.empty())
        return {};
    if (position < 0 || position >= PatternCount())
        return "Bad Pattern Number, " + std::to_string(position);
    return Patterns[static_cast<size_t>(position)].Name;
}

void PatternUtil::SetVoltageCount(int n) {
    if (n < 0)
        return;
    for (PatternInfo& pattern : Patterns)
        pattern.Voltages.resize(static_cast<size_t>(n), 0);
    Voltages = n;
}

void PatternUtil::SetVoltage(int pattern, int index, int volts) {
    if (pattern < 0 || pattern >= PatternCount() || index < 0 || index >= Voltages || volts < 0)
        return;
    Patterns[static_cast<size_t>(pattern)].Voltages[static_cast<size_t>(index)] = volts;
}

int PatternUtil::GetVoltage(int pattern, int index) const {
    if (pattern < 0 || pattern >= PatternCount() || index < 0 || index >= Voltages)
        return 0;
    return Patterns[static_cast<size_t>(pattern)].Voltages[static_cast<size_t>(index)];
}

Result<void> PatternUtil::LoadSet(const std::filesystem::path& path) {
    Result<PatternSetData> set = ReadPatternSet(path);
    if (!set)
        return Failure{set.Error()};
    FileName = path.string();
    PatternSetName = std::move(set->PatternSetName);
    Patterns = std::move(set->Patterns);
    Voltages = set->VoltageCount;
    return {};
}

Result<void> PatternUtil::SaveSet(const std::filesystem::path& path) {
    PatternSetData set;
    set.PatternSetName = PatternSetName;
    set.VoltageCount = Voltages;
    set.Patterns = Patterns;
    if (Result<void> saved = SavePatternSet(path, set); !saved)
        return Failure{"The pattern set was not saved: " + saved.Error()};
    FileName = path.string();
    return {};
}
