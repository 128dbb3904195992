// ProfileIni: reading rules, number conversion, in-place writing and atomic saving.
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads the bytes as they are, with byte-order mark and carriage returns, so that tests can
// compare a saved file exactly. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Far above every text these tests write.
constexpr std::uintmax_t ProfileIniLimit = 1u << 20;

// Replaces any earlier contents. The unnamed stream closes at the end of the statement, so the
// text is on file before the caller goes on to read it.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder with a unique name under /tmp that goes, with its contents, when the object leaves its
// scope. That includes the early return of a failed ASSERT.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/zolt-ini-XXXXXX";
        Path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(Path); }
    std::filesystem::path Path;
};

TEST(ProfileIniTest, ReadingRules) {
    // Most lines carry one rule: a byte-order mark before the first line, blanks around keys and
    // values, a pair of quotes that protects blanks, a single quote that is kept, a line without
    // '=', a line without a key, and keys and sections that occur twice.
    const std::string text = "\xEF\xBB\xBF"
                             "; a comment line\r\n"
                             "key before any section=ignored\r\n"
                             "[General]\r\n"
                             "FileType = Driver Info  \r\n"
                             "DeviceName=\"  Quoted Name  \"\r\n"
                             "OneQuote=\"half\r\n"
                             "this line is malformed\r\n"
                             "=no key\r\n"
                             "FILETYPE=second occurrence loses\r\n"
                             "Empty=\r\n"
                             "  [ Driver Info ]  \r\n"
                             "ChannelCount=40\r\n"
                             "[general]\r\n"
                             "DeviceName=repeated section loses\r\n"
                             "Extra=from the repeated section\r\n";
    ProfileIni ini = ProfileIni::FromText(text);

    struct Case {
        const char* Section;
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"General", "FileType", "Driver Info"},
        {"general", "filetype", "Driver Info"},
        {"GENERAL", "DeviceName", "  Quoted Name  "},
        {"General", "OneQuote", "\"half"},
        {"General", "Empty", ""},
        {"Driver Info", "ChannelCount", "40"},
        {"driver info", "CHANNELCOUNT", "40"},
        {"General", "Extra", "from the repeated section"},
        {"General", "this line is malformed", "default"},
        {"General", "", "default"},
        {"Missing", "FileType", "default"},
        {"", "key before any section", "default"},
    };
    // "default" can only come from a failed lookup, as no value in the text is spelled so. The
    // Empty row therefore shows that a key with nothing after its '=' counts as present, and the
    // row with an empty key that "=no key" was not stored under an empty name.
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "default"), c.Expected) << c.Section << "/" << c.Key;

    EXPECT_TRUE(ini.HasSection("DRIVER INFO"));
    EXPECT_FALSE(ini.HasSection("Patterns"));
    // A repeated section is listed once, in the spelling and position of its first occurrence, and
    // the blanks inside "[ Driver Info ]" are gone.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"General", "Driver Info"}));
    // Both [general] blocks act as one section: Extra from the second is appended, while the
    // repeated FILETYPE and DeviceName add no second entry.
    EXPECT_EQ(ini.Keys("general"),
              (std::vector<std::string>{"FileType", "DeviceName", "OneQuote", "Empty", "Extra"}));
}

// Messages point at lines: the first occurrence of a key or section, and every line a lookup skips.
TEST(ProfileIniTest, LineNumbersForMessages) {
    const ProfileIni ini = ProfileIni::FromText("\xEF\xBB\xBF"
                                                "key before any section=ignored\r\n"
                                                "[General]\r\n"
                                                "; comment\r\n"
                                                "\r\n"
                                                "Name=first\r\n"
                                                "this line is malformed\r\n"
                                                "=no key\r\n"
                                                "[Unclosed\r\n"
                                                "[general]\r\n"
                                                "NAME=second\r\n"
                                                "Extra=1\r\n");
    // Lines are counted from 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(ini.SectionLineNumber("GENERAL"), 2);
    EXPECT_EQ(ini.SectionLineNumber("Missing"), 0);
    EXPECT_EQ(ini.KeyLineNumber("general", "name"), 5);
    EXPECT_EQ(ini.KeyLineNumber("General", "Extra"), 11);
    EXPECT_EQ(ini.KeyLineNumber("General", "Missing"), 0);
    EXPECT_EQ(ini.SkippedLineNumbers(), (std::vector<int>{1, 6, 7, 8}));
    // The text comes back without its carriage return, ready to be put into a message.
    EXPECT_EQ(ini.LineTextAt(6), "this line is malformed");
    EXPECT_EQ(ini.LineTextAt(12), "");
}

TEST(ProfileIniTest, IntegerConversion) {
    struct Case {
        const char* Text;
        int Expected;
    } cases[] = {
        {"42", 42},
        {"  -7 ", -7},
        {"+5", 5},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -1},
        {"12abc", -1},
        {"1.5", -1},
        {"0x10", -1},
        {"$10", -1},
        {"", -1},
        {"yes", -1},
        {"--1", -1},
        {"+-1", -1},
        {"+-5", -1},
        {"-+5", -1},
        {"++5", -1},
        {"+", -1},
        {"1 2", -1},
    };
    for (const Case& c : cases) {
        ProfileIni ini = ProfileIni::FromText(std::string("[S]\nK=") + c.Text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", -1), c.Expected) << '"' << c.Text << '"';
    }
    EXPECT_EQ(ProfileIni::FromText("[S]\n").ReadInteger("S", "K", 77), 77);
}

// Zero is false and any other integer is true, so -3 gives true. Words are not understood: "yes"
// returns the default false, and the "true" row passes because its default is true.
TEST(ProfileIniTest, BooleanIsAnInteger) {
    struct Case {
        const char* Text;
        bool Default;
        bool Expected;
    } cases[] = {
        {"1", false, true},    {"0", true, false},   {"-3", false, true},
        {"yes", false, false}, {"true", true, true}, {"", true, true},
    };
    for (const Case& c : cases) {
        ProfileIni ini = ProfileIni::FromText(std::string("[S]\nK=") + c.Text + "\n");
        EXPECT_EQ(ini.ReadBool("S", "K", c.Default), c.Expected) << '"' << c.Text << '"';
    }
}

// Puts the process's numeric locale back when the test ends, however it ends.
class NumericLocale {
public:
    NumericLocale() {
        // With a null pointer setlocale changes nothing and only returns the current name.
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        // The name is copied because a later setlocale call may overwrite the string that current
        // points to.
        Saved = current ? current : "C";
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, Saved.c_str()); }
    // No copies, as each would put the locale back once more, at a time of its own.
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;

private:
    std::string Saved;
};

TEST(ProfileIniTest, FloatConversionIgnoresTheLocale) {
    // A locale with a decimal comma must not change how files read.
    NumericLocale restore;
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "NOT TESTED: the de_DE.UTF-8 locale is not installed on this machine, so the "
                        "decimal comma cannot be tried; scripts/install-deps generates it";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "de_DE.UTF-8 has no decimal comma here";

    struct Case {
        const char* Text;
        double Expected;
    } cases[] = {
        {"0.01", 0.01},  {"1e-6", 1e-6},  {"-2E-5", -2e-5}, {"2.9", 2.9},   {".5", 0.5},
        {"+3", 3.0},     {"100", 100.0},  {"1,5", -9.0},    {"abc", -9.0},  {"inf", -9.0},
        {"nan", -9.0},   {"0x1p3", -9.0}, {"", -9.0},       {"1e", -9.0},   {"+-2.5", -9.0},
        {"-+2.5", -9.0}, {"++2.5", -9.0}, {"+", -9.0},      {"-2.5", -2.5},
    };
    for (const Case& c : cases) {
        ProfileIni ini = ProfileIni::FromText(std::string("[S]\nK=") + c.Text + "\n");
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "K", -9.0), c.Expected) << '"' << c.Text << '"';
    }
}

TEST(ProfileIniTest, WritingKeepsWhatItDoesNotName) {
    const std::string text = "; header comment\n"
                             "[General]\n"
                             "FileType=Actuator Pattern Set\n"
                             "Count = 2\n"
                             "\n"
                             "[Other]\n"
                             "; kept\n"
                             "A=1\n";
    ProfileIni ini = ProfileIni::FromText(text);
    // The key is found without regard to case and its line is changed where it stands. The file's
    // spelling "Count" stays, but the blanks around '=' go: "Count = 2" becomes "Count=3".
    ini.WriteInteger("general", "COUNT", 3);
    // A new key goes after the last key of its section and before the blank line, so the gap to
    // [Other] remains.
    ini.WriteString("General", "NewKey", "new");
    // A section that does not exist yet is added at the end, with a blank line before it. The
    // number is written as the short 0.1, not with all the digits of the nearest double.
    ini.WriteFloat("Fresh", "Value", 0.1);
    ini.WriteBool("Other", "Flag", true);

    EXPECT_EQ(ini.Text(), "; header comment\n"
                          "[General]\n"
                          "FileType=Actuator Pattern Set\n"
                          "Count=3\n"
                          "NewKey=new\n"
                          "\n"
                          "[Other]\n"
                          "; kept\n"
                          "A=1\n"
                          "Flag=1\n"
                          "\n"
                          "[Fresh]\n"
                          "Value=0.1\n");
    // Lookups on the same object see the new values at once; nothing has to be saved or parsed
    // again.
    EXPECT_EQ(ini.ReadInteger("General", "Count", 0), 3);
    EXPECT_EQ(ini.ReadString("general", "newkey", ""), "new");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Fresh", "Value", 0), 0.1);
    EXPECT_EQ(ini.ReadString("Other", "A", ""), "1");
}

TEST(ProfileIniTest, WritingAFileFromNothingAndReadingItBack) {
    ProfileIni ini;
    for (int i = 0; i < 50; ++i) {
        char section[32];
        // The number is padded to three digits, giving Actuators000 to Actuators049.
        std::snprintf(section, sizeof section, "Actuators%03d", i);
        ini.WriteFloat(section, "X", i * 0.001);
        ini.WriteFloat(section, "Y", -i * 0.002);
    }
    ProfileIni again = ProfileIni::FromText(ini.Text());
    for (int i = 0; i < 50; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "Actuators%03d", i);
        // Compared with EXPECT_EQ and not with a tolerance: the text must hold enough digits to
        // give back the very same double. X lies between 0 and 0.049 and Y between -0.098 and 0,
        // so the default -1 would show a lost key.
        EXPECT_EQ(again.ReadFloat(section, "X", -1), i * 0.001);
        EXPECT_EQ(again.ReadFloat(section, "Y", -1), -i * 0.002);
    }
}

TEST(ProfileIniTest, SaveKeepsLineEndsAndByteOrderMarkAndReplacesAtomically) {
    TempDir dir;
    std::filesystem::path path = dir.Path / "file.ini";
    {
        // The inner block closes the stream, so the file is complete before Load reads it.
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF[A]\r\nK=1\r\n";
    }
    auto ini = ProfileIni::Load(path, ProfileIniLimit);
    ASSERT_TRUE(ini);
    ini->WriteInteger("A", "K", 2);
    std::string error;
    ASSERT_TRUE(ini->Save(path, &error)) << error;
    // Only the digit may differ. The byte-order mark and the CRLF line ends have to survive both
    // the reading and the writing.
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF[A]\r\nK=2\r\n");
    // No temporary file is left behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path), std::filesystem::directory_iterator()),
        1);
}

TEST(ProfileIniTest, FailedSaveLeavesTheOldFileAndSaysWhy) {
    TempDir dir;
    // The parent folder is never created, and Save does not create it either; it returns false and
    // names the file in its message.
    std::filesystem::path path = dir.Path / "missing-folder" / "file.ini";
    ProfileIni ini = ProfileIni::FromText("[A]\nK=1\n");
    std::string error;
    EXPECT_FALSE(ini.Save(path, &error));
    EXPECT_NE(error.find("file.ini"), std::string::npos);
}

// Every way a path can fail to be a readable plain file, for both readers; none of them blocks.
TEST(ProfileIniTest, ReadersRefuseWhatIsNotAPlainFileAndSayWhy) {
    TempDir dir;
    const std::filesystem::path file = dir.Path / "file.ini";
    WriteFile(file, "[General]\nFileType=Driver Info\n");
    ASSERT_EQ(::mkfifo((dir.Path / "fifo.ini").c_str(), 0600), 0);
    // A link that points to itself can never be resolved and gives the "too many levels" error.
    std::filesystem::create_symlink("loop.ini", dir.Path / "loop.ini");
    // The target is looked up next to the link and does not exist, which counts as Missing, just
    // like a path with nothing there.
    std::filesystem::create_symlink("absent.ini", dir.Path / "dangling.ini");
    // Reason holds the system's or the reader's text, and Size is set for TooLarge alone. The file
    // has 31 bytes, 10 for "[General]" and 21 for the FileType line, each with its line break, so
    // a limit of 30 is one too few. In the "x.ini" row a plain file is used as if it were a
    // folder.
    struct Case {
        std::filesystem::path Path;
        std::uintmax_t Limit;
        FileError::Kind What;
        std::string Reason;
        std::uintmax_t Size;
    } cases[] = {
        {dir.Path / "absent.ini", ProfileIniLimit, FileError::Missing, "No such file or directory", 0},
        {dir.Path / "dangling.ini", ProfileIniLimit, FileError::Missing, "No such file or directory", 0},
        {dir.Path, ProfileIniLimit, FileError::Unreadable, "Is a directory", 0},
        {dir.Path / "fifo.ini", ProfileIniLimit, FileError::Unreadable, "Is a FIFO, not a plain file", 0},
        {"/dev/zero", ProfileIniLimit, FileError::Unreadable, "Is a device, not a plain file", 0},
        {file / "x.ini", ProfileIniLimit, FileError::Unreadable, "Not a directory", 0},
        {dir.Path / "loop.ini", ProfileIniLimit, FileError::Unreadable, "Too many levels of symbolic links",
         0},
        {file, 30, FileError::TooLarge, "", 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path.string());
        // Each reader fills an error of its own, and the loop below holds both to the same
        // expected values.
        FileError loadError, keysError;
        EXPECT_FALSE(ProfileIni::Load(c.Path, c.Limit, &loadError));
        EXPECT_FALSE(ProfileIni::ReadKeys(c.Path, "General", {"FileType"}, c.Limit, &keysError));
        for (const FileError& error : {loadError, keysError}) {
            EXPECT_EQ(error.What, c.What);
            EXPECT_EQ(error.Reason, c.Reason);
            EXPECT_EQ(error.Size, c.Size);
        }
    }
    // A file of exactly the limit is read.
    EXPECT_TRUE(ProfileIni::Load(file, 31));
    EXPECT_TRUE(ProfileIni::ReadKeys(file, "General", {"FileType"}, 31));
}

TEST(ProfileIniTest, UnreadableFileSaysWhy) {
    TempDir dir;
    const std::filesystem::path file = dir.Path / "file.ini";
    WriteFile(file, "[A]\nK=1\n");
    // mkdtemp gives access to the owner alone. The others need the execute bit to reach the file,
    // so that the refusal in the child comes from the file's mode and not from the folder's.
    std::filesystem::permissions(dir.Path,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    std::filesystem::permissions(file, std::filesystem::perms::none);
    // Returns a bool instead of using EXPECT, because a failure recorded in a forked child would
    // not reach the parent. The child passes the result on as its exit code.
    auto refused = [&] {
        FileError error;
        return !ProfileIni::Load(file, ProfileIniLimit, &error) && error.What == FileError::Unreadable &&
               error.Reason == "Permission denied";
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    // Root reads files whatever their mode: the check runs in a child that gave root up.
    const pid_t child = ::fork();
    // The group is given up before the user, since without root the process could no longer change
    // its group. _exit skips the destructors, so the child does not remove the folder the parent
    // still uses.
    if (child == 0)
        ::_exit(::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 && refused()
                    ? 0
                    : 1);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// ReadKeys reads a file the way Load does: the same first occurrences, names without regard to
// case, trimmed and unquoted values, byte-order mark, CRLF, and keys of a repeated section.
TEST(ProfileIniTest, ReadKeysFindsWhatLoadFinds) {
    const std::string longValue(200000, 'v'); // longer than one read
    // The texts are chosen for the places where a reader that stops early could differ: a key
    // before any section, a section that goes on in a later block, an empty first value, a wanted
    // key behind a very long line, an incomplete byte-order mark and a header that never closes.
    const std::string texts[] = {
        "[General]\nFileType=Driver Info\nDeviceName=A\n",
        "\xEF\xBB\xBF[general]\r\n fileTYPE = \"Mirror Info\" \r\nDEVICENAME=B\r\n",
        "FileType=before any section\n[Other]\nFileType=other\n[ General ]\nDeviceName=C\n[x]\n"
        "[GENERAL]\nFileType=later block\nDeviceName=ignored\n",
        "[General]\n;FileType=comment\nFileType=\nFileType=second\n=nameless\njunk line\n",
        "[General]\nDeviceName=" + longValue + "\nFileType=after a long line",
        "\xEF\xBB[General]\nFileType=broken mark\n",
        "",
        "[General",
    };
    TempDir dir;
    const std::filesystem::path path = dir.Path / "keys.ini";
    for (const std::string& text : texts) {
        // Cut to 60 characters, or a failure would print the 200000 of the long value.
        SCOPED_TRACE(text.substr(0, 60));
        WriteFile(path, text);
        const auto ini = ProfileIni::Load(path, ProfileIniLimit);
        // The section name is asked for with a leading blank and one key in lower case, so the
        // arguments are matched as loosely as the text. The result has one entry per requested
        // key, in the order of the request.
        const auto values =
            ProfileIni::ReadKeys(path, " General", {"FileType", "devicename", "Absent"}, ProfileIniLimit);
        ASSERT_TRUE(ini && values);
        ASSERT_EQ(values->size(), 3u);
        const char* keys[] = {"FileType", "DeviceName", "Absent"};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(keys[i]);
            // HasKey decides which answer is right, because ReadString with an empty default
            // cannot tell an empty value from a missing key. In the fourth text FileType is
            // present but empty, so ReadKeys must return an empty string there and not nullopt.
            if (ini->HasKey("General", keys[i]))
                EXPECT_EQ((*values)[i], ini->ReadString("General", keys[i], ""));
            else
                EXPECT_EQ((*values)[i], std::nullopt);
        }
    }
}

} // namespace
