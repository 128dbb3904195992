// ProfileIni::ForEachKeyLine: the one-pass walk sees what the indexed reader reads.
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace {

// Runs each sample text through both ProfileIni::FromText and ProfileIni::ForEachKeyLine and
// requires the two to agree: the first value the walk reports for a section and key must be the
// one the indexed reader returns. Lower folds the names on both sides, because [A] and [ a ] in
// the second sample count as one section.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(ProfileKeyLinesTest, FirstOccurrencesAreWhatTheReaderReads) {
    const char* texts[] = {
        "key=before any section\n[A]\nx=1\ny = \" two \" \n;z=comment\nnot a key\n=no name\n",
        "\xEF\xBB\xBF[A]\r\nx=1\r\n[b]\r\nX=2\r\n[ a ]\r\nx=3\r\nw=4\r\n",
        "[A]\nx=1\n[A\nx=2\n[B]junk\n  x =  5  \n[C]\n\xEF\xBB\xBF[D]\nq=7",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const ProfileIni ini = ProfileIni::FromText(text);
        std::vector<std::string> lines;
        std::map<std::pair<std::string, std::string>, std::string> first;
        ProfileIni::ForEachKeyLine(
            text, [&](std::string_view section, std::string_view key, std::string_view value) {
                lines.push_back(std::string(section) + "/" + std::string(key) + "=" + std::string(value));
                // emplace does nothing when the pair is already present, so a repeated key keeps
                // its earliest value: in the second text A/x stays 1 and the later 3 is dropped.
                first.emplace(std::make_pair(Lower(std::string(section)), Lower(std::string(key))), value);
            });
        size_t keys = 0;
        for (const std::string& section : ini.Sections())
            for (const std::string& key : ini.Keys(section)) {
                ++keys;
                const auto found = first.find({Lower(section), Lower(key)});
                ASSERT_NE(found, first.end()) << section << "/" << key;
                // No sample contains \x01, so a key the reader fails to find cannot pass as a real
                // or an empty value.
                EXPECT_EQ(found->second, ini.ReadString(section, key, "\x01"));
            }
        // The loop shows that the walk saw each key of the reader; equal counts show that it
        // reported none the reader lacks.
        EXPECT_EQ(first.size(), keys);
    }
    std::vector<std::string> lines;
    ProfileIni::ForEachKeyLine(
        texts[1], [&](std::string_view section, std::string_view key, std::string_view value) {
            lines.push_back(std::string(section) + "/" + std::string(key) + "=" + std::string(value));
        });
    // Repeats are reported too, spelled as written but trimmed: [ a ] comes out as a, and its x=3
    // appears although A already has an x.
    EXPECT_EQ(lines, (std::vector<std::string>{"A/x=1", "b/X=2", "a/x=3", "a/w=4"}));
}

} // namespace
