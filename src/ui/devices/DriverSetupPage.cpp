// DriverSetupPage: the driver catalogue's visits, previews and the driver choice.
#include "ui/devices/DriverSetupPage.h"

#include "app/DriverLoader.h"
#include "app/MirrorLoader.h"
#include "devices/MirrorInfo.h"

DriverSetupPage::DriverSetupPage(DriverLoader& drivers, MirrorLoader& mirrors,
                                 const ZOLTdriverInfo& driverInfo, const MirrorInfo& currentMirror,
                                 std::vector<ZOLTdriverListEntry>& catalog, QWidget* parent)
    : CatalogSetupPage("Driver", "No drivers found", false, parent), Drivers(drivers), Mirrors(mirrors),
      DriverInfo(driverInfo), CurrentMirror(currentMirror), Catalog(catalog) {}

void DriverSetupPage::RefreshDriverSetupPage() {
    DriverInfo.ScanCatalog(Catalog);
    ListCatalog(Catalog);
    // Applied again so that the engine bounds the limit anew by its driver's maximum.
    Mirrors.SetLimitVoltage(CurrentMirror.LimitVoltage);
    if (RepaintHeaderStrip)
        RepaintHeaderStrip();
    FocusListWhenVisible();
}

void DriverSetupPage::OnDriverDblClick() {
    // Also with nothing chosen: the current mirror is applied again.
    Drivers.OnDriverDblClick(SelectedFile());
}

std::optional<std::vector<std::string>> DriverSetupPage::PreviewLines(const std::string& fileName) {
    return Drivers.PreviewDriverFile(fileName);
}
