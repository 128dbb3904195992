// ProfileIni: parsing, lookup, in-place writing and atomic saving of INI profile files.
#include "platform/ProfileIni.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
    size_t first = 0, last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

void AppendLower(std::string& out, std::string_view text) {
    const size_t at = out.size();
    out.resize(at + text.size());
    char* to = out.data() + at;
    for (char c : text)
        *to++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string KeyName(std::string_view section, std::string_view key) {
    std::string name;
    name.reserve(section.size() + key.size() + 1);
    AppendLower(name, Trim(section));
    name += '\n';
    AppendLower(name, Trim(key));
    return name;
}

// The index name of a key, built in a buffer each thread reuses: lookups are the hot path of
// every loader and should not allocate.
const std::string& LookupName(std::string_view section, std::string_view key) {
    thread_local std::string name;
    name.clear();
    AppendLower(name, Trim(section));
    name += '\n';
    AppendLower(name, Trim(key));
    return name;
}

std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The section name of a "[name]" line, or nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view trimmed) {
    if (trimmed.empty() || trimmed.front() != '[')
        return std::nullopt;
    size_t close = trimmed.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(trimmed.substr(1, close - 1));
}

bool IsBlankOrComment(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == ';'; }

} // namespace

ProfileIni ProfileIni::FromText(std::string_view text) {
    ProfileIni ini;
    ini.Parse(text);
    return ini;
}

std::optional<ProfileIni> ProfileIni::Load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One read of the whole file; the size is only a hint, the loop takes what is really there.
    std::string text;
    text.resize(static_cast<size_t>(std::filesystem::file_size(path, ec)) + 1);
    if (ec)
        text.resize(4096);
    size_t used = 0;
    while (in) {
        if (used == text.size())
            text.resize(text.size() * 2);
        in.read(text.data() + used, static_cast<std::streamsize>(text.size() - used));
        used += static_cast<size_t>(in.gcount());
    }
    if (in.bad())
        return std::nullopt;
    text.resize(used);
    return FromText(text);
}

void ProfileIni::Parse(std::string_view text) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(0, bom.size()) == bom) {
        HasBom = true;
        text.remove_prefix(bom.size());
    }
    size_t firstEnd = text.find('\n');
    CrLf = firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';

    Lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        Lines.emplace_back(Line{std::string(line), -1});
        start = end + 1;
    }
    Index();
}

void ProfileIni::Index() {
    SectionList.clear();
    SectionIndexByName.clear();
    KeyIndex.clear();
    KeyIndex.reserve(Lines.size());
    int current = -1;      // section index of the lines being read, -1 before any section
    bool inFirst = false;  // whether the current block is the first block of its section
    std::string prefix;    // the lower-case name of the current section and '\n'
    for (size_t i = 0; i < Lines.size(); ++i) {
        Line& line = Lines[i];
        line.SectionIndex = -1;
        std::string_view trimmed = Trim(line.Text);
        if (auto name = SectionName(trimmed)) {
            std::string lower = Lower(*name);
            auto found = SectionIndexByName.find(lower);
            prefix = lower + '\n';
            if (found == SectionIndexByName.end()) {
                current = static_cast<int>(SectionList.size());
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
        if (current < 0 || IsBlankOrComment(trimmed))
            continue;
        if (inFirst)
            SectionList[current].LastLine = i;
        size_t equals = trimmed.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = Trim(trimmed.substr(0, equals));
        if (key.empty())
            continue;
        line.SectionIndex = current;
        std::string name;
        name.reserve(prefix.size() + key.size());
        name = prefix;
        AppendLower(name, key);
        KeyIndex.try_emplace(std::move(name), KeyEntry{i, Unquote(Trim(trimmed.substr(equals + 1)))});
    }
}

int ProfileIni::FindSection(std::string_view section) const {
    auto found = SectionIndexByName.find(Lower(Trim(section)));
    return found == SectionIndexByName.end() ? -1 : found->second;
}

const std::string* ProfileIni::FindValue(std::string_view section, std::string_view key) const {
    auto found = KeyIndex.find(LookupName(section, key));
    return found == KeyIndex.end() ? nullptr : &found->second.Value;
}

bool ProfileIni::HasSection(std::string_view section) const { return FindSection(section) >= 0; }

bool ProfileIni::HasKey(std::string_view section, std::string_view key) const {
    return FindValue(section, key) != nullptr;
}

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
    std::string prefix = Lower(SectionList[index].Name) + '\n';
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (Lines[i].SectionIndex != index)
            continue;
        std::string_view trimmed = Trim(Lines[i].Text);
        std::string_view key = Trim(trimmed.substr(0, trimmed.find('=')));
        auto found = KeyIndex.find(prefix + Lower(key));
        if (found != KeyIndex.end() && found->second.LineIndex == i)
            keys.emplace_back(key);
    }
    return keys;
}

std::string ProfileIni::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    const std::string* value = FindValue(section, key);
    return value ? *value : std::string(def);
}

int ProfileIni::ReadInteger(std::string_view section, std::string_view key, int def) const {
    const std::string* value = FindValue(section, key);
    if (!value)
        return def;
    return ParseInteger(*value).value_or(def);
}

double ProfileIni::ReadFloat(std::string_view section, std::string_view key, double def) const {
    const std::string* value = FindValue(section, key);
    if (!value)
        return def;
    return ParseFloat(*value).value_or(def);
}

bool ProfileIni::ReadBool(std::string_view section, std::string_view key, bool def) const {
    const std::string* value = FindValue(section, key);
    if (!value)
        return def;
    auto number = ParseInteger(*value);
    return number ? *number != 0 : def;
}

std::optional<int> ProfileIni::ParseInteger(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> ProfileIni::ParseFloat(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // Only plain decimal notation: no "inf", "nan" or hexadecimal forms.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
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
    std::string name = KeyName(section, key);
    auto found = KeyIndex.find(name);
    if (found != KeyIndex.end()) {
        Line& line = Lines[found->second.LineIndex];
        std::string_view trimmed = Trim(line.Text);
        std::string keyText(Trim(trimmed.substr(0, trimmed.find('='))));
        line.Text = keyText + "=" + std::string(value);
        found->second.Value = Unquote(Trim(value));
        return;
    }
    std::string text = std::string(key) + "=" + std::string(value);
    int index = FindSection(section);
    if (index < 0) {
        // A new section at the end, after a blank line when the file has content.
        if (!Lines.empty() && !Trim(Lines.back().Text).empty())
            Lines.push_back({"", -1});
        Lines.push_back({"[" + std::string(section) + "]", -1});
        index = static_cast<int>(SectionList.size());
        SectionList.push_back({std::string(section), Lines.size() - 1, Lines.size() - 1});
        SectionIndexByName.emplace(Lower(section), index);
    }
    size_t at = SectionList[index].LastLine + 1;
    if (at == Lines.size()) {
        // Appending at the end moves no other line: no need to rebuild the index.
        Lines.push_back({text, index});
        SectionList[index].LastLine = at;
        KeyIndex.emplace(std::move(name), KeyEntry{at, Unquote(Trim(value))});
        return;
    }
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at), Line{text, index});
    Index();
}

void ProfileIni::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void ProfileIni::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FormatFloat(value));
}

void ProfileIni::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

std::string ProfileIni::Text() const {
    std::string text;
    if (HasBom)
        text = "\xEF\xBB\xBF";
    const char* end = CrLf ? "\r\n" : "\n";
    for (const Line& line : Lines) {
        text += line.Text;
        text += end;
    }
    return text;
}

bool ProfileIni::Save(const std::filesystem::path& path, std::string* error) const {
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what + " \"" + path.string() + "\": " + std::strerror(errno);
        return false;
    };
    std::string tempName = path.string() + ".XXXXXX";
    std::vector<char> buffer(tempName.begin(), tempName.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        return fail("Cannot create a temporary file for");
    std::string temp(buffer.data());
    std::string text = Text();
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            return fail("Cannot write");
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    // Keep the permissions of the file being replaced; a new file gets the usual 0644 less umask.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("Cannot write");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("Cannot replace");
    }
    return true;
}
