// CatalogSetupPage: the controls, list lines and handlers shared by the two setup pages.
#include "ui/devices/CatalogSetupPage.h"

#include "ui/devices/CatalogList.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// The file a list line stands for.
constexpr int FileRole = Qt::UserRole;

// Returns the widget it was given with its concrete type, so a control can be created, named and
// stored in one expression.
template <typename T> T* Named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

} // namespace

// kind goes into object names and captions as written and into running text in lower case:
// "Mirror" gives MirrorTypeListBox and "No mirrors found". Nothing may be previewed from here,
// since PreviewLines is still pure virtual while this base is being constructed.
CatalogSetupPage::CatalogSetupPage(const QString& kind, const QString& typeMemoText, bool typeMemoReadOnly,
                                   QWidget* parent)
    : QWidget(parent) {
    const QString lower = kind.toLower();
    setObjectName(kind + "SetupPageContent");
    TypesGroupBox =
        Named(new QGroupBox(QString("Available %1 Types").arg(kind), this), kind + "TypesGroupBox");
    auto* typesLabel = Named(new QLabel(kind + " Types", TypesGroupBox), kind + "TypesLabel");
    auto* parametersLabel = Named(new QLabel(kind + " Parameters", TypesGroupBox), kind + "ParametersLabel");
    TypeListBox = Named(new QListWidget(TypesGroupBox), kind + "TypeListBox");
    TypeListBox->setToolTip(QString("List of known %1 types").arg(lower));
    TypeListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // Added without FileRole data, so FileOfLine yields nothing for it and a click on it leaves
    // the preview memo alone.
    TypeListBox->addItem(QString("No %1s found").arg(lower));
    TypeMemoBox = Named(new QPlainTextEdit(typeMemoText, TypesGroupBox), kind + "TypeMemoBox");
    TypeMemoBox->setToolTip(QString("Shows information about the %1 type highlighted above").arg(lower));
    TypeMemoBox->setReadOnly(typeMemoReadOnly);
    CurrentGroupBox = Named(new QGroupBox("Current " + kind, this), "Current" + kind + "GroupBox");
    CurrentMemoBox = Named(new QPlainTextEdit(QString("No %1 loaded").arg(lower), CurrentGroupBox),
                           "Current" + kind + "MemoBox");
    CurrentMemoBox->setToolTip(QString("Shows parameters for currently loaded %1").arg(lower));
    CurrentMemoBox->setReadOnly(true);
    auto* dblClickLabel =
        Named(new QLabel(QString("Double click %1 type to load").arg(lower), this), kind + "DblClickLabel");
    QFont bold = dblClickLabel->font();
    bold.setBold(true);
    dblClickLabel->setFont(bold);

    // Parameter lines are aligned by their labels' spaces.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    TypeMemoBox->setFont(fixed);
    CurrentMemoBox->setFont(fixed);
    // Room for every parameter line (a driver has five) without a scroll bar, also when the page
    // shows more below the memo. The style sets the frame only when it polishes the memo, so a
    // sixth line's height stands in for it.
    CurrentMemoBox->setMinimumHeight(6 * QFontMetrics(fixed).lineSpacing() +
                                     2 * qCeil(CurrentMemoBox->document()->documentMargin()));

    auto* types = new QGridLayout(TypesGroupBox);
    types->addWidget(typesLabel, 0, 0);
    types->addWidget(parametersLabel, 0, 1);
    types->addWidget(TypeListBox, 1, 0);
    types->addWidget(TypeMemoBox, 1, 1);
    types->setColumnStretch(0, 1);
    types->setColumnStretch(1, 1);

    CurrentBoxLayout = new QVBoxLayout(CurrentGroupBox);
    CurrentBoxLayout->addWidget(CurrentMemoBox);

    auto* page = new QVBoxLayout(this);
    // Spare height is shared 2 to 1 between the catalogue and the current description; the label
    // between them has no stretch.
    page->addWidget(TypesGroupBox, 2);
    page->addWidget(dblClickLabel);
    page->addWidget(CurrentGroupBox, 1);

    // The router makes itself a child of the list and is deleted with it, so the page keeps only a
    // plain pointer.
    ListEvents = new CatalogListEvents(*TypeListBox);
    ListEvents->MouseReleased = [this](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
        ItemClick(button, x, y);
    };
    ListEvents->KeyReleased = [this](std::uint16_t key, Qt::KeyboardModifiers) { KeyPress(key); };
    ListEvents->DoubleClicked = [this] { ListDoubleClicked(); };
}

void CatalogSetupPage::ShowCurrentLines(const std::vector<std::string>& lines) {
    SetMemoLines(*CurrentMemoBox, lines);
}

// clear() comes before the empty test, so an empty catalogue also removes the earlier lines. Each
// file name is stored with its own line, so two entries with the same name still lead to different
// files.
void CatalogSetupPage::ListLines(const std::vector<std::pair<std::string, std::string>>& lines) {
    TypeListBox->clear();
    if (lines.empty())
        return;
    for (const auto& [name, file] : lines) {
        auto* item = new QListWidgetItem(QString::fromStdString(name), TypeListBox);
        item->setData(FileRole, QString::fromStdString(file));
        item->setToolTip(QString::fromStdString(name + "\nFile: " + file));
    }
    TypeListBox->setCurrentRow(0);
    // Selecting a row in code raises no preview, as only mouse and key releases are routed to the
    // handlers, so the first file is previewed explicitly.
    Preview(lines.front().second);
}

// Goes from point to line to file and stops where a stage yields nothing, so a click below the
// last line keeps the present preview.
void CatalogSetupPage::ItemClick(Qt::MouseButton button, int x, int y) {
    if (button != Qt::LeftButton)
        return;
    if (const auto line = LineAt(*TypeListBox, x, y))
        if (const auto file = FileOfLine(*line))
            Preview(*file);
}

void CatalogSetupPage::KeyPress(std::uint16_t virtualKey) {
    if (!IsListMoveKey(virtualKey) || TypeListBox->count() == 0)
        return;
    // Line 0 also when nothing is selected.
    if (const auto file = FileOfLine(SelectedLineFromLast(*TypeListBox).value_or(0)))
        Preview(*file);
}

std::optional<std::string> CatalogSetupPage::SelectedFile() const {
    if (const auto line = SelectedLineFromLast(*TypeListBox))
        return FileOfLine(*line);
    return std::nullopt;
}

// isVisible() is also false while a parent is hidden, so refreshing a page in the background does
// not take the focus from another control.
void CatalogSetupPage::FocusListWhenVisible() {
    if (isVisible())
        TypeListBox->setFocus();
}

std::optional<std::string> CatalogSetupPage::FileOfLine(int line) const {
    // The design-time line stands for no file.
    const QListWidgetItem* item = TypeListBox->item(line);
    // item() gives null for a line out of range, and data() gives an invalid value for a role that
    // was never set. An empty file name is still a valid value and is returned as an empty string.
    if (item == nullptr || !item->data(FileRole).isValid())
        return std::nullopt;
    return item->data(FileRole).toString().toStdString();
}

// The derived page supplies the lines through PreviewLines. They replace the memo's whole text,
// including anything typed into it.
void CatalogSetupPage::Preview(const std::string& fileName) {
    // A file that cannot be read leaves the memo as it was (the loader has said why).
    if (const auto lines = PreviewLines(fileName))
        SetMemoLines(*TypeMemoBox, *lines);
}
