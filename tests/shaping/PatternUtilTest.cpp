// PatternUtil: the editing operations on sets of 0 to 3 patterns, and the set's load and save.
#include "shaping/PatternUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Texts = std::vector<std::string>;

// A set of patterns named A, B, C ... with voltages {10p + 1, 10p + 2} (two voltages each).
PatternUtil SetOf(int patterns) {
    PatternUtil set;
    set.SetVoltageCount(2);
    for (int p = 0; p < patterns; ++p) {
        const int index = set.AddPattern();
        set.SetPatternName(index, std::string(1, static_cast<char>('A' + p)));
        set.SetVoltage(index, 0, 10 * p + 1);
        set.SetVoltage(index, 1, 10 * p + 2);
    }
    return set;
}

// The names in order, a new pattern as "-" when it holds only zeros.
std::string Names(const PatternUtil& set) {
    std::string names;
    for (const PatternInfo& pattern : set.AllPatterns()) {
        const bool zeros =
            std::all_of(pattern.Voltages.begin(), pattern.Voltages.end(), [](int v) { return v == 0; });
        names += pattern.Name == "No Pattern Name" && zeros ? "-" : pattern.Name;
    }
    return names;
}

TEST(PatternUtilTest, AddInsertDelete) {
    struct Case {
        int Patterns;
        char Operation; // 'a' add, 'i' insert, 'd' delete
        int Position;
        int Result;
        const char* After;
    } cases[] = {
        {0, 'a', 0, 0, "-"},
        {2, 'a', 0, 2, "AB-"},
        // Insert needs a pattern to insert before and a position that is not negative.
        {0, 'i', 0, 0, ""},
        {0, 'i', 5, 5, ""},
        {2, 'i', -1, -1, "AB"},
        {2, 'i', 0, 0, "-AB"},
        {2, 'i', 1, 1, "A-B"},
        // A position past the end inserts before the last pattern.
        {2, 'i', 9, 1, "A-B"},
        {3, 'd', 2, 1, "AB"},
        {3, 'd', 0, 0, "BC"},
        {1, 'd', 0, 0, ""},
        // Nothing to delete: the result is still a valid selection.
        {0, 'd', 0, 0, ""},
        {2, 'd', 7, 1, "AB"},
        {2, 'd', -3, 0, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Patterns << " patterns, " << c.Operation << " at " << c.Position);
        PatternUtil set = SetOf(c.Patterns);
        const int result = c.Operation == 'a'   ? set.AddPattern()
                           : c.Operation == 'i' ? set.InsertPattern(c.Position)
                                                : set.DeletePattern(c.Position);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(Names(set), c.After);
        for (const PatternInfo& pattern : set.AllPatterns())
            EXPECT_EQ(pattern.Voltages.size(), 2u);
    }
}

TEST(PatternUtilTest, NamesVoltagesAndCounts) {
    PatternUtil set = SetOf(2);
    EXPECT_EQ(set.GetPatternName(1), "B");
    EXPECT_EQ(set.GetPatternName(2), "Bad Pattern Number, 2");
    EXPECT_EQ(set.GetPatternName(-1), "Bad Pattern Number, -1");
    set.SetPatternName(5, "ignored");
    EXPECT_EQ(Names(set), "AB");

    // Negative volts and indices out of range change nothing; reads out of range give 0.
    set.SetVoltage(0, 0, -5);
    set.SetVoltage(0, 2, 50);
    set.SetVoltage(2, 0, 50);
    EXPECT_EQ(set.GetVoltage(0, 0), 1);
    EXPECT_EQ(set.GetVoltage(0, 2), 0);
    EXPECT_EQ(set.GetVoltage(-1, 0), 0);

    set.SetVoltageCount(-1);
    EXPECT_EQ(set.VoltageCount(), 2);
    set.SetVoltageCount(3);
    EXPECT_EQ(set.AllPatterns()[1].Voltages, (std::vector<int>{11, 12, 0}));
    set.SetVoltageCount(1);
    EXPECT_EQ(set.AllPatterns()[1].Voltages, (std::vector<int>{11}));
    EXPECT_EQ(set.GetVoltage(1, 1), 0);

    set.FileName = "f.pat";
    set.PatternSetName = "Kept";
    set.ClearPatterns();
    EXPECT_EQ(set.PatternCount(), 0);
    EXPECT_EQ(set.GetPatternName(0), "");
    EXPECT_EQ(set.VoltageCount(), 1);
    EXPECT_EQ(set.FileName, "f.pat");
    EXPECT_EQ(set.PatternSetName, "Kept");
}

TEST(PatternUtilTest, LoadAndSaveByPath) {
    char name[] = "/tmp/zolt-patterns-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(name);
    PatternUtil set = SetOf(3);
    set.PatternSetName = "Three";
    EXPECT_EQ(set.FileName, "NoPatternSetLoaded");

    EXPECT_TRUE(set.SaveSet(folder / "three.pat"));
    EXPECT_EQ(set.FileName, (folder / "three.pat").string());

    // A save that fails keeps the file name of the last good one.
    const Result<void> failed = set.SaveSet(folder / "no such folder" / "x.pat");
    EXPECT_FALSE(failed);
    EXPECT_EQ(set.FileName, (folder / "three.pat").string());
    EXPECT_EQ(failed.Error().rfind("The pattern set was not saved: ", 0), 0u);

    PatternUtil loaded;
    EXPECT_TRUE(loaded.LoadSet(folder / "three.pat"));
    EXPECT_EQ(Names(loaded), "ABC");
    EXPECT_EQ(loaded.GetVoltage(2, 1), 22);
    EXPECT_EQ(loaded.PatternSetName, "Three");
    EXPECT_EQ(loaded.FileName, (folder / "three.pat").string());

    // A file of another type: message, set as it was.
    std::ofstream(folder / "other.pat") << "[General]\nFileType=Voltage Set\n";
    EXPECT_EQ(loaded.LoadSet(folder / "other.pat").Error(),
              "File '" + (folder / "other.pat").string() + "' is not an actuator pattern set");
    EXPECT_EQ(Names(loaded), "ABC");
    EXPECT_EQ(loaded.FileName, (folder / "three.pat").string());
    std::filesystem::remove_all(folder);
}

} // namespace
