// PatternFiles: the two pattern file layouts, the merge that keeps unnamed keys, the folders.
#include "devices/PatternFiles.h"

#include "platform/ProfileIni.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace {

constexpr const char* General = "General";
constexpr const char* SingleSetName = "No Set Name";

// A voltage-set value in volts, its fraction cut toward zero; values beyond 32 bits saturate.
int CutToVolts(double value) {
    // 12.9 becomes 12 and -3.7 becomes -3. The limits are tested before the cast because
    // converting a double outside the range of int is undefined.
    const double cut = std::trunc(value);
    if (cut >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (cut <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(cut);
}

// Linux gives up on chains of symbolic links at 40 too.
constexpr int MaxSymbolicLinks = 40;

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

bool IsSpace(char c) {
    // The range from tab to carriage return includes the line feed, so a line can be trimmed with
    // its line ending still attached. No locale is involved.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view text) {
    // The result is a view into the caller's text and is valid only as long as that text is.
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Only the letters A to Z change; bytes of other characters pass through as they are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The section a line opens, by the profile reader's rule ("[name]" after trimming), or nothing.
// The first line of a file may start with a byte-order mark.
bool SectionOfLine(std::string_view line, bool first, std::string& name) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    // With the mark left in place the line would not start with a bracket, and the file's first
    // section would be missed.
    if (first && line.substr(0, bom.size()) == bom)
        line.remove_prefix(bom.size());
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    // The name is lower-cased to match the keys of the lookup in PatternSetText, and text after
    // the bracket is ignored: "[ General ] x" gives "general". When the line opens no section,
    // name is left alone.
    name = Lower(Trim(line.substr(1, close - 1)));
    return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Equal sizes must be established first, because std::equal reads as many characters from b as
    // a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
                      (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
           });
}

// n for a name that is word followed by n as PaddedName writes it (any letter case), else -1.
int PaddedNumber(std::string_view name, std::string_view word) {
    // With the word Voltage, "voltage007" gives 7 and "Voltage1234" gives 1234, while "Voltage07"
    // and "Voltage0123" give -1, since PaddedName would write neither.
    if (name.size() < word.size() + 3 || !EqualNoCase(name.substr(0, word.size()), word))
        return -1;
    const std::string_view digits = name.substr(word.size());
    // More than three digits only without a leading zero; nine digits are beyond every limit.
    if (digits.size() > 9 || (digits.size() > 3 && digits.front() == '0'))
        return -1;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        // At most nine digits get this far, so the number cannot overflow an int.
        number = number * 10 + (c - '0');
    }
    return number;
}

bool IsBlankOrCommentLine(std::string_view line) {
    line = Trim(line);
    return line.empty() || line.front() == ';';
}

// The key writes of one section, in the order the file lists them.
struct SectionWrites {
    // The name as it is written to the file; lookups compare it in lower case.
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
};

// Lists every key a set puts in a file, General first and then one section per pattern. The
// position in this list is what PatternSetText uses to identify a section and to mark it as
// placed.
std::vector<SectionWrites> WritesOf(const PatternSetData& set) {
    std::vector<SectionWrites> writes;
    writes.push_back({General,
                      {{"FileType", PatternSetFileType},
                       {"PatternSetName", set.PatternSetName},
                       {"PatternCount", std::to_string(set.Patterns.size())},
                       {"VoltageCount", std::to_string(set.VoltageCount)}}});
    for (size_t p = 0; p < set.Patterns.size(); ++p) {
        const PatternInfo& pattern = set.Patterns[p];
        SectionWrites section{PaddedName("Pattern", static_cast<int>(p)), {}};
        section.Keys.reserve(static_cast<size_t>(set.VoltageCount) + 1);
        section.Keys.emplace_back("PatternName", pattern.Name);
        for (int v = 0; v < set.VoltageCount; ++v) {
            // Each section gets exactly VoltageCount voltages: with a count of 37, a pattern
            // holding 19 is filled up with zeros for 19 to 36, and one holding more is cut.
            const int volts = static_cast<size_t>(v) < pattern.Voltages.size()
                                  ? pattern.Voltages[static_cast<size_t>(v)]
                                  : 0;
            section.Keys.emplace_back(PaddedName("Voltage", v), std::to_string(volts));
        }
        writes.push_back(std::move(section));
    }
    return writes;
}

void Apply(ProfileIni& ini, const SectionWrites& section) {
    for (const auto& [key, value] : section.Keys)
        ini.WriteString(section.Name, key, value);
}

} // namespace

// Three digits are a minimum, not a limit: 7 gives "007" and 1234 gives "1234". The buffer holds
// any int with its sign and terminator.
std::string PaddedName(std::string_view word, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    std::string name(word);
    name += digits;
    return name;
}

Result<void> CheckPatternCounts(const std::string& path, long long patterns, long long voltages) {
    if (patterns < 0 || patterns > MaxPatterns)
        return Failure{"File " + Quoted(path) + " gives PatternCount " + std::to_string(patterns) +
                       ": a pattern set holds 0 to " + std::to_string(MaxPatterns) + " patterns"};
    if (voltages < 0 || voltages > MaxPatternVoltages)
        return Failure{"File " + Quoted(path) + " gives VoltageCount " + std::to_string(voltages) +
                       ": a pattern holds 0 to " + std::to_string(MaxPatternVoltages) + " voltages"};
    if (patterns * voltages > MaxPatternValues)
        return Failure{"File " + Quoted(path) + " gives " + std::to_string(patterns) + " patterns of " +
                       std::to_string(voltages) + " voltages: a pattern set holds at most " +
                       std::to_string(MaxPatternValues) + " voltages"};
    return {};
}

Result<PatternInfo> ReadSinglePattern(const ProfileIni& ini, const std::string& path, int n) {
    n = std::max(n, 0);
    const bool set = ini.ReadString(General, "FileType", "NotPatternInfo") == PatternSetFileType;
    const int count = ini.ReadInteger(General, "VoltageCount", set ? 0 : n);
    const int patterns = set ? ini.ReadInteger(General, "PatternCount", 0) : 1;
    if (Result<void> counts = CheckPatternCounts(path, patterns, count); !counts)
        return Failure{counts.Error()};
    std::vector<int> voltages(static_cast<size_t>(n), 0);
    const int read = std::min(n, count);
    char key[24];
    for (int i = 0; i < read; ++i) {
        if (set) {
            voltages[static_cast<size_t>(i)] = ini.ReadInteger("Pattern000", PaddedName("Voltage", i), 0);
        } else {
            std::snprintf(key, sizeof key, "V%d", i);
            voltages[static_cast<size_t>(i)] = CutToVolts(ini.ReadFloat("User", key, 0.0));
        }
    }
    PatternInfo pattern;
    pattern.Name = ini.ReadString("Pattern000", "PatternName", "NoPatternName");
    pattern.Voltages = std::move(voltages);
    return pattern;
}

Result<PatternInfo> ReadSinglePattern(const std::filesystem::path& path, int n) {
    const std::optional<ProfileIni> ini = ProfileIni::Load(path);
    if (!ini)
        return Failure{"Cannot read file " + Quoted(path.string())};
    return ReadSinglePattern(*ini, path.string(), n);
}

Result<PatternSetData> ReadPatternSet(std::string_view text, const std::string& path) {
    // The first occurrence of each key counts, as for the profile reader; a value that is no
    // integer reads as the default.
    struct GeneralKey {
        const char* Key;
        std::optional<std::string_view> Value;
    } general[] = {{"FileType", {}}, {"PatternSetName", {}}, {"PatternCount", {}}, {"VoltageCount", {}}};
    ProfileIni::ForEachKeyLine(text,
                               [&](std::string_view section, std::string_view key, std::string_view value) {
                                   if (!EqualNoCase(section, General))
                                       return;
                                   for (GeneralKey& known : general)
                                       if (!known.Value && EqualNoCase(key, known.Key))
                                           known.Value = value;
                               });
    auto integer = [](const std::optional<std::string_view>& value) {
        return value ? ProfileIni::ParseInteger(*value).value_or(0) : 0;
    };
    if (general[0].Value.value_or("NotPatternInfo") != PatternSetFileType)
        return Failure{"File " + Quoted(path) + " is not an actuator pattern set"};
    const int patterns = integer(general[2].Value);
    const int voltages = integer(general[3].Value);
    if (Result<void> counts = CheckPatternCounts(path, patterns, voltages); !counts)
        return Failure{counts.Error()};
    PatternSetData read;
    read.PatternSetName = general[1].Value.value_or("NoPatternSetName");
    read.VoltageCount = voltages;
    read.Patterns.resize(static_cast<size_t>(patterns));
    for (PatternInfo& pattern : read.Patterns)
        pattern.Voltages.assign(static_cast<size_t>(voltages), 0);
    std::vector<bool> named(static_cast<size_t>(patterns), false);
    std::vector<bool> seen(static_cast<size_t>(patterns) * static_cast<size_t>(voltages), false);
    ProfileIni::ForEachKeyLine(text, [&](std::string_view section, std::string_view key,
                                         std::string_view value) {
        const int p = PaddedNumber(section, "Pattern");
        if (p < 0 || p >= patterns)
            return;
        PatternInfo& pattern = read.Patterns[static_cast<size_t>(p)];
        if (EqualNoCase(key, "PatternName")) {
            if (!named[static_cast<size_t>(p)])
                pattern.Name = value;
            named[static_cast<size_t>(p)] = true;
            return;
        }
        const int v = PaddedNumber(key, "Voltage");
        if (v < 0 || v >= voltages)
            return;
        const size_t slot = static_cast<size_t>(p) * static_cast<size_t>(voltages) + static_cast<size_t>(v);
        if (!seen[slot])
            pattern.Voltages[static_cast<size_t>(v)] = ProfileIni::ParseInteger(value).value_or(0);
        seen[slot] = true;
    });
    for (size_t p = 0; p < read.Patterns.size(); ++p)
        if (!named[p])
            read.Patterns[p].Name = "NoPatternName";
    return read;
}

Result<PatternSetData> ReadPatternSet(const std::filesystem::path& path) {
    // A file that cannot be read has no file type: it is no pattern set.
    std::string text;
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (in && std::filesystem::is_regular_file(path, ec)) {
        std::ostringstream whole;
        whole << in.rdbuf();
        text = std::move(whole).str();
    }
    return ReadPatternSet(text, path.string());
}

// Merges a set into the text of a file and returns the new text. The existing text is cut into
// blocks at its section lines; a block whose section the set writes is updated, the others are
// copied, and sections not met are added last. An empty existing text therefore gives a complete
// new file.
std::string PatternSetText(std::string_view existing, const PatternSetData& set) {
    const std::vector<SectionWrites> writes = WritesOf(set);
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < writes.size(); ++i)
        byName.emplace(Lower(writes[i].Name), i);
    // Marks the sections that already have their block in the file, which both keeps a repeated
    // section from being written twice and tells the last loop what is left to add.
    std::vector<bool> done(writes.size(), false);

    // Each section block of the file is updated on its own, so that keys added to a section in the
    // middle of a large file cost no more than keys added at its end. Blank and comment lines that
    // end a block stay after the keys added to it.
    std::string merged;
    // Room for a quarter more than the old text, to spare repeated reallocation while blocks are
    // appended.
    merged.reserve(existing.size() + existing.size() / 4);
    auto flush = [&](std::string_view block, long writeIndex) {
        // A negative index stands for a block the set does not write, which is copied byte for
        // byte.
        if (writeIndex < 0) {
            merged += block;
            return;
        }
        std::vector<size_t> lineStarts;
        for (size_t at = 0; at < block.size();) {
            lineStarts.push_back(at);
            // A line includes its line feed, and the last line of a block may have none.
            const size_t end = block.find('\n', at);
            at = end == std::string_view::npos ? block.size() : end + 1;
        }
        // bodyEnd moves back over the closing blank and comment lines. In a block of
        // "[Pattern000]", "Voltage000=5", an empty line and "; next", it ends up at the empty
        // line, and the last two lines are put back behind the updated keys.
        size_t bodyEnd = block.size();
        // Line 0 is the section line itself.
        for (size_t i = lineStarts.size(); i-- > 1;) {
            // bodyEnd is where the following line started, so this piece is exactly line i.
            if (!IsBlankOrCommentLine(block.substr(lineStarts[i], bodyEnd - lineStarts[i])))
                break;
            bodyEnd = lineStarts[i];
        }
        // Only this one block is parsed, so an update costs in proportion to the block and not to
        // the file.
        ProfileIni ini = ProfileIni::FromText(block.substr(0, bodyEnd));
        Apply(ini, writes[static_cast<size_t>(writeIndex)]);
        merged += ini.Text();
        merged += block.substr(bodyEnd);
    };
    size_t blockStart = 0;
    // Text before the first section line forms a block of its own, and the -1 makes it pass
    // through unchanged.
    long blockWrite = -1;
    std::string name;
    for (size_t at = 0; at < existing.size();) {
        size_t end = existing.find('\n', at);
        end = end == std::string_view::npos ? existing.size() : end + 1;
        if (SectionOfLine(existing.substr(at, end - at), at == 0, name)) {
            // The block that ends here must be written out before blockStart and blockWrite are
            // changed, as they still describe it.
            flush(existing.substr(blockStart, at - blockStart), blockWrite);
            blockStart = at;
            blockWrite = -1;
            auto found = byName.find(name);
            // Only the first block of a section takes the writes; the reader finds them first.
            if (found != byName.end() && !done[found->second]) {
                blockWrite = static_cast<long>(found->second);
                done[found->second] = true;
            }
        }
        at = end;
    }
    // The last block has no section line after it to trigger its output. With an empty existing
    // text this adds nothing.
    flush(existing.substr(blockStart), blockWrite);

    // Sections the file did not have go to its end, in the file's order.
    ProfileIni ini = ProfileIni::FromText(merged);
    for (size_t i = 0; i < writes.size(); ++i)
        if (!done[i])
            Apply(ini, writes[i]);
    // For a new file the loop above has written every section, General first.
    return ini.Text();
}

Result<void> SavePatternSet(const std::filesystem::path& path, const PatternSetData& set) {
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        return Failure{"Cannot save \"" + path.string() + "\": the folder \"" + folder.string() +
                       "\" does not exist; create it first"};
    std::string existing;
    if (std::filesystem::exists(path, ec)) {
        // Whatever is there is kept; a file that cannot be read cannot be kept, so it is left alone.
        const std::optional<ProfileIni> old = ProfileIni::Load(path);
        if (!old)
            return Failure{"Cannot read \"" + path.string() + "\" to update it"};
        existing = old->Text();
    }
    std::string error;
    if (!ProfileIni::FromText(PatternSetText(existing, set)).Save(path, &error))
        return Failure{std::move(error)};
    return {};
}

Result<void> SaveSinglePattern(const std::filesystem::path& path, const PatternInfo& pattern, int n) {
    PatternSetData single;
    single.PatternSetName = SingleSetName;
    single.VoltageCount = std::max(n, 0);
    single.Patterns.push_back(pattern);
    if (Result<void> saved = SavePatternSet(path, single); !saved)
        return Failure{"The pattern was not saved: " + saved.Error()};
    return {};
}

std::filesystem::path PatternFolderFor(PatternFileUse use, const std::filesystem::path& startDirectory) {
    switch (use) {
    case PatternFileUse::LoadSingle:
        return PatternFolder(startDirectory.parent_path(), "Patterns");
    case PatternFileUse::SaveSingle:
        return PatternFolder(startDirectory, "Patterns");
    case PatternFileUse::LoadSet:
    case PatternFileUse::SaveSet:
        break;
    }
    return PatternFolder(startDirectory, "patterns");
}

// Looks for the folder under the given spelling and then with the other first letter, which
// matters on file systems that tell upper from lower case. If neither exists, the path with the
// given spelling is returned, and the caller gets a folder that may not be there.
std::filesystem::path PatternFolder(const std::filesystem::path& base, const std::string& spelling) {
    std::error_code ec;
    if (std::filesystem::is_directory(base / spelling, ec))
        return base / spelling;
    const std::string other = spelling == "Patterns" ? "patterns" : "Patterns";
    if (std::filesystem::is_directory(base / other, ec))
        return base / other;
    return base / spelling;
}

Result<void> CheckInsidePatternFolder(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    const std::filesystem::path inside = std::filesystem::canonical(folder, ec);
    if (ec)
        return {};
    auto within = [&](const std::filesystem::path& path) {
        const std::filesystem::path parent = std::filesystem::weakly_canonical(path.parent_path(), ec);
        auto [end, at] = std::mismatch(inside.begin(), inside.end(), parent.begin(), parent.end());
        return !ec && end == inside.end();
    };
    auto outside = [&](const std::filesystem::path& target) {
        return Failure{"\"" + name + "\" in the pattern folder \"" + folder.string() +
                       "\" is a symbolic link to \"" + target.string() +
                       "\", outside that folder: a script reads and writes only the files of the folder"};
    };
    // Each link is followed by hand: a link to a file that does not exist yet would have a save
    // create that file wherever the link points.
    std::filesystem::path path = inside / name;
    for (int links = 0; links <= MaxSymbolicLinks; ++links) {
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            return {};
        const std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec)
            return Failure{"Cannot follow the link \"" + (folder / name).string() + "\": " + ec.message()};
        path = next.is_absolute() ? next : path.parent_path() / next;
        // A link to "." or ".." names a folder: it is judged as the folder itself.
        const std::filesystem::path last = path.filename();
        if (last.empty() || last == "." || last == "..")
            path = std::filesystem::weakly_canonical(path, ec) / "";
        if (!within(path) || path.filename().empty())
            return outside(std::filesystem::weakly_canonical(path, ec));
    }
    return Failure{"Cannot follow the link \"" + (folder / name).string() + "\": too many levels of links"};
}
