// Catalogue scans: driver and mirror descriptions sharing one folder with other files.
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"

#include "DeviceTestFolder.h"
#include "RecordedNotices.h"
#include "platform/Notices.h"

#include <gtest/gtest.h>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reduces catalogue entries to name and file pairs, so that a whole scan can be compared at once,
// order included. The tests build a mirror and a driver object on the same folder, scan with each
// and expect only entries of its own kind. Lists start with a stale entry, which shows whether a
// scan replaces or appends.
template <class Entry> Pairs PairsOf(const std::vector<Entry>& list) {
    Pairs pairs;
    for (const Entry& e : list)
        pairs.emplace_back(e.DeviceName, e.FileName);
    return pairs;
}

TEST(CatalogTest, EachKindListsOnlyItsOwnFilesInNameOrder) {
    RecordedNotices notices;
    MirrorInfo mirror(notices, CatalogData);
    ZOLTdriverInfo driver(notices, CatalogData);
    // Drops what the constructors reported, so the later check for silence covers the scans alone.
    notices.Clear();
    const std::string mirrorName = mirror.DeviceName;
    const std::string driverName = driver.DeviceName;

    std::vector<MirrorListEntry> mirrors{{"stale", "stale.ini"}};
    mirror.ScanCatalog(mirrors);
    // The upper-case .INI extension counts too, and a file without a name is listed as
    // NoDeviceName.
    EXPECT_EQ(PairsOf(mirrors), (Pairs{{"Mirror A", "A_mirror.ini"},
                                       {"Mirror C", "c_mirror.INI"},
                                       {"NoDeviceName", "j_unnamed_mirror.ini"}}));

    std::vector<ZOLTdriverListEntry> drivers{{"stale", "stale.ini"}};
    driver.ScanCatalog(drivers);
    // Listed by type alone: a driver file that Load would refuse still appears.
    EXPECT_EQ(PairsOf(drivers),
              (Pairs{{"Driver B", "b_driver.ini"}, {"NoDeviceName", "f_unnamed_driver.ini"}}));
    EXPECT_EQ(CatalogDeviceName(drivers, 1), "NoDeviceName");
    EXPECT_EQ(CatalogFileName(drivers, 0), "b_driver.ini");

    // A scan starts from an empty list and says nothing.
    mirror.ScanCatalog(mirrors);
    EXPECT_EQ(mirrors.size(), 3u);
    EXPECT_TRUE(notices.Texts().empty());
    // Scanning only fills the list: the description already loaded in each object stays.
    EXPECT_EQ(mirror.DeviceName, mirrorName);
    EXPECT_EQ(driver.DeviceName, driverName);
}

TEST(CatalogTest, EmptyOrMissingFolderGivesEmptyLists) {
    DeviceTestFolder empty;
    RecordedNotices notices;
    // The second path is never created, so a missing folder must act like an empty one and not
    // throw.
    for (const std::filesystem::path& folder : {empty.Path, empty.Path / "absent"}) {
        SCOPED_TRACE(folder.string());
        MirrorInfo mirror(notices, folder);
        ZOLTdriverInfo driver(notices, folder);
        std::vector<MirrorListEntry> mirrors{{"stale", "stale.ini"}};
        std::vector<ZOLTdriverListEntry> drivers{{"stale", "stale.ini"}};
        mirror.ScanCatalog(mirrors);
        driver.ScanCatalog(drivers);
        EXPECT_TRUE(mirrors.empty());
        EXPECT_TRUE(drivers.empty());
    }
}

} // namespace
