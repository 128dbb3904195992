// ProfileIni: reading rules, number conversion, in-place writing and atomic saving.
#include "platform/ProfileIni.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "default"), c.Expected) << c.Section << "/" << c.Key;

    EXPECT_TRUE(ini.HasSection("DRIVER INFO"));
    EXPECT_FALSE(ini.HasSection("Patterns"));
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"General", "Driver Info"}));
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
    EXPECT_EQ(ini.SectionLineNumber("GENERAL"), 2);
    EXPECT_EQ(ini.SectionLineNumber("Missing"), 0);
    EXPECT_EQ(ini.KeyLineNumber("general", "name"), 5);
    EXPECT_EQ(ini.KeyLineNumber("General", "Extra"), 11);
    EXPECT_EQ(ini.KeyLineNumber("General", "Missing"), 0);
    EXPECT_EQ(ini.SkippedLineNumbers(), (std::vector<int>{1, 6, 7, 8}));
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
        {"1 2", -1},
    };
    for (const Case& c : cases) {
        ProfileIni ini = ProfileIni::FromText(std::string("[S]\nK=") + c.Text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", -1), c.Expected) << '"' << c.Text << '"';
    }
    EXPECT_EQ(ProfileIni::FromText("[S]\n").ReadInteger("S", "K", 77), 77);
}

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
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        Saved = current ? current : "C";
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, Saved.c_str()); }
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
        {"0.01", 0.01}, {"1e-6", 1e-6},  {"-2E-5", -2e-5}, {"2.9", 2.9},  {".5", 0.5},
        {"+3", 3.0},    {"100", 100.0},  {"1,5", -9.0},    {"abc", -9.0}, {"inf", -9.0},
        {"nan", -9.0},  {"0x1p3", -9.0}, {"", -9.0},       {"1e", -9.0},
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
    ini.WriteInteger("general", "COUNT", 3);
    ini.WriteString("General", "NewKey", "new");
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
    EXPECT_EQ(ini.ReadInteger("General", "Count", 0), 3);
    EXPECT_EQ(ini.ReadString("general", "newkey", ""), "new");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Fresh", "Value", 0), 0.1);
    EXPECT_EQ(ini.ReadString("Other", "A", ""), "1");
}

TEST(ProfileIniTest, WritingAFileFromNothingAndReadingItBack) {
    ProfileIni ini;
    for (int i = 0; i < 50; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "Actuators%03d", i);
        ini.WriteFloat(section, "X", i * 0.001);
        ini.WriteFloat(section, "Y", -i * 0.002);
    }
    ProfileIni again = ProfileIni::FromText(ini.Text());
    for (int i = 0; i < 50; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "Actuators%03d", i);
        EXPECT_EQ(again.ReadFloat(section, "X", -1), i * 0.001);
        EXPECT_EQ(again.ReadFloat(section, "Y", -1), -i * 0.002);
    }
}

TEST(ProfileIniTest, SaveKeepsLineEndsAndByteOrderMarkAndReplacesAtomically) {
    TempDir dir;
    std::filesystem::path path = dir.Path / "file.ini";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\xEF\xBB\xBF[A]\r\nK=1\r\n";
    }
    auto ini = ProfileIni::Load(path);
    ASSERT_TRUE(ini);
    ini->WriteInteger("A", "K", 2);
    std::string error;
    ASSERT_TRUE(ini->Save(path, &error)) << error;
    EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF[A]\r\nK=2\r\n");
    // No temporary file is left behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.Path), std::filesystem::directory_iterator()),
        1);
}

TEST(ProfileIniTest, FailedSaveLeavesTheOldFileAndSaysWhy) {
    TempDir dir;
    std::filesystem::path path = dir.Path / "missing-folder" / "file.ini";
    ProfileIni ini = ProfileIni::FromText("[A]\nK=1\n");
    std::string error;
    EXPECT_FALSE(ini.Save(path, &error));
    EXPECT_NE(error.find("file.ini"), std::string::npos);
}

TEST(ProfileIniTest, LoadRefusesWhatIsNotAFile) {
    TempDir dir;
    EXPECT_FALSE(ProfileIni::Load(dir.Path / "absent.ini"));
    EXPECT_FALSE(ProfileIni::Load(dir.Path));
}

} // namespace
