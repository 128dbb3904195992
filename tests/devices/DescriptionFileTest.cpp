// Description files a careless or hostile user can put in the device folder: folders, FIFOs,
// devices, unreadable and oversized files, for both kinds of description and for the catalogue.
#include "devices/DescriptionFile.h"
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"

#include "DeviceTestFolder.h"
#include "RecordedNotices.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

using Texts = std::vector<std::string>;

// A folder with both placeholders, a good description of each kind and every kind of bad file.
class HostileFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"No_Driver.ini", "M0_No_Mirror.ini", "drv_parallel_di_8bit.ini", "mir_full.ini"})
            Folder.CopyFrom(LoadData, name);
        ASSERT_EQ(::mkfifo((Folder.Path / "fifo.ini").c_str(), 0600), 0);
        std::filesystem::create_directory(Folder.Path / "folder.ini");
        std::filesystem::create_symlink("/dev/zero", Folder.Path / "zero.ini");
        std::filesystem::create_symlink("gone.ini", Folder.Path / "dangling.ini");
        // Sparse: no disk space, and never read.
        Sized("huge.ini", 100u << 20);
        Sized("over.ini", MaxDescriptionBytes + 1);
        Sized("limit.ini", MaxDescriptionBytes);
    }

    void Sized(const char* name, std::uintmax_t size) {
        Folder.Write(name, "");
        std::filesystem::resize_file(Folder.Path / name, size);
    }

    std::string Shown(const char* name) const { return "\"" + (Folder.Path / name).string() + "\""; }

    struct Case {
        const char* File;
        int Result;
        std::string Problem; // what follows "<Kind> info file \"<path>\""
    };
    std::vector<Case> Cases() const {
        const std::string tooLarge =
            " bytes, where a description has at most " + std::to_string(MaxDescriptionBytes) + " bytes";
        return {
            {"absent.ini", 1, " not found"},
            {"dangling.ini", 1, " not found"},
            {"folder.ini", 1, " cannot be read: Is a directory"},
            {"fifo.ini", 1, " cannot be read: Is a FIFO, not a plain file"},
            {"zero.ini", 1, " cannot be read: Is a device, not a plain file"},
            {"huge.ini", 1, " is too large: 104857600" + tooLarge},
            {"over.ini", 1, " is too large: " + std::to_string(MaxDescriptionBytes + 1) + tooLarge},
        };
    }

    DeviceTestFolder Folder;
};

TEST_F(HostileFolder, LoadSaysWhatIsWrongAndKeepsTheObject) {
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices, Folder.Path);
    MirrorInfo mirror(notices, Folder.Path);
    struct Kind {
        const char* Title;
        const char* Noun;
        std::function<Result<DescriptionUse>(const std::string&)> Load;
        const char* Good;
        std::function<bool()> KeptGood;
    } kinds[] = {
        {"Driver info file", "driver info file", [&](const std::string& f) { return driver.Load(f); },
         "drv_parallel_di_8bit.ini", [&] { return driver.ChannelCount == 40; }},
        {"Mirror info file", "mirror info file", [&](const std::string& f) { return mirror.Load(f); },
         "mir_full.ini", [&] { return mirror.DeviceName == "Full Mirror"; }},
    };
    for (const Kind& kind : kinds) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(std::string(kind.Title) + " " + c.File);
            ASSERT_TRUE(kind.Load(kind.Good).Ok());
            notices.Clear();
            EXPECT_EQ(kind.Load(c.File).Ok(), c.Result == 0);
            EXPECT_EQ(notices.Texts(), Texts{kind.Title + (" " + Shown(c.File)) + c.Problem});
            EXPECT_TRUE(kind.KeptGood());
        }
        // At the limit the file is read: its NUL bytes are no description.
        notices.Clear();
        EXPECT_TRUE(kind.Load("limit.ini").Ok());
        EXPECT_EQ(notices.Texts(), Texts{"\"limit.ini\" is not a " + std::string(kind.Noun)});
    }
}

// The relative default folder is named as the absolute folder it was at the time of the load.
TEST(DescriptionFileTest, MessagesNameTheAbsoluteFolder) {
    DeviceTestFolder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::create_directory(folder.Path / "run");
    std::filesystem::current_path(folder.Path / "run");
    RecordedNotices notices;
    ZOLTdriverInfo driver(notices);
    std::filesystem::current_path(before);
    EXPECT_EQ(notices.Texts(), Texts{"Driver info file \"" +
                                     (folder.Path / "devices" / "No_Driver.ini").string() + "\" not found"});
}

// The scan lists the good files among the bad ones, never blocks on the FIFO or reads the device,
// and finds keys that follow a line longer than one read.
TEST_F(HostileFolder, CatalogueSkipsWhatItCannotRead) {
    Folder.CopyFrom(CatalogData, "k_binary.ini");
    Folder.Write("long_line.ini", "[General]\n;" + std::string(300000, '-') + "\nFileType=Mirror Info\n" +
                                      "DeviceName=After a long line\n");
    RecordedNotices notices;
    MirrorInfo mirror(notices, Folder.Path);
    ZOLTdriverInfo driver(notices, Folder.Path);
    std::vector<MirrorListEntry> mirrors;
    std::vector<ZOLTdriverListEntry> drivers;
    mirror.ScanCatalog(mirrors);
    driver.ScanCatalog(drivers);
    std::vector<std::string> mirrorFiles, driverFiles;
    for (const auto& e : mirrors)
        mirrorFiles.push_back(e.DeviceName + " / " + e.FileName);
    for (const auto& e : drivers)
        driverFiles.push_back(e.DeviceName + " / " + e.FileName);
    EXPECT_EQ(mirrorFiles, (Texts{"After a long line / long_line.ini", "No Mirror / M0_No_Mirror.ini",
                                  "Full Mirror / mir_full.ini"}));
    EXPECT_EQ(driverFiles,
              (Texts{"Parallel DI 8 bit / drv_parallel_di_8bit.ini", "No Driver / No_Driver.ini"}));
    EXPECT_TRUE(notices.Texts().empty());
}

} // namespace
