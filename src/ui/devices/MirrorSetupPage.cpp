// MirrorSetupPage: mirror catalogue list, preview memo and current-mirror memo.
#include "ui/devices/MirrorSetupPage.h"

#include "ui/shell/MainPages.h"

#include "app/MirrorLoader.h"
#include "devices/DeviceParameters.h"
#include "ui/devices/CatalogList.h"

#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

MirrorSetupPage::MirrorSetupPage(MirrorLoader& mirrors, const MirrorInfo& currentMirror,
                                 std::vector<MirrorListEntry>& catalog, QWidget* parent)
    : QWidget(parent), Mirrors(mirrors), CurrentMirror(currentMirror), Catalog(catalog),
      MirrorTypesGroupBox(new QGroupBox(QStringLiteral("Available Mirror Types"), this)),
      MirrorTypesLabel(new QLabel(QStringLiteral("Mirror Types"), MirrorTypesGroupBox)),
      MirrorParametersLabel(new QLabel(QStringLiteral("Mirror Parameters"), MirrorTypesGroupBox)),
      MirrorTypeListBox(new QListWidget(MirrorTypesGroupBox)),
      MirrorTypeMemoBox(new QPlainTextEdit(MirrorTypesGroupBox)),
      CurrentMirrorGroupBox(new QGroupBox(QStringLiteral("Current Mirror"), this)),
      CurrentMirrorMemoBox(new QPlainTextEdit(QStringLiteral("No mirror loaded"), CurrentMirrorGroupBox)),
      MirrorDblClickLabel(new QLabel(QStringLiteral("Double click mirror type to load"), this)),
      ListEvents(new CatalogListEvents(*MirrorTypeListBox)) {
    setObjectName(QStringLiteral("MirrorSetupPageContent"));
    MirrorTypesGroupBox->setObjectName(QStringLiteral("MirrorTypesGroupBox"));
    MirrorTypesLabel->setObjectName(QStringLiteral("MirrorTypesLabel"));
    MirrorParametersLabel->setObjectName(QStringLiteral("MirrorParametersLabel"));
    MirrorTypeListBox->setObjectName(QStringLiteral("MirrorTypeListBox"));
    MirrorTypeListBox->setToolTip(QStringLiteral("List of known mirror types"));
    MirrorTypeListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    MirrorTypeListBox->addItem(QStringLiteral("No mirrors found"));
    MirrorTypeMemoBox->setObjectName(QStringLiteral("MirrorTypeMemoBox"));
    MirrorTypeMemoBox->setToolTip(
        QStringLiteral("Shows information about the mirror type highlighted above"));
    MirrorTypeMemoBox->setReadOnly(true);
    CurrentMirrorGroupBox->setObjectName(QStringLiteral("CurrentMirrorGroupBox"));
    CurrentMirrorMemoBox->setObjectName(QStringLiteral("CurrentMirrorMemoBox"));
    CurrentMirrorMemoBox->setToolTip(QStringLiteral("Shows parameters for currently loaded mirror"));
    CurrentMirrorMemoBox->setReadOnly(true);
    MirrorDblClickLabel->setObjectName(QStringLiteral("MirrorDblClickLabel"));
    QFont bold = MirrorDblClickLabel->font();
    bold.setBold(true);
    MirrorDblClickLabel->setFont(bold);

    // Parameter lines are aligned by their labels' spaces.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    MirrorTypeMemoBox->setFont(fixed);
    CurrentMirrorMemoBox->setFont(fixed);

    auto* types = new QGridLayout(MirrorTypesGroupBox);
    types->addWidget(MirrorTypesLabel, 0, 0);
    types->addWidget(MirrorParametersLabel, 0, 1);
    types->addWidget(MirrorTypeListBox, 1, 0);
    types->addWidget(MirrorTypeMemoBox, 1, 1);
    types->setColumnStretch(0, 1);
    types->setColumnStretch(1, 1);

    auto* current = new QVBoxLayout(CurrentMirrorGroupBox);
    current->addWidget(CurrentMirrorMemoBox);

    auto* page = new QVBoxLayout(this);
    page->addWidget(MirrorTypesGroupBox, 2);
    page->addWidget(MirrorDblClickLabel);
    page->addWidget(CurrentMirrorGroupBox, 1);

    ListEvents->MouseReleased = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
        MirrorTypeItemClick(button, shift, x, y);
    };
    ListEvents->KeyReleased = [this](std::uint16_t key, Qt::KeyboardModifiers shift) {
        MirrorTypeKeyPress(key, shift);
    };
    ListEvents->DoubleClicked = [this] { OnMirrorDblClick(); };
}

void MirrorSetupPage::ShowCurrentMirror(const std::vector<std::string>& lines) {
    SetMemoLines(*CurrentMirrorMemoBox, lines);
}

void MirrorSetupPage::RefreshMirrorSetupPage() {
    // Every visit rescans, so files added while the program runs are listed.
    CurrentMirror.ScanCatalog(Catalog);
    MirrorTypeListBox->clear();
    if (!Catalog.empty()) {
        for (const MirrorListEntry& entry : Catalog)
            MirrorTypeListBox->addItem(QString::fromStdString(entry.DeviceName));
        MirrorTypeListBox->setCurrentRow(0);
        PreviewMirrorFile(Catalog.front().FileName);
    }
    ShowCurrentMirror(MirrorParameterLines(CurrentMirror));
    if (RepaintHeaderStrip)
        RepaintHeaderStrip();
    if (isVisible())
        MirrorTypeListBox->setFocus();
}

void MirrorSetupPage::MirrorTypeItemClick(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    if (button != Qt::LeftButton)
        return;
    const auto line = LineAt(*MirrorTypeListBox, x, y);
    if (!line)
        return;
    if (const MirrorListEntry* entry = EntryOf(*line))
        PreviewMirrorFile(entry->FileName);
}

void MirrorSetupPage::MirrorTypeKeyPress(std::uint16_t virtualKey, Qt::KeyboardModifiers) {
    if (!IsListMoveKey(virtualKey) || MirrorTypeListBox->count() == 0)
        return;
    // Line 0 also when nothing is selected.
    const int line = SelectedLineFromLast(*MirrorTypeListBox).value_or(0);
    if (const MirrorListEntry* entry = EntryOf(line))
        PreviewMirrorFile(entry->FileName);
}

void MirrorSetupPage::OnMirrorDblClick() {
    const auto line = SelectedLineFromLast(*MirrorTypeListBox);
    if (!line)
        return;
    const MirrorListEntry* entry = EntryOf(*line);
    if (entry == nullptr)
        return;
    // Copied: a message box during the load runs events, and a page visit refills the catalogue.
    const std::string fileName = entry->FileName;
    Mirrors.LoadMirrorFile(fileName);
    // The usual first configuration goes on with the driver while no map file has been read.
    if (Mirrors.NoMapFileLoadedYet() && SelectPage)
        SelectPage(DriverSetupPageIndex);
}

void MirrorSetupPage::PreviewMirrorFile(const std::string& fileName) {
    // A file that cannot be read leaves the memo as it was (the loader has said why).
    if (const auto lines = Mirrors.PreviewMirrorFile(fileName))
        SetMemoLines(*MirrorTypeMemoBox, *lines);
}

const MirrorListEntry* MirrorSetupPage::EntryOf(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= Catalog.size())
        return nullptr;
    return &Catalog[static_cast<std::size_t>(line)];
}
