// fuzz_profile_ini: parses any text, reads every key every way, writes keys and reads the text back.
#include "platform/ProfileIni.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace {

volatile long long Sink;
long long Total; // summed here, stored into Sink once per input

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::string_view Trimmed(std::string_view text) {
    const char* spaces = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Every section and key by every reader; also gives the values for comparing two parses. The keys
// are found line by line in the text, each "name = value" line asked for under the "[section]"
// line above it, so the cost grows with the text: asking Keys() of every section would walk every
// line once per section, which held this program to 29 executions per second on large inputs.
std::map<std::pair<std::string, std::string>, std::string> ReadAll(const ProfileIni& ini) {
    const std::vector<std::string> sections = ini.Sections();
    for (const std::string& section : sections)
        Check(ini.HasSection(section));
    // Keys() of a few sections only: each call walks every line.
    for (size_t i = 0; i < std::min<size_t>(sections.size(), 4); ++i)
        for (const std::string& key : ini.Keys(sections[i]))
            Check(ini.HasKey(sections[i], key));

    std::map<std::pair<std::string, std::string>, std::string> values;
    const std::string text = ini.Text();
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    std::optional<std::string_view> section;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = Trimmed(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t close = line.find(']');
        if (!line.empty() && line.front() == '[' && close != std::string_view::npos) {
            section = Trimmed(line.substr(1, close - 1));
            continue;
        }
        const size_t equals = line.find('=');
        if (!section || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        if (key.empty() || !ini.HasKey(*section, key))
            continue;
        std::string value = ini.ReadString(*section, key, "");
        Total += ini.ReadInteger(*section, key, 7);
        Total += static_cast<long long>(ini.ReadFloat(*section, key, 0.5) != 0.0);
        Total += ini.ReadBool(*section, key, true);
        // Names match without regard to case: the first spelling stands for all.
        values.emplace(std::make_pair(Lower(*section), Lower(key)), std::move(value));
    }
    return values;
}

// A name that a writer can put on a line and read back as the same name.
std::string Name(FuzzedDataProvider& data) {
    static constexpr char letters[] = "abcAB_ 9.";
    std::string name = "n";
    size_t length = data.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t i = 0; i < length; ++i)
        name += letters[data.ConsumeIntegralInRange<size_t>(0, sizeof letters - 2)];
    return name;
}

// The value a reader gives for what a writer wrote: trimmed, one pair of outer quotes removed.
std::string AsRead(std::string value) {
    const char* spaces = " \t\r\n\f\v";
    size_t first = value.find_first_not_of(spaces);
    if (first == std::string::npos)
        return "";
    value = value.substr(first, value.find_last_not_of(spaces) - first + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::string text = data.ConsumeRandomLengthString(size);
    ProfileIni ini = ProfileIni::FromText(text);
    const auto values = ReadAll(ini);

    // Text() gives back what was read.
    Check(ReadAll(ProfileIni::FromText(ini.Text())) == values);
    for (const auto& [name, value] : values)
        Total += ProfileIni::ParseInteger(value).value_or(0) +
                 static_cast<long long>(ProfileIni::ParseFloat(value).has_value());

    // Writes: existing or new names, values of any bytes but line ends.
    std::vector<std::tuple<std::string, std::string, std::string>> written;
    const int writes = data.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < writes && data.remaining_bytes() > 0; ++i) {
        std::string section, key;
        auto it = values.begin();
        if (!values.empty() && data.ConsumeBool())
            std::advance(it, data.ConsumeIntegralInRange<size_t>(0, values.size() - 1));
        else
            it = values.end();
        // A key line that starts with '[' turns into a section line as soon as its value holds a
        // ']': the profile format has no way to say otherwise, so such keys are not rewritten.
        if (it != values.end() && it->first.second.front() != '[') {
            section = it->first.first;
            key = it->first.second;
        } else {
            section = Name(data);
            key = Name(data);
        }
        std::string value = data.ConsumeRandomLengthString(32);
        std::erase_if(value, [](char c) { return c == '\n' || c == '\r'; });
        switch (data.ConsumeIntegralInRange(0, 3)) {
        case 0:
            ini.WriteString(section, key, value);
            break;
        case 1:
            value = std::to_string(data.ConsumeIntegral<int>());
            ini.WriteInteger(section, key, std::stoi(value));
            break;
        case 2: {
            double number = data.ConsumeFloatingPoint<double>();
            ini.WriteFloat(section, key, number);
            value = ProfileIni::FormatFloat(number);
            if (std::isfinite(number))
                Check(ProfileIni::ParseFloat(value) == number);
            break;
        }
        default: {
            bool flag = data.ConsumeBool();
            ini.WriteBool(section, key, flag);
            value = flag ? "1" : "0";
            Check(ini.ReadBool(section, key, !flag) == flag);
        }
        }
        Check(ini.ReadString(section, key, "\x01") == AsRead(value));
        written.emplace_back(section, key, AsRead(value));
    }
    // The written text reads back as the object that wrote it.
    const auto after = ReadAll(ini);
    Check(ReadAll(ProfileIni::FromText(ini.Text())) == after);
    // The last write of each name wins.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        const std::string& section = std::get<0>(*it);
        const std::string& key = std::get<1>(*it);
        bool later = std::any_of(written.rbegin(), it, [&](const auto& w) {
            return ProfileIni::FromText("[" + std::get<0>(w) + "]\n" + std::get<1>(w) + "=1\n")
                .HasKey(section, key);
        });
        if (!later)
            Check(ini.ReadString(section, key, "\x01") == std::get<2>(*it));
    }
    Sink = Total;
    return 0;
}
