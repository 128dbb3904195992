// HardwareSettings: reading ZOLT.ini, and the one message that lists every problem of a file.
#include "platform/HardwareSettings.h"

#include "RecordedNotices.h"
#include "platform/simulated/SimulatedUsbDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// A scratch folder, removed with everything in it.
class ScratchFolder {
public:
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not a
    // pointer to a literal.
    ScratchFolder() {
        char name[] = "/tmp/zolt-settings-XXXXXX";
        Path = mkdtemp(name);
    }
    ~ScratchFolder() {
        // The overload with an error_code reports a failed removal through ec instead of throwing,
        // since an exception leaving a destructor would end the whole test run. Symbolic links in
        // the folder are removed themselves, not followed.
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    fs::path Path;
};

// A file that does not exist is no problem: Load stays silent and keeps every default checked
// here. SourceFile still names the path that was tried, so FileRead is what tells a caller whether
// the values came from a file.
TEST(HardwareSettings, DefaultsWithoutFile) {
    ScratchFolder folder;
    RecordedNotices notices;
    const HardwareSettings s = HardwareSettings::Load(folder.Path / "ZOLT.ini", notices);
    EXPECT_EQ(s.PortBackend, HardwareSettings::PortKind::Ppdev);
    EXPECT_EQ(s.PortDevice, "/dev/parport0");
    EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Libusb);
    EXPECT_EQ(s.SimulatedWriteDelayNs, 0);
    EXPECT_FALSE(s.FileRead);
    EXPECT_EQ(s.SourceFile, folder.Path / "ZOLT.ini");
    EXPECT_TRUE(notices.Entries.empty());
}

// Besides the comments, the text varies the spelling: "[usb]" and "backend" are lower case and
// "Direct" is capitalised, so section names, keys and backend values all have to match without
// regard to case.
TEST(HardwareSettings, ReadsTheExampleWithInlineComments) {
    RecordedNotices notices;
    const HardwareSettings s =
        HardwareSettings::FromText("[Parallel Port]\n"
                                   "Backend=Direct          ; ppdev | direct | simulated\n"
                                   "Device=/dev/parport1\n"
                                   "SimulatedWriteDelayNs=1000 ; about a real port\n"
                                   "[usb]\n"
                                   "backend=simulated       ; libusb | simulated\n"
                                   "VendorID=0x1a2B         ; hex\n"
                                   "ProductID=4660\n"
                                   "MakerName=\"Acme;Optic\"   ; quoted, ';' inside kept\n",
                                   notices);
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(notices.Entries.empty()) << notices.Texts().front();
    EXPECT_EQ(s.PortBackend, HardwareSettings::PortKind::Direct);
    EXPECT_EQ(s.PortDevice, "/dev/parport1");
    EXPECT_EQ(s.SimulatedWriteDelayNs, 1000);
    EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Simulated);
    // Hexadecimal digits may mix upper and lower case: 0x1a2B is 6699.
    EXPECT_EQ(s.VendorID, 0x1A2B);
    // Without the 0x prefix the ID is read as decimal: 4660 = 0x1234.
    EXPECT_EQ(s.ProductID, 0x1234);
    // The quotes go but the semicolon between them stays. The name has exactly 10 characters, the
    // length that raises no message.
    EXPECT_EQ(s.MakerName, "Acme;Optic");
}

TEST(HardwareSettings, CommentNeedsWhiteSpaceBeforeIt) {
    // The first semicolon follows a letter and belongs to the value; the second follows a space
    // and starts the comment. The space before it is trimmed as well.
    EXPECT_EQ(HardwareSettings::StripComment("a;b ; c"), "a;b");
    // Trimming happens outside the quotes only, so the space after the y survives while those
    // before and after the quoted text go.
    EXPECT_EQ(HardwareSettings::StripComment("  \"x y \"  ; c"), "x y ");
    EXPECT_EQ(HardwareSettings::StripComment("plain"), "plain");
}

TEST(HardwareSettings, DemoFileSelectsBothSimulators) {
    RecordedNotices notices;
    const HardwareSettings s = HardwareSettings::Load(ZOLT_SOURCE_DIR "/demo/run/ZOLT.ini", notices);
    EXPECT_TRUE(notices.Entries.empty());
    EXPECT_TRUE(s.FileRead);
    EXPECT_EQ(s.PortBackend, HardwareSettings::PortKind::Simulated);
    EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Simulated);
    EXPECT_EQ(s.MakerName, SimulatedUsbDriver::SimulatedMakerName);
    EXPECT_TRUE(s.BenchPublish);
}

TEST(HardwareSettings, BenchPublishingIsOffUnlessTurnedOn) {
    const struct {
        const char* Text;
        bool Publish;
        const char* File;
        const char* Problem;
    } cases[] = {
        {"", false, "", nullptr},
        {"[Bench]\nPublish=On   ; the simulated bench\n", true, "", nullptr},
        {"[Bench]\nPublish=1\nFile=/run/user/7/other-bench\n", true, "/run/user/7/other-bench", nullptr},
        {"[Bench]\nPublish=no\n", false, "", nullptr},
        {"[Bench]\nPublish=maybe\n", false, "",
         "line 2: [Bench] Publish=\"maybe\": valid values are on and off (or 1 and 0, yes and no); using "
         "off"},
    };
    for (const auto& c : cases) {
        RecordedNotices notices;
        const HardwareSettings s = HardwareSettings::FromText(c.Text, notices, "ZOLT.ini");
        EXPECT_EQ(s.BenchPublish, c.Publish) << c.Text;
        EXPECT_EQ(s.BenchFile, std::filesystem::path(c.File)) << c.Text;
        if (c.Problem == nullptr) {
            EXPECT_TRUE(notices.Entries.empty()) << c.Text;
        } else {
            ASSERT_EQ(notices.Entries.size(), 1u) << c.Text;
            EXPECT_NE(notices.Entries[0].Text.find(c.Problem), std::string::npos) << notices.Entries[0].Text;
        }
    }
}

// Each broken file gives exactly one message, which lists all of its problems in line order; the
// settings concerned keep their defaults.
TEST(HardwareSettings, BrokenFilesGiveOneMessageListingEveryProblem) {
    const std::string head = "Problems in the hardware settings file ZOLT.ini:\n";
    const std::string tail = "\nzolt goes on with the defaults for these settings.";
    struct Case {
        const char* Name;
        const char* Text;
        const char* Lines;
    } cases[] = {
        {"misspelt parallel backend", "[Parallel Port]\nBackend=simulatd\n",
         "line 2: [Parallel Port] Backend=\"simulatd\": valid values are ppdev, direct and simulated; using "
         "ppdev"},
        {"misspelt USB backend with its comment",
         "[USB]\n; the simulator\nBackend=simulatd   ; libusb | simulated\n",
         "line 3: [USB] Backend=\"simulatd\": valid values are libusb and simulated; using libusb"},
        {"lines that are not key=value", "Backend=simulated\n[Parallel Port]\nBackend simulated\n[USB\n",
         "line 1: \"Backend=simulated\" is not a key=value line inside a section; ignored\n"
         "line 3: \"Backend simulated\" is not a key=value line inside a section; ignored\n"
         "line 4: \"[USB\" is not a key=value line inside a section; ignored"},
        {"misspelt key and section",
         "[Parallel Port]\nBackend=simulated\nBakend=direct\n[Paralel Port]\nBackend=direct\n",
         "line 3: [Parallel Port] Bakend is not a setting of this section; valid keys are Backend, Device "
         "and "
         "SimulatedWriteDelayNs; ignored\n"
         "line 4: [Paralel Port] is not a section of this file; valid sections are [Parallel Port], "
         "[USB] and [Bench]; "
         "its lines are ignored"},
        {"unusable values",
         "[Parallel Port]\nBackend=lpt\nDevice=\"\"\nSimulatedWriteDelayNs=-3\n"
         "[USB]\nBackend=winusb\nVendorID=0x10000\nProductID=12ab\nMakerName=Short\n",
         "line 2: [Parallel Port] Backend=\"lpt\": valid values are ppdev, direct and simulated; using "
         "ppdev\n"
         "line 3: [Parallel Port] Device=\"\": valid values are the path of a parport device; using "
         "/dev/parport0\n"
         "line 4: [Parallel Port] SimulatedWriteDelayNs=\"-3\": valid values are whole numbers of "
         "nanoseconds "
         "from 0 to 1000000; using 0\n"
         "line 6: [USB] Backend=\"winusb\": valid values are libusb and simulated; using libusb\n"
         "line 7: [USB] VendorID=\"0x10000\": valid values are USB IDs from 0x0000 to 0xFFFF (or 0 to "
         "65535); "
         "using 0x04B4\n"
         "line 8: [USB] ProductID=\"12ab\": valid values are USB IDs from 0x0000 to 0xFFFF (or 0 to 65535); "
         "using 0x8613\n"
         "line 9: [USB] MakerName=\"Short\" has 5 characters; valid values have 10, the driver's "
         "manufacturer "
         "name is compared on its first 10; used as given"},
        {"problems of every kind, listed in line order",
         "[USB]\nBackend=simulatd\nColour=red\n[Parallel Port]\nDevice /dev/parport1\nBackend=Simulated\n",
         "line 2: [USB] Backend=\"simulatd\": valid values are libusb and simulated; using libusb\n"
         "line 3: [USB] Colour is not a setting of this section; valid keys are Backend, VendorID, ProductID "
         "and MakerName; ignored\n"
         "line 5: \"Device /dev/parport1\" is not a key=value line inside a section; ignored"},
    };
    for (const Case& c : cases) {
        RecordedNotices notices;
        const HardwareSettings s = HardwareSettings::FromText(c.Text, notices, "ZOLT.ini");
        ASSERT_EQ(notices.Entries.size(), 1u) << c.Name;
        EXPECT_EQ(notices.Entries[0].Caption, HardwareSettings::ProblemsCaption) << c.Name;
        EXPECT_EQ(notices.Entries[0].Text, head + c.Lines + tail) << c.Name;
        EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Libusb) << c.Name;
        EXPECT_EQ(s.VendorID, 0x04B4) << c.Name;
    }
}

// A bad value costs only its own setting. Device on the very next line and the whole [USB] section
// still apply, so here one simulator is selected and the other is not.
TEST(HardwareSettings, MisspeltBackendKeepsTheOtherSettingsOfTheFile) {
    RecordedNotices notices;
    const HardwareSettings s = HardwareSettings::FromText(
        "[Parallel Port]\nBackend=simulatd\nDevice=/dev/parport2\n[USB]\nBackend=simulated\n", notices);
    EXPECT_EQ(notices.Entries.size(), 1u);
    EXPECT_EQ(s.PortBackend, HardwareSettings::PortKind::Ppdev);
    EXPECT_EQ(s.PortDevice, "/dev/parport2");
    EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Simulated);
}

// A path that is no readable file is reported like any other broken file, and never blocks.
TEST(HardwareSettings, ZoltIniThatIsNoFileIsReportedAndTheDefaultsApply) {
    struct Case {
        const char* Name;
        // A plain function pointer is enough since the lambdas capture nothing. A failed ASSERT
        // inside one of them returns from that lambda only, and the test then carries on with its
        // checks.
        void (*Make)(const fs::path& file);
        // A '%' stands for the scratch folder, whose random name is not known until the loop has
        // created it.
        std::string Problem;
    } cases[] = {
        {"folder", [](const fs::path& file) { fs::create_directory(file); }, "is a folder, not a file"},
        {"FIFO", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
         "is a FIFO, not a file"},
        {"dangling symbolic link",
         [](const fs::path& file) { fs::create_symlink(file.parent_path() / "gone.ini", file); },
         "is a symbolic link to \"%/gone.ini\", which does not exist"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because all of them create an entry with the same name,
        // ZOLT.ini.
        ScratchFolder folder;
        const fs::path file = folder.Path / "ZOLT.ini";
        c.Make(file);
        RecordedNotices notices;
        // Nothing ever opens the FIFO for writing, so an ordinary blocking open for reading would
        // hang the test here.
        const HardwareSettings s = HardwareSettings::Load(file, notices);
        std::string problem = c.Problem;
        if (const auto at = problem.find('%'); at != std::string::npos)
            problem.replace(at, 1, folder.Path.string());
        ASSERT_EQ(notices.Entries.size(), 1u) << c.Name;
        EXPECT_EQ(notices.Entries[0].Caption, HardwareSettings::ProblemsCaption) << c.Name;
        // These problems concern the file as a whole and carry no line number. The heading shows
        // the full path, as Load was given it.
        EXPECT_EQ(notices.Entries[0].Text, "Problems in the hardware settings file " + file.string() +
                                               ":\nThe file " + problem +
                                               "; the defaults apply to every setting.\n"
                                               "zolt goes on with the defaults for these settings.")
            << c.Name;
        EXPECT_EQ(s.PortBackend, HardwareSettings::PortKind::Ppdev) << c.Name;
        EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Libusb) << c.Name;
        // Something exists at the path, yet FileRead stays false: it stands for contents that were
        // read, not for a name that was found.
        EXPECT_FALSE(s.FileRead) << c.Name;
    }
}

// Counterpart of the dangling link above: a link as such is accepted, and only a missing target
// makes it a problem.
TEST(HardwareSettings, SymbolicLinkToAFileIsRead) {
    ScratchFolder folder;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load opens it.
    std::ofstream(folder.Path / "real.ini") << "[USB]\nBackend=simulated\n";
    fs::create_symlink(folder.Path / "real.ini", folder.Path / "ZOLT.ini");
    RecordedNotices notices;
    const HardwareSettings s = HardwareSettings::Load(folder.Path / "ZOLT.ini", notices);
    EXPECT_TRUE(notices.Entries.empty());
    EXPECT_EQ(s.UsbBackend, HardwareSettings::UsbKind::Simulated);
}

} // namespace
