// Pattern files: single patterns from .pat and .vlt files, whole sets, the writer's key order and
// merge, refused counts, failed saves, and how the dialogs are set up.
#include "devices/PatternFiles.h"

#include "DeviceTestFolder.h"
#include "RecordedNotices.h"
#include "ScriptedFileDialog.h"
#include "devices/PatternInfo.h"
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <utility>

namespace {

using Texts = std::vector<std::string>;
using Volts = std::vector<int>;

const std::filesystem::path Data = std::filesystem::path(ZOLT_TEST_DATA_DIR) / "patterns";

std::string Fixture(const char* name) {
    return (Data / name).string();
}

// Holds the size of files this process writes to a limit while it lives (root too).
class FileSizeLimit {
public:
    // The old limit is read first, because the destructor puts it back and the new limit is built
    // from it.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &Saved);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG instead, and the code under test can report
        // it. This has to come before the limit is lowered.
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = Saved;
        // Only the soft limit changes. The hard limit stays as it was, since a process without
        // privileges could not raise it again afterwards.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse order: the limit goes back first, so that there is no moment with the low
    // limit in force and the signal no longer ignored.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &Saved);
        std::signal(SIGXFSZ, OldHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while another limit
    // is meant to hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit Saved{};
    void (*OldHandler)(int) = SIG_DFL;
};

// Binary mode keeps line ends as they are on disk, so a compare with the result is byte for byte.
// A file that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The voltage count is stored as given and is not checked against the lengths of the voltage
// lists, so callers keep the two in step.
PatternSetData MakeSet(const std::string& name, int voltages,
                       std::vector<std::pair<std::string, Volts>> patterns) {
    PatternSetData set;
    set.PatternSetName = name;
    set.VoltageCount = voltages;
    for (auto& [patternName, volts] : patterns)
        set.Patterns.push_back({patternName, volts});
    return set;
}

void ExpectSameSet(const PatternSetData& a, const PatternSetData& b) {
    EXPECT_EQ(a.PatternSetName, b.PatternSetName);
    EXPECT_EQ(a.VoltageCount, b.VoltageCount);
    // ASSERT leaves only this helper, not the calling test. It is needed here because the loop
    // indexes both lists by the size of the first.
    ASSERT_EQ(a.Patterns.size(), b.Patterns.size());
    for (size_t p = 0; p < a.Patterns.size(); ++p) {
        EXPECT_EQ(a.Patterns[p].Name, b.Patterns[p].Name) << p;
        EXPECT_EQ(a.Patterns[p].Voltages, b.Patterns[p].Voltages) << p;
    }
}

// The result has exactly N voltages, whatever the file holds. three_patterns.pat has two voltages
// per pattern, so N = 3 gives {10, 11, 0} with a zero filled in, and N = 1 gives {10}.
TEST(PatternFilesTest, SinglePatternFromEitherLayout) {
    struct Case {
        const char* File;
        int N;
        const char* Name;
        Volts Voltages;
    } cases[] = {
        // The fraction is cut toward zero; V3 lies beyond the file's VoltageCount.
        {"three_volts.vlt", 5, "Tilt", {12, -3, 40, 0, 0}},
        // Without "General" the count is the caller's: every V%d up to n is read.
        {"no_general.vlt", 4, "No count", {1, 2, 3, 4}},
        // Only the first pattern of a set is taken.
        {"three_patterns.pat", 3, "First", {10, 11, 0}},
        {"three_patterns.pat", 1, "First", {10}},
        // The file type must match in case: this one is read as a voltage set.
        {"lower_case_type.pat", 3, "Lower", {7, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        PatternInfo pattern;
        std::string error;
        ASSERT_TRUE(ReadSinglePattern(std::filesystem::path(Fixture(c.File)), c.N, pattern, error)) << error;
        EXPECT_EQ(pattern.Name, c.Name);
        EXPECT_EQ(pattern.Voltages, c.Voltages);
    }
}

// Voltages are read as floating point and then made int, and a plain cast of 1e30 to int is
// undefined. Out-of-range values stop at INT_MAX or INT_MIN, while 2147483647.9 loses its fraction
// and lands on INT_MAX. The text has no "General" section, so the count of 3 is the caller's.
TEST(PatternFilesTest, VoltageSetValuesBeyondThirtyTwoBitsSaturate) {
    const ProfileIni ini = ProfileIni::FromText("[User]\nV0=1e30\nV1=-1e30\nV2=2147483647.9\n");
    PatternInfo pattern;
    std::string error;
    ASSERT_TRUE(ReadSinglePattern(ini, "big.vlt", 3, pattern, error));
    EXPECT_EQ(pattern.Voltages, (Volts{INT_MAX, INT_MIN, INT_MAX}));
}

TEST(PatternFilesTest, WholeSetAndTheFilesItRefuses) {
    PatternSetData set;
    std::string error;
    ASSERT_TRUE(ReadPatternSet(std::filesystem::path(Fixture("three_patterns.pat")), set, error)) << error;
    ExpectSameSet(set, MakeSet("Three", 2, {{"First", {10, 11}}, {"Second", {20, 21}}, {"Third", {30, 31}}}));

    // A missing file gets the same message as a file of another type. In too_many_values.pat each
    // count is within its own limit, but 5000 * 5000 = 25000000 voltages exceeds the limit of
    // 10000000 for the whole set.
    struct Refused {
        const char* File;
        std::string Message; // after "File '<path>' "
    } refused[] = {
        {"lower_case_type.pat", "is not an actuator pattern set"},
        {"three_volts.vlt", "is not an actuator pattern set"},
        {"missing.pat", "is not an actuator pattern set"},
        {"huge_pattern_count.pat", "gives PatternCount 2000000000: a pattern set holds 0 to 100000 patterns"},
        {"negative_voltage_count.pat", "gives VoltageCount -5: a pattern holds 0 to 10000 voltages"},
        {"too_many_values.pat",
         "gives 5000 patterns of 5000 voltages: a pattern set holds at most 10000000 voltages"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.File);
        // Filled with recognisable content beforehand, so that a refused read which had already
        // stored a name, a count or some patterns would show up.
        PatternSetData untouched = MakeSet("Kept", 1, {{"Only", {1}}});
        ASSERT_FALSE(ReadPatternSet(std::filesystem::path(Fixture(r.File)), untouched, error));
        EXPECT_EQ(error, "File '" + Fixture(r.File) + "' " + r.Message);
        ExpectSameSet(untouched, MakeSet("Kept", 1, {{"Only", {1}}}));
    }
}

// The counts in the file are checked even though the caller wants just two voltages: a file with
// an impossible count is refused, not read as far as needed.
TEST(PatternFilesTest, SinglePatternReadersRefuseCountsNoFileHas) {
    struct Case {
        const char* File;
        std::string Message;
    } cases[] = {
        {"huge_pattern_count.pat", "gives PatternCount 2000000000: a pattern set holds 0 to 100000 patterns"},
        {"negative_voltage_count.pat", "gives VoltageCount -5: a pattern holds 0 to 10000 voltages"},
        {"huge_voltage_count.vlt", "gives VoltageCount 2000000000: a pattern holds 0 to 10000 voltages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        PatternInfo pattern{"Kept", {5, 6}};
        std::string error;
        EXPECT_FALSE(ReadSinglePattern(std::filesystem::path(Fixture(c.File)), 2, pattern, error));
        EXPECT_EQ(error, "File '" + Fixture(c.File) + "' " + c.Message);
        EXPECT_EQ(pattern.Name, "Kept");
        EXPECT_EQ(pattern.Voltages, (Volts{5, 6}));
    }
    PatternInfo pattern;
    std::string error;
    // Unlike ReadPatternSet, the single pattern reader tells a file that cannot be read apart from
    // one with the wrong content.
    EXPECT_FALSE(ReadSinglePattern(std::filesystem::path(Fixture("missing.vlt")), 2, pattern, error));
    EXPECT_EQ(error, "Cannot read file '" + Fixture("missing.vlt") + "'");
}

TEST(PatternFilesTest, SavedSinglePatternListsItsKeysInFileOrder) {
    DeviceTestFolder folder;
    ScriptedFileDialog dialog;
    dialog.Choose((folder.Path / "single.pat").string());
    RecordedNotices notices;
    // Three voltages are given but the save is asked for two, so 99 must not reach the file and
    // VoltageCount must be 2.
    const PatternInfo pattern{"Bump", {120, 7, 99}};
    EXPECT_EQ(SaveSinglePattern(dialog, pattern, 2, folder.Path, notices), PatternFileResult::Done);
    EXPECT_EQ(notices.Texts(), Texts{});

    const ProfileIni ini = *ProfileIni::Load(folder.Path / "single.pat");
    EXPECT_EQ(ini.Sections(), (Texts{"General", "Pattern000"}));
    // Key order is part of the format the writer keeps for a new file: the type and set name come
    // before the counts, and each pattern's name before its voltages.
    EXPECT_EQ(ini.Keys("General"), (Texts{"FileType", "PatternSetName", "PatternCount", "VoltageCount"}));
    EXPECT_EQ(ini.Keys("Pattern000"), (Texts{"PatternName", "Voltage000", "Voltage001"}));
    EXPECT_EQ(ReadText(folder.Path / "single.pat"), "[General]\nFileType=Actuator Pattern Set\n"
                                                    "PatternSetName=No Set Name\nPatternCount=1\n"
                                                    "VoltageCount=2\n\n[Pattern000]\nPatternName=Bump\n"
                                                    "Voltage000=120\nVoltage001=7\n");
}

// Every small set goes to the same set.pat, so each save after the first updates an existing file.
// The fourth set has one pattern where the third had two: reading back must follow the new
// PatternCount and not pick up what an earlier save left.
TEST(PatternFilesTest, SetsRoundTrip) {
    DeviceTestFolder folder;
    const PatternSetData sets[] = {
        MakeSet("Empty", 0, {}),
        MakeSet("Counts only", 4, {}),
        MakeSet("Names with = and ; inside", 3, {{"a=b", {1, 2, 3}}, {"; not a comment", {0, 0, 300}}}),
        MakeSet("Negative stored", 2, {{"Low", {-5, 2147483647}}}),
    };
    for (const PatternSetData& set : sets) {
        SCOPED_TRACE(set.PatternSetName);
        std::string error;
        ASSERT_TRUE(SavePatternSet(folder.Path / "set.pat", set, error)) << error;
        PatternSetData read;
        ASSERT_TRUE(ReadPatternSet(folder.Path / "set.pat", read, error)) << error;
        ExpectSameSet(read, set);
    }

    // From 1000 on, section and key numbers simply have more digits.
    PatternSetData manyPatterns = MakeSet("Many patterns", 1, {});
    // The bound is inclusive: 1001 patterns, numbered 0 to 1000, so that the last section is
    // Pattern1000. Each voltage equals its pattern's number, which shows any mix-up of sections.
    for (int p = 0; p <= 1000; ++p)
        manyPatterns.Patterns.push_back({"P" + std::to_string(p), {p}});
    const PatternSetData manyVoltages = MakeSet("Many voltages", 1001, {{"Ramp", Volts(1001, 7)}});
    // The order matters: manyVoltages is saved last, and the checks after the loop look for its
    // values in Pattern000 and for a section left by manyPatterns. std::as_const gives both
    // pointers the same type, which the braced list needs.
    for (const PatternSetData* set : {&std::as_const(manyPatterns), &manyVoltages}) {
        std::string error;
        ASSERT_TRUE(SavePatternSet(folder.Path / "large.pat", *set, error)) << error;
        PatternSetData read;
        ASSERT_TRUE(ReadPatternSet(folder.Path / "large.pat", read, error)) << error;
        ExpectSameSet(read, *set);
    }
    const ProfileIni ini = *ProfileIni::Load(folder.Path / "large.pat");
    // The last of the 1001 voltages has index 1000 and so a key of four digits; the default of -1
    // would show that the key is absent.
    EXPECT_EQ(ini.ReadInteger("Pattern000", "Voltage1000", -1), 7);
    // The file held the 1001 patterns before: saving one pattern keeps the other sections.
    EXPECT_EQ(ini.ReadInteger("Pattern1000", "Voltage000", -1), 1000);
}

TEST(PatternFilesTest, SaveKeepsWhatTheWriterDoesNotName) {
    DeviceTestFolder folder;
    // A set of two patterns of three voltages, with notes of its own, saved over by a set of one
    // pattern of four voltages.
    folder.Write("old.pat",
                 "; written by hand\n[General]\nFileType=Actuator Pattern Set\nAuthor=Lab 3\n"
                 "PatternCount=2\nVoltageCount=3\n\n[pattern000]\nPatternName=Old\nVoltage000=1\n"
                 "Voltage001=2\nVoltage002=3\n; end of pattern 0\n\n[Pattern001]\nPatternName=Old 2\n"
                 "Voltage000=4\n\n[Notes]\nLine=keep me\n");
    std::string error;
    // The save matches sections without regard to case: [pattern000] is updated in place and keeps
    // its spelling. Keys already there keep their position, and new ones, PatternSetName and
    // Voltage003, go after the last key of their section, ahead of the closing comment or blank
    // line.
    ASSERT_TRUE(SavePatternSet(folder.Path / "old.pat", MakeSet("New", 4, {{"New", {9, 8, 7, 6}}}), error))
        << error;
    EXPECT_EQ(ReadText(folder.Path / "old.pat"),
              "; written by hand\n[General]\nFileType=Actuator Pattern Set\nAuthor=Lab 3\nPatternCount=1\n"
              "VoltageCount=4\nPatternSetName=New\n\n[pattern000]\nPatternName=New\nVoltage000=9\n"
              "Voltage001=8\nVoltage002=7\nVoltage003=6\n; end of pattern 0\n\n[Pattern001]\n"
              "PatternName=Old 2\nVoltage000=4\n\n[Notes]\nLine=keep me\n");
    PatternSetData read;
    ASSERT_TRUE(ReadPatternSet(folder.Path / "old.pat", read, error)) << error;
    // [Pattern001] is still in the file, but PatternCount is now 1, so the reader does not take it
    // as part of the set.
    ExpectSameSet(read, MakeSet("New", 4, {{"New", {9, 8, 7, 6}}}));
}

TEST(PatternFilesTest, FailedSaveSaysSoAndLeavesTheOldFile) {
    DeviceTestFolder folder;
    // Longer than the 16 bytes allowed below, so an attempt to rewrite this file in place could
    // not leave it whole.
    const std::string old = "[General]\nFileType=Actuator Pattern Set\nPatternCount=0\n";
    folder.Write("set.pat", old);
    const PatternInfo pattern{"P", {1, 2, 3}};
    RecordedNotices notices;
    {
        // A file system that takes no more than 16 bytes per file: the write of the new text fails.
        FileSizeLimit limit(16);
        // The limit covers every file the process writes, so it is held just for the save and ends
        // with this block, before the checks that may print.
        ScriptedFileDialog dialog;
        dialog.Choose((folder.Path / "set.pat").string());
        EXPECT_EQ(SaveSinglePattern(dialog, pattern, 3, folder.Path, notices), PatternFileResult::Failed);
    }
    // The notice is built in layers: the save's own opening, then the path that could not be
    // written, then the system's text for EFBIG.
    EXPECT_EQ(notices.Texts(), Texts{"The pattern was not saved: Cannot write \"" +
                                     (folder.Path / "set.pat").string() + "\": File too large"});
    EXPECT_EQ(ReadText(folder.Path / "set.pat"), old);
    // Nothing is left beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path), {}), 1);

    // A file that cannot be read cannot be kept: it is not replaced.
    std::filesystem::create_directory(folder.Path / "dir.pat");
    std::string error;
    // A folder stands where the file should be, so reading fails even for root, whom permission
    // bits would not stop. The set is empty, so the refusal cannot come from its contents.
    EXPECT_FALSE(SavePatternSet(folder.Path / "dir.pat", MakeSet("S", 0, {}), error));
    EXPECT_EQ(error, "Cannot read \"" + (folder.Path / "dir.pat").string() + "\" to update it");
}

// LoadSingle starts in "Patterns" beside the start folder, the other three in a folder inside it.
// None of these folders exists here, so the expected paths show the spelling each kind asks for.
TEST(PatternFilesTest, DialogsAreSetUpAsTheirTableSays) {
    DeviceTestFolder folder;
    const std::filesystem::path start = folder.Path / "run";
    std::filesystem::create_directory(start);
    struct Case {
        PatternDialogKind Kind;
        std::filesystem::path Folder;
        const char* Title;
        const char* Filter;
        bool Overwrite;
    } cases[] = {
        {PatternDialogKind::LoadSingle, folder.Path / "Patterns", "Actuator Pattern Load",
         "Pattern Files (*.pat)|*.pat|Voltage Files (*.vlt)|*.VLT", false},
        {PatternDialogKind::SaveSingle, start / "Patterns", "Actuator Pattern Save",
         "Pattern Files (*.pat)|*.pat", true},
        {PatternDialogKind::LoadSet, start / "patterns", "Actuator Pattern Set Load",
         "Pattern Files (*.pat)|*.pat", false},
        {PatternDialogKind::SaveSet, start / "patterns", "Actuator Pattern Set Save",
         "Pattern Files (*.pat)|*.pat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        ScriptedFileDialog dialog;
        // Configuring sets the extension, folder, title, filter and overwrite prompt but must
        // leave the file name alone, so the dialog still offers the last one used.
        dialog.FileName = "kept from the last use";
        ConfigurePatternDialog(dialog, c.Kind, start);
        EXPECT_EQ(dialog.DefaultExt, "PAT");
        EXPECT_EQ(dialog.InitialDir, c.Folder.string());
        EXPECT_EQ(dialog.Title, c.Title);
        EXPECT_EQ(dialog.Filter, c.Filter);
        EXPECT_EQ(dialog.OverwritePrompt, c.Overwrite);
        EXPECT_EQ(dialog.FileName, "kept from the last use");
    }
}

// The name asked for wins if it exists, then the spelling with the other case of the first letter;
// if neither exists, the name comes back as asked. The steps walk through none, "Patterns" only,
// both, and "patterns" only.
TEST(PatternFilesTest, PatternFolderIsTheOneThatExists) {
    DeviceTestFolder folder;
    const std::filesystem::path& base = folder.Path;
    EXPECT_EQ(PatternFolder(base, "patterns"), base / "patterns");
    std::filesystem::create_directory(base / "Patterns");
    EXPECT_EQ(PatternFolder(base, "patterns"), base / "Patterns");
    EXPECT_EQ(PatternFolder(base, "Patterns"), base / "Patterns");
    // Needs a file system that tells case apart: elsewhere this would be the same folder as
    // "Patterns", and the checks for both and for one removed would fail.
    std::filesystem::create_directory(base / "patterns");
    EXPECT_EQ(PatternFolder(base, "patterns"), base / "patterns");
    std::filesystem::remove(base / "Patterns");
    EXPECT_EQ(PatternFolder(base, "Patterns"), base / "patterns");
}

// The dialog has no choice scripted, so it answers as cancelled. The voltages are still replaced
// by as many zeros as were asked for, here three in place of {3, 4}, so a caller must not count on
// a cancelled load to keep them. No notice is given.
TEST(PatternFilesTest, CancelledSingleLoadGivesZerosAndKeepsTheName) {
    ScriptedFileDialog dialog;
    RecordedNotices notices;
    PatternInfo pattern{"Before", {3, 4}};
    EXPECT_EQ(LoadSinglePattern(dialog, pattern, 3, "/nowhere", notices), PatternFileResult::Cancelled);
    EXPECT_EQ(pattern.Name, "Before");
    EXPECT_EQ(pattern.Voltages, (Volts{0, 0, 0}));
    EXPECT_EQ(notices.Texts(), Texts{});
}

} // namespace
