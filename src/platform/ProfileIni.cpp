// ProfileIni: parsing, lookup, in-place writing and atomic saving of INI profile files.
#include "platform/ProfileIni.h"

#include "platform/AtomicSave.h"

#include <algorithm>
#include <charconv>
#include <memory>

namespace {

// Keeps an INI file as a list of lines over its original text, so that a change touches one line
// and comments, order and unknown lines survive a save. Parse cuts the text into lines, and Index
// then builds a section map and a hash table of keys that the lookups share. Reads go through
// FindLine and convert the value found; writes replace or add a line and keep the index in step.
// Text joins the lines again for Save. ReadKeys and ForEachKeyLine apply the same line rules
// without building an index.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Drops one leading '+'. False when nothing is left or a second sign follows: a number has at
// most one sign, so "+-5" is not -5.
bool StripPlusSign(std::string_view& text) {
    if (text.empty() || text.front() != '+')
        return !text.empty();
    text.remove_prefix(1);
    return !text.empty() && text.front() != '+' && text.front() != '-';
}

// Space and the control characters from tab to carriage return, whatever the locale. A '\r' left
// at the end of a line is therefore trimmed like a blank.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Returns a view into the caller's text, not a copy; text of nothing but white space gives an
// empty view.
std::string_view Trim(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Folds ASCII letters only. Bytes of UTF-8 characters pass unchanged, so names with such letters
// must match exactly in them.
char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = LowerChar(c);
    return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (a == b) // the usual case: written as it is asked for
        return true;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

// FNV-1a over the lower-case section name, a separator and the lower-case key name.
uint64_t NameHash(std::string_view section, std::string_view key) {
    uint64_t hash = 14695981039346656037ull;
    // Folds case like EqualNoCase: names that compare equal must hash equally, or the table would
    // miss them.
    auto add = [&hash](char c) {
        hash ^= static_cast<unsigned char>(LowerChar(c));
        hash *= 1099511628211ull;
    };
    for (char c : section)
        add(c);
    // Keeps the two names apart: section "ab" with key "c" feeds other bytes than "a" with "bc".
    add('\n');
    for (char c : key)
        add(c);
    // Callers keep the low 32 bits, and fewer still for the slot, so the high bits are mixed down
    // into them.
    return hash ^ (hash >> 29);
}

// Needs at least two characters, so a lone quote stays as it is. The result is not trimmed again,
// which lets quotes protect blanks at either end of a value.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view trimmed) {
    // Expects trimmed text, since the bracket must be the first character.
    if (trimmed.empty() || trimmed.front() != '[')
        return std::nullopt;
    size_t close = trimmed.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // Whatever follows the bracket is ignored: "[ USB ] x" gives "USB".
    return Trim(trimmed.substr(1, close - 1));
}

// Only ';' starts a comment line. A line that starts with '#' is a key line if it has an '=', and
// a skipped line otherwise.
bool IsBlankOrComment(std::string_view trimmed) {
    return trimmed.empty() || trimmed.front() == ';';
}

// The key and value of a key line (trimmed line text with an '=' and a name before it).
struct KeyLine {
    std::string_view Key;
    std::string_view Value; // trimmed, one pair of quotes removed
};

// Splits at the first '=', so a value may hold more of them: "a = b=c" gives key "a" and value
// "b=c". Both parts are views into the line passed in.
std::optional<KeyLine> SplitKeyLine(std::string_view trimmed) {
    size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view key = Trim(trimmed.substr(0, equals));
    if (key.empty())
        return std::nullopt;
    return KeyLine{key, Unquote(Trim(trimmed.substr(equals + 1)))};
}

} // namespace

ProfileIni ProfileIni::FromText(std::string_view text) {
    ProfileIni ini;
    ini.Parse(std::string(text));
    return ini;
}

std::optional<ProfileIni> ProfileIni::Load(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                           FileError* error) {
    std::optional<std::string> text = RegularFile::ReadAll(path, maxBytes, error);
    if (!text)
        return std::nullopt;
    ProfileIni ini;
    ini.Parse(std::move(*text));
    return ini;
}

std::optional<std::vector<std::optional<std::string>>>
ProfileIni::ReadKeys(const std::filesystem::path& path, std::string_view section,
                     const std::vector<std::string_view>& keys, std::uintmax_t maxBytes, FileError* error) {
    // The outer optional is empty when the file cannot be opened or read; an inner one is empty
    // when that key is not in the section. Reading stops as soon as every key has a value.
    RegularFile file(path, maxBytes);
    auto failed = [&] {
        if (error)
            *error = file.Error();
        return std::nullopt;
    };
    if (!file.IsOpen())
        return failed();
    std::vector<std::optional<std::string>> values(keys.size());
    size_t missing = keys.size();
    section = Trim(section);
    bool inSection = false;
    // One line as Parse and Index see it; true once every key has a value.
    auto take = [&](std::string_view line) {
        const std::string_view trimmed = Trim(line);
        // Each header sets the flag anew, so keys in a later block of the same section are found
        // too.
        if (auto name = SectionName(trimmed)) {
            inSection = EqualNoCase(*name, section);
            return false;
        }
        if (!inSection || IsBlankOrComment(trimmed))
            return false;
        const auto keyLine = SplitKeyLine(trimmed);
        if (!keyLine)
            return false;
        // Goes on after a match because the caller may ask for one key twice; each entry needs its
        // own value for missing to reach 0. An entry already filled is kept, so the first
        // occurrence wins.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (!values[i] && EqualNoCase(keyLine->Key, Trim(keys[i]))) {
                // A copy is needed, because the line is a view into pending, which is cut and
                // refilled.
                values[i] = std::string(keyLine->Value);
                --missing;
            }
        }
        return missing == 0;
    };
    // Descriptions keep their [General] section at the top: one read usually holds what is asked.
    constexpr size_t BufferSize = 16 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
    std::string pending;     // text read but not yet taken: the start of a line
    size_t searched = 0;     // how much of pending is known to hold no line end
    bool bomChecked = false; // a byte-order mark counts only at the very start
    auto checkBom = [&] {
        if (std::string_view(pending).substr(0, ByteOrderMark.size()) == ByteOrderMark)
            pending.erase(0, ByteOrderMark.size());
        bomChecked = true;
    };
    while (missing > 0) {
        const long got = file.Read(buffer.get(), BufferSize);
        if (got < 0)
            return failed();
        // The last line may have no line end, so what is left in pending is taken as a line; an
        // empty rest changes nothing.
        if (got == 0) {
            if (!bomChecked)
                checkBom();
            take(pending);
            break;
        }
        pending.append(buffer.get(), static_cast<size_t>(got));
        if (!bomChecked) {
            // A read may return fewer bytes than the mark has, so the check waits for more or for
            // the end of the file.
            if (pending.size() < ByteOrderMark.size())
                continue;
            checkBom();
        }
        size_t start = 0;
        // The search skips what earlier rounds have scanned, so a line spread over many reads is
        // not searched from its start each time.
        for (size_t end; (end = pending.find('\n', std::max(start, searched))) != std::string::npos;
             start = end + 1) {
            searched = 0;
            if (take(std::string_view(pending).substr(start, end - start)))
                return values;
        }
        // Drops the lines taken and keeps the unfinished one. No line end was found in it, so the
        // next search starts behind it.
        pending.erase(0, start);
        searched = pending.size();
    }
    return values;
}

void ProfileIni::Parse(std::string&& text) {
    static constexpr std::string_view bom = ByteOrderMark;
    // Lines refer to this string by offset rather than by view, so they stay valid when the whole
    // object is moved.
    Source = std::move(text);
    size_t start = 0;
    if (std::string_view(Source).substr(0, bom.size()) == bom) {
        HasBom = true;
        start = bom.size();
    }
    size_t firstEnd = Source.find('\n', start);
    // The first line end decides the style that Text uses for the whole file. The comparison with
    // start keeps a file that begins with an empty line from looking at a character before its
    // text.
    CrLf = firstEnd != std::string::npos && firstEnd > start && Source[firstEnd - 1] == '\r';

    Lines.reserve(static_cast<size_t>(
                      std::count(Source.begin() + static_cast<std::ptrdiff_t>(start), Source.end(), '\n')) +
                  1);
    // A final line end adds no empty line: "a\nb\n" and "a\nb" both give two lines.
    while (start < Source.size()) {
        size_t end = Source.find('\n', start);
        if (end == std::string::npos)
            end = Source.size();
        size_t length = end - start;
        if (length > 0 && Source[end - 1] == '\r')
            --length;
        Lines.push_back(Line{start, length, -1, -1});
        start = end + 1;
    }
    Index();
}

// A line that was written takes its text from OwnedTexts, others from Source. The view lasts only
// as long as that text is left unchanged.
std::string_view ProfileIni::LineText(const Line& line) const {
    if (line.Owned >= 0)
        return OwnedTexts[static_cast<size_t>(line.Owned)];
    return std::string_view(Source).substr(line.Offset, line.Length);
}

// Keeps the table at most half full, so a probe always meets an empty slot and ends. Eight keys
// fit in 16 slots; the ninth makes it 32.
void ProfileIni::GrowKeys(size_t keys) {
    if (2 * keys <= KeySlots.size())
        return;
    // Sizes are powers of two, so that size - 1 works as the mask for the slot number.
    size_t size = 16;
    while (size < 2 * keys)
        size *= 2;
    if (size <= KeySlots.size())
        return;
    std::vector<KeySlot> old = std::move(KeySlots);
    KeySlots.assign(size, KeySlot{});
    const size_t mask = size - 1;
    // Slots move by their stored hash without reading any line. The entries are already distinct,
    // so the first free slot will do.
    for (const KeySlot& slot : old) {
        if (slot.LinePlusOne == 0)
            continue;
        size_t at = slot.Hash & mask;
        while (KeySlots[at].LinePlusOne != 0)
            at = (at + 1) & mask;
        KeySlots[at] = slot;
    }
}

// Adds a key line unless its section already has that key (the first occurrence wins).
void ProfileIni::AddKey(size_t lineIndex, std::string_view key, uint64_t hash) {
    // Must come before the mask is computed, as growing changes the table's size.
    GrowKeys(KeyCount + 1);
    const Line& line = Lines[lineIndex];
    const uint32_t shortHash = static_cast<uint32_t>(hash);
    const size_t mask = KeySlots.size() - 1;
    size_t at = shortHash & mask;
    for (; KeySlots[at].LinePlusOne != 0; at = (at + 1) & mask) {
        // The stored hash rules out most other keys before any line text is split and compared.
        if (KeySlots[at].Hash != shortHash)
            continue;
        // Only lines that split into key and value get a slot, so the result of SplitKeyLine can
        // be used unchecked below.
        const Line& other = Lines[KeySlots[at].LinePlusOne - 1];
        if (other.SectionIndex == line.SectionIndex &&
            EqualNoCase(SplitKeyLine(Trim(LineText(other)))->Key, key))
            return;
    }
    // The line number is stored plus one because 0 marks an empty slot.
    KeySlots[at] = KeySlot{shortHash, static_cast<uint32_t>(lineIndex + 1)};
    ++KeyCount;
}

// Rebuilds sections and keys from the lines alone, so it can be run again after lines have moved.
// Line texts are not touched.
void ProfileIni::Index() {
    SectionList.clear();
    SectionIndexByName.clear();
    KeySlots.clear();
    KeyCount = 0;
    // Sized by the keys found, not by the lines: a file of blank or junk lines costs no slots.
    int current = -1;     // section index of the lines being read, -1 before any section
    bool inFirst = false; // whether the current block is the first block of its section
    for (size_t i = 0; i < Lines.size(); ++i) {
        Line& line = Lines[i];
        line.SectionIndex = -1;
        std::string_view trimmed = Trim(LineText(line));
        if (auto name = SectionName(trimmed)) {
            std::string lower = Lower(*name);
            auto found = SectionIndexByName.find(lower);
            if (found == SectionIndexByName.end()) {
                current = static_cast<int>(SectionList.size());
                // LastLine starts at the header itself, so the first key of an empty section goes
                // right below it.
                SectionList.push_back({std::string(*name), i, i});
                SectionIndexByName.emplace(std::move(lower), current);
                inFirst = true;
            } else {
                // A repeated section: its keys join the first one, but new keys go to the first block.
                current = found->second;
                inFirst = false;
            }
            continue;
        }
        // Blank lines and comments do not move LastLine: a new key lands after the section's last
        // other line, ahead of the blank lines that separate it from the next section.
        if (current < 0 || IsBlankOrComment(trimmed))
            continue;
        if (inFirst)
            SectionList[static_cast<size_t>(current)].LastLine = i;
        auto keyLine = SplitKeyLine(trimmed);
        if (!keyLine)
            continue;
        // AddKey reads this index from the line, so it is set first. A duplicate keeps it too
        // although it gets no slot; Keys filters those out.
        line.SectionIndex = current;
        AddKey(i, keyLine->Key, NameHash(SectionList[static_cast<size_t>(current)].Name, keyLine->Key));
    }
}

int ProfileIni::FindSection(std::string_view section) const {
    auto found = SectionIndexByName.find(Lower(Trim(section)));
    return found == SectionIndexByName.end() ? -1 : found->second;
}

// Returns the zero-based line of the first occurrence, or -1. The value is a view into the line
// and is left untouched when nothing is found.
long ProfileIni::FindLine(std::string_view section, std::string_view key, std::string_view* value) const {
    // With no slots the mask would wrap round and index outside the table.
    if (KeySlots.empty())
        return -1;
    section = Trim(section);
    key = Trim(key);
    const uint32_t shortHash = static_cast<uint32_t>(NameHash(section, key));
    const size_t mask = KeySlots.size() - 1;
    for (size_t at = shortHash & mask; KeySlots[at].LinePlusOne != 0; at = (at + 1) & mask) {
        if (KeySlots[at].Hash != shortHash)
            continue;
        const size_t index = KeySlots[at].LinePlusOne - 1;
        const Line& line = Lines[index];
        const KeyLine keyLine = *SplitKeyLine(Trim(LineText(line)));
        // Equal hashes do not prove equal names, so both names are compared before the line is
        // accepted.
        if (EqualNoCase(keyLine.Key, key) &&
            EqualNoCase(SectionList[static_cast<size_t>(line.SectionIndex)].Name, section)) {
            if (value)
                *value = keyLine.Value;
            return static_cast<long>(index);
        }
    }
    return -1;
}

// Tells a missing key, which gives nothing, from a key with an empty value, which gives an empty
// view. The view lasts until the text of its line changes.
std::optional<std::string_view> ProfileIni::FindValue(std::string_view section, std::string_view key) const {
    std::string_view value;
    if (FindLine(section, key, &value) < 0)
        return std::nullopt;
    return value;
}

bool ProfileIni::HasSection(std::string_view section) const {
    return FindSection(section) >= 0;
}

bool ProfileIni::HasKey(std::string_view section, std::string_view key) const {
    return FindLine(section, key) >= 0;
}

// In order of first appearance and as the first header spells them; a repeated section is listed
// once.
std::vector<std::string> ProfileIni::Sections() const {
    std::vector<std::string> names;
    for (const Section& section : SectionList)
        names.push_back(section.Name);
    return names;
}

std::vector<std::string> ProfileIni::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    int index = FindSection(section);
    if (index < 0)
        return keys;
    const std::string& name = SectionList[static_cast<size_t>(index)].Name;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].SectionIndex != index)
            continue;
        std::string_view key = SplitKeyLine(Trim(LineText(Lines[i])))->Key;
        // Looking the key up again leaves out duplicates: only the line that a read would use
        // passes.
        if (FindLine(name, key) == static_cast<long>(i))
            keys.emplace_back(key);
    }
    return keys;
}

// Counts from 1 like an editor; 0 means there is no such section.
int ProfileIni::SectionLineNumber(std::string_view section) const {
    const int index = FindSection(section);
    return index < 0 ? 0 : static_cast<int>(SectionList[static_cast<size_t>(index)].HeaderLine) + 1;
}

// FindLine gives -1 for a missing key, which becomes 0 here.
int ProfileIni::KeyLineNumber(std::string_view section, std::string_view key) const {
    return static_cast<int>(FindLine(section, key) + 1);
}

// Lists, counted from 1, the lines that have no effect on any lookup: key lines ahead of the first
// section, and lines that are neither header, key, comment nor blank. LineTextAt accepts the same
// numbers.
std::vector<int> ProfileIni::SkippedLineNumbers() const {
    std::vector<int> numbers;
    bool inSection = false;
    for (size_t i = 0; i < Lines.size(); ++i) {
        const std::string_view trimmed = Trim(LineText(Lines[i]));
        if (SectionName(trimmed)) {
            inSection = true;
            continue;
        }
        if (IsBlankOrComment(trimmed))
            continue;
        if (!inSection || !SplitKeyLine(trimmed))
            numbers.push_back(static_cast<int>(i) + 1);
    }
    return numbers;
}

std::string_view ProfileIni::LineTextAt(int number) const {
    if (number < 1 || static_cast<size_t>(number) > Lines.size())
        return {};
    return LineText(Lines[static_cast<size_t>(number) - 1]);
}

// The default stands in only for a missing key; "Name=" gives an empty string.
std::string ProfileIni::ReadString(std::string_view section, std::string_view key,
                                   std::string_view def) const {
    auto value = FindValue(section, key);
    return std::string(value ? *value : def);
}

// The default applies both when the key is missing and when its value is no whole number in the
// range of int.
int ProfileIni::ReadInteger(std::string_view section, std::string_view key, int def) const {
    auto value = FindValue(section, key);
    if (!value)
        return def;
    return ParseInteger(*value).value_or(def);
}

double ProfileIni::ReadFloat(std::string_view section, std::string_view key, double def) const {
    auto value = FindValue(section, key);
    if (!value)
        return def;
    return ParseFloat(*value).value_or(def);
}

bool ProfileIni::ReadBool(std::string_view section, std::string_view key, bool def) const {
    auto value = FindValue(section, key);
    if (!value)
        return def;
    auto number = ParseInteger(*value);
    // Any number but 0 counts as true. Words are not understood, so "true" gives the default.
    return number ? *number != 0 : def;
}

// Visits key lines in file order with the spelling of the file. Unlike a lookup it reports
// duplicates as well, so the visitor decides which one counts. The views point into the caller's
// text.
void ProfileIni::ForEachKeyLine(std::string_view text,
                                const std::function<void(std::string_view section, std::string_view key,
                                                         std::string_view value)>& visit) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    // An optional, because "[]" is a section with an empty name and differs from having met no
    // section yet.
    std::optional<std::string_view> section; // none before the first section line
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view trimmed = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto name = SectionName(trimmed)) {
            section = *name;
            continue;
        }
        if (!section || IsBlankOrComment(trimmed))
            continue;
        if (auto keyLine = SplitKeyLine(trimmed))
            visit(*section, keyLine->Key, keyLine->Value);
    }
}

std::optional<int> ProfileIni::ParseInteger(std::string_view text) {
    text = Trim(text);
    if (!StripPlusSign(text))
        return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> ProfileIni::ParseFloat(std::string_view text) {
    text = Trim(text);
    if (!StripPlusSign(text))
        return std::nullopt;
    // Only plain decimal notation: no "inf", "nan" or hexadecimal forms.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    double value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string ProfileIni::FormatFloat(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}

void ProfileIni::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // Finds the same line as a read does, so with duplicates the first one is changed and the new
    // value is what later reads return.
    long found = FindLine(section, key);
    if (found >= 0) {
        Line& line = Lines[static_cast<size_t>(found)];
        // Keeps the key as the file spells it, but not the blanks around it: " Port = 1" written
        // with 2 becomes "Port=2". The text is complete before the old one is replaced, so value
        // may be a view into this very line.
        std::string text(SplitKeyLine(Trim(LineText(line)))->Key);
        text += '=';
        text += value;
        // A line written before reuses its entry, so repeated writes do not make OwnedTexts grow.
        // Neither key nor line number changes, so the index still holds.
        if (line.Owned >= 0) {
            OwnedTexts[static_cast<size_t>(line.Owned)] = std::move(text);
        } else {
            line.Owned = static_cast<int>(OwnedTexts.size());
            OwnedTexts.push_back(std::move(text));
        }
        return;
    }
    std::string text = std::string(key) + "=" + std::string(value);
    auto ownedLine = [this](std::string lineText, int sectionIndex) {
        // The entry's number is the size before the push below, so the two must stay in this
        // order.
        Line line{0, 0, static_cast<int>(OwnedTexts.size()), sectionIndex};
        OwnedTexts.push_back(std::move(lineText));
        return line;
    };
    int index = FindSection(section);
    if (index < 0) {
        // A new section at the end, after a blank line when the file has content.
        if (!Lines.empty() && !Trim(LineText(Lines.back())).empty())
            Lines.push_back(ownedLine("", -1));
        Lines.push_back(ownedLine("[" + std::string(section) + "]", -1));
        // Taken before the push, when the size is the number the new section will get.
        index = static_cast<int>(SectionList.size());
        SectionList.push_back({std::string(section), Lines.size() - 1, Lines.size() - 1});
        SectionIndexByName.emplace(Lower(section), index);
    }
    // Behind the last line of the section's first block, even if the section is repeated further
    // down.
    size_t at = SectionList[static_cast<size_t>(index)].LastLine + 1;
    if (at == Lines.size()) {
        // Appending at the end moves no other line: no need to rebuild the index.
        Lines.push_back(ownedLine(std::move(text), index));
        SectionList[static_cast<size_t>(index)].LastLine = at;
        // Comes after the line is in place, since AddKey reads the section from Lines.
        AddKey(at, key, NameHash(SectionList[static_cast<size_t>(index)].Name, key));
        return;
    }
    // The lines behind move down by one, so the line numbers held in slots and sections no longer
    // fit and the index is rebuilt. With [A], x=1, a blank line and [B], a new key of A becomes
    // the third line and [B] the fifth.
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at), ownedLine(std::move(text), index));
    Index();
}

void ProfileIni::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void ProfileIni::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatFloat(value));
}

// Writes the digits that ReadBool reads back.
void ProfileIni::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Ends every line in the style of the first, the last one included, and puts back the byte-order
// mark that Parse left out of the lines.
std::string ProfileIni::Text() const {
    std::string text;
    if (HasBom)
        text = "\xEF\xBB\xBF";
    const char* end = CrLf ? "\r\n" : "\n";
    for (const Line& line : Lines) {
        text += LineText(line);
        text += end;
    }
    return text;
}

bool ProfileIni::Save(const std::filesystem::path& path, std::string* error) const {
    return SaveAtomically(path, Text(), error);
}
