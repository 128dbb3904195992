// DriverSetupPage: driver catalogue list, preview memo and current-driver memo.
#include "ui/devices/DriverSetupPage.h"

#include "app/DriverLoader.h"
#include "app/MirrorLoader.h"
#include "devices/MirrorInfo.h"
#include "ui/devices/CatalogList.h"

#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <optional>

DriverSetupPage::DriverSetupPage(DriverLoader& drivers, MirrorLoader& mirrors,
                                 const ZOLTdriverInfo& driverInfo, const MirrorInfo& currentMirror,
                                 std::vector<ZOLTdriverListEntry>& catalog, QWidget* parent)
    : QWidget(parent), Drivers(drivers), Mirrors(mirrors), DriverInfo(driverInfo),
      CurrentMirror(currentMirror), Catalog(catalog),
      DriverTypesGroupBox(new QGroupBox(QStringLiteral("Available Driver Types"), this)),
      DriverTypesLabel(new QLabel(QStringLiteral("Driver Types"), DriverTypesGroupBox)),
      DriverParametersLabel(new QLabel(QStringLiteral("Driver Parameters"), DriverTypesGroupBox)),
      DriverTypeListBox(new QListWidget(DriverTypesGroupBox)),
      DriverTypeMemoBox(new QPlainTextEdit(QStringLiteral("No drivers found"), DriverTypesGroupBox)),
      CurrentDriverGroupBox(new QGroupBox(QStringLiteral("Current Driver"), this)),
      CurrentDriverMemoBox(new QPlainTextEdit(QStringLiteral("No driver loaded"), CurrentDriverGroupBox)),
      DriverDblClickLabel(new QLabel(QStringLiteral("Double click driver type to load"), this)),
      ListEvents(new CatalogListEvents(*DriverTypeListBox)) {
    setObjectName(QStringLiteral("DriverSetupPageContent"));
    DriverTypesGroupBox->setObjectName(QStringLiteral("DriverTypesGroupBox"));
    DriverTypesLabel->setObjectName(QStringLiteral("DriverTypesLabel"));
    DriverParametersLabel->setObjectName(QStringLiteral("DriverParametersLabel"));
    DriverTypeListBox->setObjectName(QStringLiteral("DriverTypeListBox"));
    DriverTypeListBox->setToolTip(QStringLiteral("List of known driver types"));
    DriverTypeListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    DriverTypeListBox->addItem(QStringLiteral("No drivers found"));
    DriverTypeMemoBox->setObjectName(QStringLiteral("DriverTypeMemoBox"));
    DriverTypeMemoBox->setToolTip(
        QStringLiteral("Shows information about the driver type highlighted above"));
    // The operator may type here; nothing reads it.
    DriverTypeMemoBox->setReadOnly(false);
    CurrentDriverGroupBox->setObjectName(QStringLiteral("CurrentDriverGroupBox"));
    CurrentDriverMemoBox->setObjectName(QStringLiteral("CurrentDriverMemoBox"));
    CurrentDriverMemoBox->setToolTip(QStringLiteral("Shows parameters for currently loaded driver"));
    CurrentDriverMemoBox->setReadOnly(true);
    DriverDblClickLabel->setObjectName(QStringLiteral("DriverDblClickLabel"));
    QFont bold = DriverDblClickLabel->font();
    bold.setBold(true);
    DriverDblClickLabel->setFont(bold);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    DriverTypeMemoBox->setFont(fixed);
    CurrentDriverMemoBox->setFont(fixed);

    auto* types = new QGridLayout(DriverTypesGroupBox);
    types->addWidget(DriverTypesLabel, 0, 0);
    types->addWidget(DriverParametersLabel, 0, 1);
    types->addWidget(DriverTypeListBox, 1, 0);
    types->addWidget(DriverTypeMemoBox, 1, 1);
    types->setColumnStretch(0, 1);
    types->setColumnStretch(1, 1);

    auto* current = new QVBoxLayout(CurrentDriverGroupBox);
    current->addWidget(CurrentDriverMemoBox);

    auto* page = new QVBoxLayout(this);
    page->addWidget(DriverTypesGroupBox, 2);
    page->addWidget(DriverDblClickLabel);
    page->addWidget(CurrentDriverGroupBox, 1);

    ListEvents->MouseReleased = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        DriverTypeItemClick(button, shift, x, y);
    };
    ListEvents->KeyReleased = [this](std::uint16_t key, Qt::KeyboardModifiers shift) {
        DriverTypeKeyPress(key, shift);
    };
    ListEvents->DoubleClicked = [this] { OnDriverDblClick(); };
}

void DriverSetupPage::ShowCurrentDriver(const std::vector<std::string>& lines) {
    SetMemoLines(*CurrentDriverMemoBox, lines);
}

void DriverSetupPage::RefreshDriverSetupPage() {
    DriverInfo.ScanCatalog(Catalog);
    DriverTypeListBox->clear();
    if (!Catalog.empty()) {
        for (const ZOLTdriverListEntry& entry : Catalog)
            DriverTypeListBox->addItem(QString::fromStdString(entry.DeviceName));
        DriverTypeListBox->setCurrentRow(0);
        PreviewDriverFile(Catalog.front().FileName);
    }
    // Applied again so that the engine bounds the limit anew by its driver's maximum.
    Mirrors.SetLimitVoltage(CurrentMirror.LimitVoltage);
    if (RepaintHeaderStrip)
        RepaintHeaderStrip();
    if (isVisible())
        DriverTypeListBox->setFocus();
}

void DriverSetupPage::DriverTypeItemClick(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    if (button != Qt::LeftButton)
        return;
    const auto line = LineAt(*DriverTypeListBox, x, y);
    if (!line)
        return;
    if (const ZOLTdriverListEntry* entry = EntryOf(*line))
        PreviewDriverFile(entry->FileName);
}

void DriverSetupPage::DriverTypeKeyPress(std::uint16_t virtualKey, Qt::KeyboardModifiers) {
    if (!IsListMoveKey(virtualKey) || DriverTypeListBox->count() == 0)
        return;
    const int line = SelectedLineFromLast(*DriverTypeListBox).value_or(0);
    if (const ZOLTdriverListEntry* entry = EntryOf(line))
        PreviewDriverFile(entry->FileName);
}

void DriverSetupPage::OnDriverDblClick() {
    std::optional<std::string> fileName;
    if (const auto line = SelectedLineFromLast(*DriverTypeListBox))
        if (const ZOLTdriverListEntry* entry = EntryOf(*line))
            fileName = entry->FileName;
    // Also with nothing chosen: the current mirror is applied again.
    Drivers.OnDriverDblClick(fileName);
}

void DriverSetupPage::PreviewDriverFile(const std::string& fileName) {
    // A file that cannot be read leaves the memo as it was (the loader has said why).
    if (const auto lines = Drivers.PreviewDriverFile(fileName))
        SetMemoLines(*DriverTypeMemoBox, *lines);
}

const ZOLTdriverListEntry* DriverSetupPage::EntryOf(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= Catalog.size())
        return nullptr;
    return &Catalog[static_cast<std::size_t>(line)];
}
