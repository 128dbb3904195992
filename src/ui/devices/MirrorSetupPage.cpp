// MirrorSetupPage: the mirror catalogue's visits, previews and the mirror choice.
#include "ui/devices/MirrorSetupPage.h"

#include "app/MirrorLoader.h"
#include "devices/DeviceParameters.h"
#include "ui/MainPages.h"

MirrorSetupPage::MirrorSetupPage(MirrorLoader& mirrors, const MirrorInfo& currentMirror,
                                 std::vector<MirrorListEntry>& catalog, QWidget* parent)
    : CatalogSetupPage("Mirror", QString(), true, parent), Mirrors(mirrors), CurrentMirror(currentMirror),
      Catalog(catalog) {}

void MirrorSetupPage::RefreshMirrorSetupPage() {
    // Every visit rescans, so files added while the program runs are listed.
    CurrentMirror.ScanCatalog(Catalog);
    ListCatalog(Catalog);
    ShowCurrentMirror(MirrorParameterLines(CurrentMirror));
    if (RepaintHeaderStrip)
        RepaintHeaderStrip();
    FocusListWhenVisible();
}

void MirrorSetupPage::OnMirrorDblClick() {
    const auto fileName = SelectedFile();
    if (!fileName)
        return;
    Mirrors.LoadMirrorFile(*fileName);
    // The usual first configuration goes on with the driver while no map file has been read.
    if (Mirrors.NoMapFileLoadedYet() && SelectPage)
        SelectPage(DriverSetupPageIndex);
}

std::optional<std::vector<std::string>> MirrorSetupPage::PreviewLines(const std::string& fileName) {
    return Mirrors.PreviewMirrorFile(fileName);
}
