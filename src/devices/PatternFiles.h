// PatternFiles: pattern-set (.pat) and voltage-set (.vlt) files, read and written, and the
// dialog steps of the single-pattern load and save.
#pragma once

#include "devices/PatternInfo.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class FileDialog;
class Notices;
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

// Empty when a file's counts are within the limits of PatternInfo.h; otherwise the message that
// refuses the file, naming it and the limit.
std::string PatternCountProblem(const std::string& path, long long patterns, long long voltages);

// The first pattern of a pattern-set file, or the voltages of a voltage-set file (any FileType
// other than exactly "Actuator Pattern Set"), as n voltages. False, with error set and pattern
// untouched, when the file cannot be read or states a count beyond the limits.
bool ReadSinglePattern(const ProfileIni& ini, const std::string& path, int n, PatternInfo& pattern,
                       std::string& error);
bool ReadSinglePattern(const std::filesystem::path& path, int n, PatternInfo& pattern, std::string& error);

// A whole pattern-set file, from its text (path names it in messages). False, with error set and
// set untouched, when the file is not a pattern set (a file that cannot be read is none) or
// states a count beyond the limits. Reads what the profile reader would, in one pass per count
// of keys, so that a set of 100 000 voltages loads at once.
bool ReadPatternSet(std::string_view text, const std::string& path, PatternSetData& set, std::string& error);
bool ReadPatternSet(const std::filesystem::path& path, PatternSetData& set, std::string& error);

// existing (the text of a file, or empty) with the keys of set written into it in the file's
// order: keys already there change in place, everything the writer does not name stays.
std::string PatternSetText(std::string_view existing, const PatternSetData& set);

// Writes set to path as PatternSetText of the file there, replacing it atomically. False with
// error set when nothing was written; the file at path is then as it was.
bool SavePatternSet(const std::filesystem::path& path, const PatternSetData& set, std::string& error);

// The four pattern dialogs and how each is set up before it is shown.
enum class PatternDialogKind { LoadSingle, SaveSingle, LoadSet, SaveSet };

// Sets the default extension, initial folder, title, filter and (save dialogs) overwrite prompt.
// Folders are relative to startDirectory, the directory the program was started in.
void ConfigurePatternDialog(FileDialog& dialog, PatternDialogKind kind,
                            const std::filesystem::path& startDirectory);

// base/spelling when that folder exists, else base/<the other spelling of "Patterns"> when that
// one exists, else base/spelling. The pattern folders differ only in letter case, which is one
// folder on the file systems the files come from; here the operator gets the one that exists.
std::filesystem::path PatternFolder(const std::filesystem::path& base, const std::string& spelling);

// How a file operation ended. Failed operations have told the operator why.
enum class PatternFileResult { Done, Cancelled, Failed };

// Shows the open dialog and reads the chosen file into pattern's name and n voltages. Cancelled:
// all n voltages are 0. Failed (message shown): pattern is unchanged.
PatternFileResult LoadSinglePattern(FileDialog& dialog, PatternInfo& pattern, int n,
                                    const std::filesystem::path& startDirectory, Notices& notices);

// Shows the save dialog and writes the pattern's first n voltages as a one-pattern set.
PatternFileResult SaveSinglePattern(FileDialog& dialog, const PatternInfo& pattern, int n,
                                    const std::filesystem::path& startDirectory, Notices& notices);
