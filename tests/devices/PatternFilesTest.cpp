// Pattern files: single patterns from .pat and .vlt files, whole sets, the writer's key order and
// merge, refused counts, failed saves, the pattern folders and the links that leave them.
#include "devices/PatternFiles.h"

#include "DeviceTestFolder.h"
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
        const Result<PatternInfo> pattern = ReadSinglePattern(std::filesystem::path(Fixture(c.File)), c.N);
        ASSERT_TRUE(pattern) << pattern.Error();
        EXPECT_EQ(pattern->Name, c.Name);
        EXPECT_EQ(pattern->Voltages, c.Voltages);
    }
}

TEST(PatternFilesTest, VoltageSetValuesBeyondThirtyTwoBitsSaturate) {
    const ProfileIni ini = ProfileIni::FromText("[User]\nV0=1e30\nV1=-1e30\nV2=2147483647.9\n");
    const Result<PatternInfo> pattern = ReadSinglePattern(ini, "big.vlt", 3);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->Voltages, (Volts{INT_MAX, INT_MIN, INT_MAX}));
}

TEST(PatternFilesTest, WholeSetAndTheFilesItRefuses) {
    const Result<PatternSetData> set = ReadPatternSet(std::filesystem::path(Fixture("three_patterns.pat")));
    ASSERT_TRUE(set) << set.Error();
    ExpectSameSet(*set,
                  MakeSet("Three", 2, {{"First", {10, 11}}, {"Second", {20, 21}}, {"Third", {30, 31}}}));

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
        const Result<PatternSetData> read = ReadPatternSet(std::filesystem::path(Fixture(r.File)));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.Error(), "File '" + Fixture(r.File) + "' " + r.Message);
    }
}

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
        const Result<PatternInfo> pattern = ReadSinglePattern(std::filesystem::path(Fixture(c.File)), 2);
        EXPECT_FALSE(pattern);
        EXPECT_EQ(pattern.Error(), "File '" + Fixture(c.File) + "' " + c.Message);
    }
    const Result<PatternInfo> pattern = ReadSinglePattern(std::filesystem::path(Fixture("missing.vlt")), 2);
    EXPECT_FALSE(pattern);
    EXPECT_EQ(pattern.Error(), "Cannot read file '" + Fixture("missing.vlt") + "'");
}

TEST(PatternFilesTest, SavedSinglePatternListsItsKeysInFileOrder) {
    DeviceTestFolder folder;
    const PatternInfo pattern{"Bump", {120, 7, 99}};
    const Result<void> saved = SaveSinglePattern(folder.Path / "single.pat", pattern, 2);
    EXPECT_TRUE(saved) << saved.Error();

    const ProfileIni ini = *ProfileIni::Load(folder.Path / "single.pat");
    EXPECT_EQ(ini.Sections(), (Texts{"General", "Pattern000"}));
    EXPECT_EQ(ini.Keys("General"), (Texts{"FileType", "PatternSetName", "PatternCount", "VoltageCount"}));
    EXPECT_EQ(ini.Keys("Pattern000"), (Texts{"PatternName", "Voltage000", "Voltage001"}));
    EXPECT_EQ(ReadText(folder.Path / "single.pat"), "[General]\nFileType=Actuator Pattern Set\n"
                                                    "PatternSetName=No Set Name\nPatternCount=1\n"
                                                    "VoltageCount=2\n\n[Pattern000]\nPatternName=Bump\n"
                                                    "Voltage000=120\nVoltage001=7\n");
}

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
        const Result<void> saved = SavePatternSet(folder.Path / "set.pat", set);
        ASSERT_TRUE(saved) << saved.Error();
        const Result<PatternSetData> read = ReadPatternSet(folder.Path / "set.pat");
        ASSERT_TRUE(read) << read.Error();
        ExpectSameSet(*read, set);
    }

    // From 1000 on, section and key numbers simply have more digits.
    PatternSetData manyPatterns = MakeSet("Many patterns", 1, {});
    for (int p = 0; p <= 1000; ++p)
        manyPatterns.Patterns.push_back({"P" + std::to_string(p), {p}});
    const PatternSetData manyVoltages = MakeSet("Many voltages", 1001, {{"Ramp", Volts(1001, 7)}});
    for (const PatternSetData* set : {&std::as_const(manyPatterns), &manyVoltages}) {
        const Result<void> saved = SavePatternSet(folder.Path / "large.pat", *set);
        ASSERT_TRUE(saved) << saved.Error();
        const Result<PatternSetData> read = ReadPatternSet(folder.Path / "large.pat");
        ASSERT_TRUE(read) << read.Error();
        ExpectSameSet(*read, *set);
    }
    const ProfileIni ini = *ProfileIni::Load(folder.Path / "large.pat");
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
    const Result<void> saved =
        SavePatternSet(folder.Path / "old.pat", MakeSet("New", 4, {{"New", {9, 8, 7, 6}}}));
    ASSERT_TRUE(saved) << saved.Error();
    EXPECT_EQ(ReadText(folder.Path / "old.pat"),
              "; written by hand\n[General]\nFileType=Actuator Pattern Set\nAuthor=Lab 3\nPatternCount=1\n"
              "VoltageCount=4\nPatternSetName=New\n\n[pattern000]\nPatternName=New\nVoltage000=9\n"
              "Voltage001=8\nVoltage002=7\nVoltage003=6\n; end of pattern 0\n\n[Pattern001]\n"
              "PatternName=Old 2\nVoltage000=4\n\n[Notes]\nLine=keep me\n");
    const Result<PatternSetData> read = ReadPatternSet(folder.Path / "old.pat");
    ASSERT_TRUE(read) << read.Error();
    ExpectSameSet(*read, MakeSet("New", 4, {{"New", {9, 8, 7, 6}}}));
}

TEST(PatternFilesTest, FailedSaveSaysSoAndLeavesTheOldFile) {
    DeviceTestFolder folder;
    const std::string old = "[General]\nFileType=Actuator Pattern Set\nPatternCount=0\n";
    folder.Write("set.pat", old);
    const PatternInfo pattern{"P", {1, 2, 3}};
    std::string error;
    {
        // A file system that takes no more than 16 bytes per file: the write of the new text fails.
        FileSizeLimit limit(16);
        const Result<void> saved = SaveSinglePattern(folder.Path / "set.pat", pattern, 3);
        EXPECT_FALSE(saved);
        error = saved.Error();
    }
    EXPECT_EQ(error, "The pattern was not saved: Cannot write \"" + (folder.Path / "set.pat").string() +
                         "\": File too large");
    EXPECT_EQ(ReadText(folder.Path / "set.pat"), old);
    // Nothing is left beside it either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path), {}), 1);

    // A file that cannot be read cannot be kept: it is not replaced.
    std::filesystem::create_directory(folder.Path / "dir.pat");
    EXPECT_EQ(SavePatternSet(folder.Path / "dir.pat", MakeSet("S", 0, {})).Error(),
              "Cannot read \"" + (folder.Path / "dir.pat").string() + "\" to update it");

    // A folder that is not there is named, so that the operator knows what to create.
    const std::filesystem::path missing = folder.Path / "run" / "Patterns";
    EXPECT_EQ(SavePatternSet(missing / "MyShape.pat", MakeSet("S", 0, {})).Error(),
              "Cannot save \"" + (missing / "MyShape.pat").string() + "\": the folder \"" + missing.string() +
                  "\" does not exist; create it first");
}

TEST(PatternFilesTest, EachUseHasItsFolder) {
    DeviceTestFolder folder;
    const std::filesystem::path start = folder.Path / "run";
    std::filesystem::create_directory(start);
    const std::pair<PatternFileUse, std::filesystem::path> cases[] = {
        {PatternFileUse::LoadSingle, folder.Path / "Patterns"},
        {PatternFileUse::SaveSingle, start / "Patterns"},
        {PatternFileUse::LoadSet, start / "patterns"},
        {PatternFileUse::SaveSet, start / "patterns"},
    };
    for (const auto& [use, expected] : cases)
        EXPECT_EQ(PatternFolderFor(use, start), expected) << static_cast<int>(use);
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

TEST(PatternFilesTest, LinksThatLeaveThePatternFolderAreRefused) {
    // root/run/patterns is the pattern folder; root/secret.ini lies two folders up.
    DeviceTestFolder root;
    const std::filesystem::path folder = root.Path / "run" / "patterns";
    std::filesystem::create_directories(folder / "sub");
    root.Write("secret.ini", "keep\n");
    root.Write("run/patterns/plain.pat", "");
    root.Write("run/patterns/sub/deeper.pat", "");
    std::filesystem::create_directory(root.Path / "elsewhere");
    struct Case {
        const char* Name;
        std::filesystem::path Target; // empty: no link
        bool Inside;
    } cases[] = {
        {"plain.pat", {}, true},
        {"new.pat", {}, true},
        {"same.pat", "plain.pat", true},
        {"down.pat", "sub/deeper.pat", true},
        {"absolute.pat", root.Path / "run" / "patterns" / "plain.pat", true},
        {"new_inside.pat", "sub/not_yet.pat", true},
        {"up.pat", "../../secret.ini", false},
        {"absolute_out.pat", root.Path / "secret.ini", false},
        // A save would create the missing file wherever the link points.
        {"dangling.pat", root.Path / "elsewhere" / "created.pat", false},
        {"chain.pat", "up.pat", false},
        {"through.pat", "out/secret.ini", false},
        {"dots.pat", "..", false},
    };
    std::filesystem::create_directory_symlink(root.Path, folder / "out");
    for (const Case& c : cases)
        if (!c.Target.empty())
            std::filesystem::create_symlink(c.Target, folder / c.Name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Result<void> checked = CheckInsidePatternFolder(folder, c.Name);
        EXPECT_EQ(checked.Ok(), c.Inside) << checked.Error();
    }
    EXPECT_EQ(CheckInsidePatternFolder(folder, "up.pat").Error(),
              "\"up.pat\" in the pattern folder \"" + folder.string() + "\" is a symbolic link to \"" +
                  (root.Path / "secret.ini").string() +
                  "\", outside that folder: a script reads and writes only the files of the folder");
    // Without the folder there is no link to follow; the save then says which folder is missing.
    EXPECT_TRUE(CheckInsidePatternFolder(root.Path / "none", "a.pat"));
}

TEST(PatternFilesTest, NamesUpToTheLongestAFileSystemTakesSave) {
    DeviceTestFolder folder;
    for (const size_t bytes : {238u, 239u, 250u, 255u}) {
        const std::string name = std::string(bytes - 4, 'n') + ".pat";
        SCOPED_TRACE(bytes);
        const Result<void> saved = SaveSinglePattern(folder.Path / name, PatternInfo{"Long", {1, 2}}, 2);
        ASSERT_TRUE(saved) << saved.Error();
        // Saved again over itself, as the temporary file of the first save is gone.
        ASSERT_TRUE(SaveSinglePattern(folder.Path / name, PatternInfo{"Long", {3, 4}}, 2));
        const Result<PatternInfo> read = ReadSinglePattern(folder.Path / name, 2);
        ASSERT_TRUE(read) << read.Error();
        EXPECT_EQ(read->Voltages, (Volts{3, 4}));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path), {}), 4);
}

} // namespace
