// PatternClass: versioned names, normalisation (also of patterns with no positive value), the name
// list and the files it does not load.
#include "devices/PatternClass.h"

#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Texts = std::vector<std::string>;

const std::filesystem::path Data = std::filesystem::path(ZOLT_TEST_DATA_DIR) / "patterns";

TEST(PatternClassTest, VersionTwoReadsPlainNumbersAndNormalisesEachPattern) {
    const PatternClass patterns(Data / "version_2.pat");
    ASSERT_TRUE(patterns.Loaded);
    EXPECT_EQ(patterns.FileName, (Data / "version_2.pat").string());
    EXPECT_EQ(patterns.PatternSetName, "Version two");
    // The name list ends with an extra "None", so it is one longer than RawValues: two patterns
    // give three names, and the index of "None" has no values behind it.
    EXPECT_EQ(patterns.PatternNames, (Texts{"Plain zero", "Pattern1", "None"}));
    EXPECT_EQ(patterns.RawValues, (std::vector<std::vector<double>>{{0, 5, 10}, {-4, -2, 0}}));
    EXPECT_EQ(patterns.PatternMaxima, (std::vector<double>{10, 0}));
    // Pattern 1 has no positive value, so no scale: its normalised values are 0.0.
    EXPECT_EQ(patterns.NormalizedValues, (std::vector<std::vector<double>>{{0, 0.5, 1}, {0, 0, 0}}));
    // GetValue answers from the normalised table, not the raw one: 5 / 10 is exactly 0.5, so an
    // exact compare holds.
    EXPECT_EQ(patterns.GetValue(0, 1), 0.5);
    EXPECT_EQ(patterns.GetValue(1, 0), 0.0);
}

TEST(PatternClassTest, VersionOneNamesDefaultToTheirSection) {
    const PatternClass patterns(Data / "no_names.pat");
    ASSERT_TRUE(patterns.Loaded);
    // A pattern without a name takes its section's name, numbered from 0 with three digits.
    EXPECT_EQ(patterns.PatternNames, (Texts{"Pattern000", "Pattern001", "None"}));
    EXPECT_EQ(patterns.PatternMaxima, (std::vector<double>{0, 0}));
    EXPECT_EQ(patterns.GetValue(1, 1), 0.0);

    const PatternClass three(Data / "three_patterns.pat");
    ASSERT_TRUE(three.Loaded);
    EXPECT_EQ(three.PatternNames, (Texts{"First", "Second", "Third", "None"}));
    // 30 / 31 has no exact binary form, so this compare allows a few units of rounding.
    EXPECT_DOUBLE_EQ(three.GetValue(2, 0), 30.0 / 31.0);
}

TEST(PatternClassTest, GetValueOutOfRangeIsZero) {
    const PatternClass patterns(Data / "three_patterns.pat");
    ASSERT_TRUE(patterns.Loaded);
    // The file holds three patterns of two voltages, so {3, 0} and {0, 2} are one past each end.
    // The first element spells out std::pair to give the bare braces after it a type.
    for (auto [p, v] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {INT_MIN, INT_MAX}})
        EXPECT_EQ(patterns.GetValue(p, v), 0.0) << p << "," << v;
}

// A wrong or absent file type, a PatternCount of 0 and a negative VoltageCount leave LoadError
// empty; a count above its limit fills it. ReadPatternSet differs: it reports a negative
// VoltageCount.
TEST(PatternClassTest, FilesItDoesNotLoad) {
    struct Case {
        const char* Text;
        std::string LoadError;
    } cases[] = {
        {"[General]\nFileType=actuator pattern set\nPatternCount=1\nVoltageCount=1\n", ""},
        {"[General]\nPatternCount=1\nVoltageCount=1\n", ""},
        {"[General]\nFileType=Actuator Pattern Set\nPatternCount=0\nVoltageCount=3\n", ""},
        {"[General]\nFileType=Actuator Pattern Set\nPatternCount=2\nVoltageCount=-1\n", ""},
        {"[General]\nFileType=Actuator Pattern Set\nPatternCount=2000000000\nVoltageCount=1000\n",
         "File 'f.pat' gives PatternCount 2000000000: a pattern set holds 0 to 100000 patterns"},
        {"[General]\nFileType=Actuator Pattern Set\nPatternCount=1\nVoltageCount=2000000000\n",
         "File 'f.pat' gives VoltageCount 2000000000: a pattern holds 0 to 10000 voltages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // The text comes from memory; "f.pat" is just the name that the messages quote.
        const PatternClass patterns(ProfileIni::FromText(c.Text), "f.pat");
        EXPECT_FALSE(patterns.Loaded);
        EXPECT_EQ(patterns.LoadError, c.LoadError);
        EXPECT_TRUE(patterns.PatternNames.empty());
        EXPECT_TRUE(patterns.NormalizedValues.empty());
        // GetValue must stay callable after a failed load, when there are no values to index.
        EXPECT_EQ(patterns.GetValue(0, 0), 0.0);
    }
}

} // namespace
