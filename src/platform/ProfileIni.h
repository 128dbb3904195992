// ProfileIni: INI profile files read and written by the rules of the Windows profile functions.
#pragma once

#include "platform/RegularFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A whole INI file held in memory, parsed once.
//
// Reading follows the profile-file rules our description files were written for: section and key
// names match without regard to ASCII case, the first occurrence of a section or key wins, values
// are trimmed and lose one matching pair of surrounding double quotes, lines starting with ';' are
// comments, CRLF or LF line ends and a UTF-8 byte-order mark are accepted, and lines that are
// neither a section, a key nor a comment are skipped. Numbers use '.' as the decimal separator in
// every locale.
//
// Writing changes keys in place and keeps every other line as it was, comments included; Save
// replaces the file atomically so that a crash never leaves half a file.
class ProfileIni {
public:
    ProfileIni() = default;

    // Parses text (the content of a file).
    static ProfileIni FromText(std::string_view text);

    // The largest file Load and ReadKeys read unless told otherwise: 16 MiB. The parsed form costs
    // about 25 bytes per line besides the text, so the limit also bounds the memory a file of
    // empty lines can take; callers that know their files pass a tighter one.
    static constexpr std::uintmax_t MaxFileSize = 16u << 20;

    // Reads and parses a regular file of at most maxBytes; nothing when it cannot be read, with
    // why in error when given.
    static std::optional<ProfileIni> Load(const std::filesystem::path& path,
                                          std::uintmax_t maxBytes = MaxFileSize, FileError* error = nullptr);

    // The values of the first occurrences of keys in section, by the reading rules above (nothing
    // for a key that is missing), read from a regular file of at most maxBytes without holding it
    // whole: reading stops as soon as every key was found, and the memory taken is that of the
    // longest line. Nothing when the file cannot be read, with why in error when given.
    static std::optional<std::vector<std::optional<std::string>>>
    ReadKeys(const std::filesystem::path& path, std::string_view section,
             const std::vector<std::string_view>& keys, std::uintmax_t maxBytes = MaxFileSize,
             FileError* error = nullptr);

    bool HasSection(std::string_view section) const;
    bool HasKey(std::string_view section, std::string_view key) const;

    // The section names in file order (first occurrences only).
    std::vector<std::string> Sections() const;
    // The key names of a section in file order (first occurrences only).
    std::vector<std::string> Keys(std::string_view section) const;

    // Line numbers (1-based) for messages that point into the file; 0 when there is no such line.
    int SectionLineNumber(std::string_view section) const;
    int KeyLineNumber(std::string_view section, std::string_view key) const;
    // The lines a lookup never sees: neither a section, a key inside a section, a comment nor
    // blank (a line without '=', a key before the first section, an unclosed "[section").
    std::vector<int> SkippedLineNumbers() const;
    // The text of line number (1-based) as read, or empty.
    std::string_view LineTextAt(int number) const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // A whole decimal integer with an optional sign that fits 32 bits; anything else gives def.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    // A decimal number with '.' as separator and an optional exponent; anything else gives def.
    double ReadFloat(std::string_view section, std::string_view key, double def) const;
    // An integer, non-zero meaning true; anything that is not an integer gives def.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteFloat(std::string_view section, std::string_view key, double value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // The file's text as it would be saved.
    std::string Text() const;

    // Replaces the file path names (the target of a symbolic link) by the text, atomically: see
    // SaveAtomically. On failure the old file is untouched and error (when given) says why.
    bool Save(const std::filesystem::path& path, std::string* error = nullptr) const;

    // Calls visit(section, key, value) for every key line of text in file order, by the rules
    // above: the section as its line names it, the value trimmed and unquoted. Repeated keys are
    // all visited; the readers return the first of a section and key, matched without regard to
    // case. One pass without an index, for large files read once from start to end.
    static void ForEachKeyLine(std::string_view text,
                               const std::function<void(std::string_view section, std::string_view key,
                                                        std::string_view value)>& visit);

    // Conversions with the rules above, for values read elsewhere.
    static std::optional<int> ParseInteger(std::string_view text);
    static std::optional<double> ParseFloat(std::string_view text);
    // Formats a double the way Save writes it: shortest text that reads back the same value.
    static std::string FormatFloat(double value);

private:
    // A line of the file: a slice of Source as read, or a text of its own once written.
    struct Line {
        size_t Offset = 0;
        size_t Length = 0;
        int Owned = -1;        // index into OwnedTexts, -1 while the line is a slice of Source
        int SectionIndex = -1; // for key lines: the section they belong to
    };
    struct Section {
        std::string Name;
        size_t HeaderLine = 0;
        size_t LastLine = 0; // last non-blank line of the section's first block
    };
    // One slot of the key index (open addressing): the key's name hash and its line, 0 = empty.
    struct KeySlot {
        uint32_t Hash = 0;
        uint32_t LinePlusOne = 0;
    };

    void Parse(std::string&& text);
    void Index();
    void AddKey(size_t lineIndex, std::string_view key, uint64_t hash);
    void GrowKeys(size_t keys);
    int FindSection(std::string_view section) const;
    // The line holding the first occurrence of section/key, or -1; its value into value when given.
    long FindLine(std::string_view section, std::string_view key, std::string_view* value = nullptr) const;
    std::optional<std::string_view> FindValue(std::string_view section, std::string_view key) const;
    std::string_view LineText(const Line& line) const;

    std::string Source;                  // the text as read, without byte-order mark
    std::vector<std::string> OwnedTexts; // lines written since
    std::vector<Line> Lines;
    std::vector<Section> SectionList;
    // lower-case "section" -> index into SectionList
    std::unordered_map<std::string, int> SectionIndexByName;
    std::vector<KeySlot> KeySlots; // size a power of two, at most half full
    size_t KeyCount = 0;
    bool HasBom = false;
    bool CrLf = false;
};
