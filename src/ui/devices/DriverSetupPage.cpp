// DriverSetupPage: the driver catalogue's visits, previews and the driver choice.
#include "ui/devices/DriverSetupPage.h"

#include "app/DriverLoader.h"
#include "app/MirrorLoader.h"
#include "devices/MirrorInfo.h"

#include <QLabel>
#include <QVBoxLayout>

// Ties the shared catalogue page to the driver and mirror loaders. A visit rescans the drivers
// into the window's catalogue, lists them, applies the mirror's limit voltage again and refreshes
// the header and the write rate. A double click hands the selected file, or nothing, to the driver
// loader and then shows the rate anew. The loaders, descriptions and catalogue are held by
// reference, so they must outlive the page.
DriverSetupPage::DriverSetupPage(DriverLoader& drivers, MirrorLoader& mirrors,
                                 const ZOLTdriverInfo& driverInfo, const MirrorInfo& currentMirror,
                                 std::vector<ZOLTdriverListEntry>& catalog, QWidget* parent)
    : CatalogSetupPage("Driver", "No drivers found", false, parent), Drivers(drivers), Mirrors(mirrors),
      DriverInfo(driverInfo), CurrentMirror(currentMirror), Catalog(catalog),
      DriverWriteRateLabel(new QLabel(QString::fromStdString(drivers.WriteRateText()), this)) {
    DriverWriteRateLabel->setObjectName("DriverWriteRateLabel");
    DriverWriteRateLabel->setToolTip("Channel writes per second that the last driver choice measured; the "
                                     "waveform generator is timed by it");
    CurrentLayout()->addWidget(DriverWriteRateLabel);
}

void DriverSetupPage::RefreshDriverSetupPage() {
    DriverInfo.ScanCatalog(Catalog);
    // Has to follow the scan, as the lines are built from Catalog as it stands now.
    ListCatalog(Catalog);
    // Applied again so that the engine bounds the limit anew by its driver's maximum.
    Mirrors.SetLimitVoltage(CurrentMirror.LimitVoltage);
    // The hook is optional; calling an empty std::function would throw.
    if (RepaintHeaderStrip)
        RepaintHeaderStrip();
    DriverWriteRateLabel->setText(QString::fromStdString(Drivers.WriteRateText()));
    FocusListWhenVisible();
}

void DriverSetupPage::OnDriverDblClick() {
    // Also with nothing chosen: the current mirror is applied again.
    Drivers.OnDriverDblClick(SelectedFile());
    // The label holds a copy of the text, so it is set again once the loader has returned.
    DriverWriteRateLabel->setText(QString::fromStdString(Drivers.WriteRateText()));
}

std::optional<std::vector<std::string>> DriverSetupPage::PreviewLines(const std::string& fileName) {
    return Drivers.PreviewDriverFile(fileName);
}
