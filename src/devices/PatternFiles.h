// PatternFiles: pattern-set (.pat) and voltage-set (.vlt) files, read and written by path, and
// the folders they are kept in.
#pragma once

#include "devices/PatternInfo.h"
#include "platform/Result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class ProfileIni;

inline constexpr const char* PatternSetFileType = "Actuator Pattern Set";

// A whole set as its file holds it.
struct PatternSetData {
    std::string PatternSetName;
    int VoltageCount = 0;
    std::vector<PatternInfo> Patterns;
};

// word followed by number with at least three digits ("Pattern007", "Voltage1234").
std::string PaddedName(std::string_view word, int number);

// Succeeds when a file's counts are within the limits of PatternInfo.h; otherwise fails with the
// message that refuses the file, naming it and the limit.
Result<void> CheckPatternCounts(const std::string& path, long long patterns, long long voltages);

// The first pattern of a pattern-set file, or the voltages of a voltage-set file (any FileType
// other than exactly "Actuator Pattern Set"), as n voltages; path names the file in messages. Fails
// when the file states a count beyond the limits.
Result<PatternInfo> ReadSinglePattern(const ProfileIni& ini, const std::string& path, int n);
// The same from the file at path, named "NoPatternName" when the file gives no name.
Result<PatternInfo> ReadSinglePattern(const std::filesystem::path& path, int n);

// A whole pattern-set file, from its text (path names it in messages). Fails when the file is not
// a pattern set (a file that cannot be read is none) or states a count beyond the limits. Reads what the
// profile reader would, in one pass per count of keys, so that a set of 100 000 voltages loads at once.
Result<PatternSetData> ReadPatternSet(std::string_view text, const std::string& path);
Result<PatternSetData> ReadPatternSet(const std::filesystem::path& path);

// existing (the text of a file, or empty) with the keys of set written into it in the file's
// order: keys already there change in place, everything the writer does not name stays.
std::string PatternSetText(std::string_view existing, const PatternSetData& set);

// Writes set to path as PatternSetText of the file there, replacing it atomically. On failure
// nothing was written and the file at path is as it was; a folder that does not exist is named
// in the message, so that the operator knows which one to create.
Result<void> SavePatternSet(const std::filesystem::path& path, const PatternSetData& set);

// The pattern's first n voltages (zeros where it has fewer) as a one-pattern set named "No Set
// Name", written as SavePatternSet writes; the message starts "The pattern was not saved: ".
Result<void> SaveSinglePattern(const std::filesystem::path& path, const PatternInfo& pattern, int n);

// What a pattern file is opened or saved for; each has its own folder.
enum class PatternFileUse { LoadSingle, SaveSingle, LoadSet, SaveSet };

// The folder the files of use are looked for in and saved to: "Patterns" beside startDirectory
// (the directory the program was started in) for a single-pattern load, "Patterns" inside it for
// a single-pattern save and "patterns" inside it for the sets, each spelling as PatternFolder
// finds it.
std::filesystem::path PatternFolderFor(PatternFileUse use, const std::filesystem::path& startDirectory);

// base/spelling when that folder exists, else base/<the other spelling of "Patterns"> when that
// one exists, else base/spelling. The pattern folders differ only in letter case, which is one
// folder on the file systems the files come from; here the operator gets the one that exists.
std::filesystem::path PatternFolder(const std::filesystem::path& base, const std::string& spelling);

// Succeeds when folder/name, with every symbolic link on the way to the file it names followed,
// stays inside folder (or a folder below it), and when folder does not exist (then there is no
// link to follow). name is a bare file name. Fails with a message naming the link and its target.
Result<void> CheckInsidePatternFolder(const std::filesystem::path& folder, const std::string& name);
