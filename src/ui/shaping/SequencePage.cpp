// SequencePage: building the Sequence page, binding its controls to the core, showing its values.
#include "ui/shaping/SequencePage.h"

#include "shaping/PatternSequence.h"
#include "ui/devices/CatalogList.h"
#include "ui/display/EditCommit.h"
#include "ui/display/UpDownArrows.h"
#include "ui/shaping/PatternDialogs.h"
#include "ui/shaping/QtFileDialog.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Lays out the pattern list, the cycling controls and the sequence file box, and forwards clicks,
// edits and list mouse or key releases to a PatternSequence, which decides what they do. The core
// in turn uses the page as its view: through it the core fills the list and the boxes, asks for a
// text and gets the open and save dialogs. The page registers itself once its controls are built
// and wired, and unregisters in its destructor. File dialogs can be swapped through
// SetFileDialogs, with the page's own pair as the fallback.
QPushButton* MakeButton(const char* name, const char* caption, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit* MakeEdit(const char* name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* MakeLabel(const char* name, const char* caption, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

SequencePage::SequencePage(PatternSequence& sequence, QWidget* parent)
    : QWidget(parent), Sequence(sequence),
      OwnOpenDialog(std::make_unique<QtFileDialog>(QFileDialog::AcceptOpen, "PatternOpenDialog", this)),
      OwnSaveDialog(std::make_unique<QtFileDialog>(QFileDialog::AcceptSave, "PatternSaveDialog", this)),
      OpenFileDialog(OwnOpenDialog.get()), SaveFileDialog(OwnSaveDialog.get()) {
    setObjectName("SequencePage");
    TextInput = [this](const QString& caption, const QString& prompt,
                       const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, initial, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };

    auto* patterns = new QGroupBox("Patterns", this);
    patterns->setObjectName("PatternGroupBox");
    PatternListBox = new QListWidget(patterns);
    PatternListBox->setObjectName("PatternListBox");
    PatternNumberBox = MakeEdit("PatternNumberBox", "0", patterns);
    PatternNumberBox->setMaximumWidth(60);
    PatternNumberUpDn = new UpDownArrows("PatternNumberUpDn", "Previous or next pattern", patterns);
    PatternTotalBox = MakeEdit("PatternTotalBox", "0", patterns);
    PatternTotalBox->setMaximumWidth(60);
    PatternAddButton = MakeButton("PatternAddButton", "Add", patterns);
    PatternAddButton->setToolTip("Append the mirror's voltages as a new pattern");
    PatternInsertButton = MakeButton("PatternInsertButton", "Insert", patterns);
    PatternInsertButton->setToolTip("Insert the mirror's voltages as a new pattern before the selected one");
    PatternDeleteButton = MakeButton("PatternDeleteButton", "Delete", patterns);
    PatternDeleteButton->setToolTip("Delete the selected pattern");
    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(MakeLabel("PatternNumberLabel", "Pattern", patterns));
    numberRow->addWidget(PatternNumberBox);
    numberRow->addWidget(PatternNumberUpDn);
    numberRow->addWidget(MakeLabel("PatternTotalLabel", "of", patterns));
    numberRow->addWidget(PatternTotalBox);
    numberRow->addStretch();
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(PatternAddButton);
    editRow->addWidget(PatternInsertButton);
    editRow->addWidget(PatternDeleteButton);
    auto* patternLayout = new QVBoxLayout(patterns);
    patternLayout->addWidget(PatternListBox, 1);
    patternLayout->addLayout(numberRow);
    patternLayout->addLayout(editRow);

    auto* cycling = new QGroupBox("Cycling", this);
    cycling->setObjectName("PatternCyclingGroupBox");
    PatternCyclingDelayBox =
        MakeEdit("PatternCyclingDelayBox", QString::number(Sequence.CyclingDelay()), cycling);
    PatternCyclingDelayBox->setMaximumWidth(80);
    PatternCyclingDelayUpDown = new UpDownArrows("PatternCyclingDelayUpDown", "Cycling period", cycling);
    PatternCycleRunButton = MakeButton("PatternCycleRunButton", "Run", cycling);
    PatternCyclePauseButton = MakeButton("PatternCyclePauseButton", "Pause", cycling);
    PatternCyclingStepButton = MakeButton("PatternCyclingStepButton", "Step", cycling);
    PatternCycleStopButton = MakeButton("PatternCycleStopButton", "Stop", cycling);
    auto* delayRow = new QHBoxLayout;
    delayRow->addWidget(MakeLabel("PatternCyclingDelayLabel", "Delay", cycling));
    delayRow->addWidget(PatternCyclingDelayBox);
    delayRow->addWidget(PatternCyclingDelayUpDown);
    delayRow->addWidget(MakeLabel("PatternCyclingDelayUnits", "msec", cycling));
    delayRow->addStretch();
    auto* runRow = new QHBoxLayout;
    for (QPushButton* button :
         {PatternCycleRunButton, PatternCyclePauseButton, PatternCyclingStepButton, PatternCycleStopButton})
        runRow->addWidget(button);
    auto* cyclingLayout = new QVBoxLayout(cycling);
    cyclingLayout->addLayout(delayRow);
    cyclingLayout->addLayout(runRow);

    auto* file = new QGroupBox("Sequence", this);
    file->setObjectName("SequenceFileGroupBox");
    PatternSequenceFileNameEdit = MakeEdit("PatternSequenceFileNameEdit", QString(), file);
    PatternSequenceNameEdit = MakeEdit("PatternSequenceNameEdit", QString(), file);
    SequenceLoadFileButton = MakeButton("SequenceLoadFileButton", "Load", file);
    SequenceSaveFileButton = MakeButton("SequenceSaveFileButton", "Save", file);
    SequencePatternListClearButton = MakeButton("SequencePatternListClearButton", "Clear", file);
    auto* fileGrid = new QGridLayout(file);
    fileGrid->addWidget(MakeLabel("PatternSequenceFileNameLabel", "File Name", file), 0, 0);
    fileGrid->addWidget(PatternSequenceFileNameEdit, 0, 1, 1, 3);
    fileGrid->addWidget(MakeLabel("PatternSequenceNameLabel", "Descriptor", file), 1, 0);
    fileGrid->addWidget(PatternSequenceNameEdit, 1, 1, 1, 3);
    fileGrid->addWidget(SequenceLoadFileButton, 2, 1);
    fileGrid->addWidget(SequenceSaveFileButton, 2, 2);
    fileGrid->addWidget(SequencePatternListClearButton, 2, 3);

    auto* right = new QVBoxLayout;
    right->addWidget(cycling);
    right->addWidget(file);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(patterns, 1);
    layout->addLayout(right, 1);

    // Only the operator's edits call the handlers, when committed (Enter, leaving the box): the
    // core writes the boxes itself. An arrow first commits what was typed beside it.
    ConnectEditCommit(PatternNumberBox, this,
                      [this] { Sequence.OnPatternNumberChange(PatternNumberBox->text().toStdString()); });
    connect(PatternNumberUpDn, &UpDownArrows::Up, this, [this] {
        CommitPendingEdit(PatternNumberBox);
        Sequence.OnPatternNumberUpDnClick(true);
    });
    connect(PatternNumberUpDn, &UpDownArrows::Down, this, [this] {
        CommitPendingEdit(PatternNumberBox);
        Sequence.OnPatternNumberUpDnClick(false);
    });
    // The total only shows the count: any keystroke puts it back at once.
    connect(PatternTotalBox, &QLineEdit::textEdited, this, [this] { Sequence.OnPatternTotalBoxChange(); });
    connect(PatternAddButton, &QPushButton::clicked, this, [this] { Sequence.OnPatternAddClick(); });
    connect(PatternInsertButton, &QPushButton::clicked, this, [this] { Sequence.OnPatternInsertClick(); });
    connect(PatternDeleteButton, &QPushButton::clicked, this, [this] { Sequence.OnPatternDeleteClick(); });
    ConnectEditCommit(PatternCyclingDelayBox, this, [this] {
        Sequence.OnPatternDelayChange(PatternCyclingDelayBox->text().toStdString());
    });
    connect(PatternCyclingDelayUpDown, &UpDownArrows::Up, this, [this] {
        CommitPendingEdit(PatternCyclingDelayBox);
        Sequence.OnPatternCyclingDelayUpDnClick(true);
    });
    connect(PatternCyclingDelayUpDown, &UpDownArrows::Down, this, [this] {
        CommitPendingEdit(PatternCyclingDelayBox);
        Sequence.OnPatternCyclingDelayUpDnClick(false);
    });
    connect(PatternCycleRunButton, &QPushButton::clicked, this,
            [this] { Sequence.OnPatternCyclingRunClick(); });
    connect(PatternCyclePauseButton, &QPushButton::clicked, this,
            [this] { Sequence.OnPatternCyclingPauseClick(); });
    connect(PatternCyclingStepButton, &QPushButton::clicked, this,
            [this] { Sequence.OnPatternCyclingStepClick(); });
    connect(PatternCycleStopButton, &QPushButton::clicked, this,
            [this] { Sequence.OnPatternCyclingStopClick(); });
    connect(SequenceLoadFileButton, &QPushButton::clicked, this,
            [this] { Sequence.OnPatternSetLoadClick(); });
    connect(SequenceSaveFileButton, &QPushButton::clicked, this, [this] {
        Sequence.OnPatternSetSaveClick(PatternSequenceNameEdit->text().toStdString(),
                                       PatternSequenceFileNameEdit->text().toStdString());
    });
    connect(SequencePatternListClearButton, &QPushButton::clicked, this,
            [this] { Sequence.OnPatternSetClearClick(); });
    auto* listEvents = new CatalogListEvents(*PatternListBox);
    listEvents->MouseReleased = [this](Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
        Sequence.OnPatternListMouseUp(button == Qt::LeftButton, LineAt(*PatternListBox, x, y).value_or(-1));
    };
    listEvents->KeyReleased = [this](std::uint16_t key, Qt::KeyboardModifiers) {
        Sequence.OnPatternListKeyUp(key, SelectedLineFromLast(*PatternListBox).value_or(-1),
                                    PatternListBox->count());
    };

    Sequence.SetView(this);
}

// Detaches before the members and child widgets are destroyed, so the core is not left with a
// pointer to a dead page. Sequence is only referenced and has to outlive the page.
SequencePage::~SequencePage() {
    Sequence.SetView(nullptr);
}

// Needs the controls, which the constructor has built, and five non-null actions. Call it once per
// set of actions: a second call would connect them again, and one menu choice would then run its
// command twice.
void SequencePage::BindFileMenu(QAction* loadPattern, QAction* savePattern, QAction* loadSet,
                                QAction* saveSet, QAction* clearSet) {
    // Loading and saving a single pattern has no button on this page, so these two call the core
    // directly.
    connect(loadPattern, &QAction::triggered, this, [this] { Sequence.OnPatternLoadClick(); });
    connect(savePattern, &QAction::triggered, this, [this] { Sequence.OnPatternSaveClick(); });
    // The set commands click the page's buttons, so menu and button share one path; saving from
    // the menu thus also picks up the typed descriptor and file name. click() does nothing on a
    // disabled button, so disabling one would silence its menu command as well.
    connect(loadSet, &QAction::triggered, SequenceLoadFileButton, &QPushButton::click);
    connect(saveSet, &QAction::triggered, SequenceSaveFileButton, &QPushButton::click);
    connect(clearSet, &QAction::triggered, SequencePatternListClearButton, &QPushButton::click);
    for (QAction* action : {loadPattern, savePattern, loadSet, saveSet, clearSet})
        action->setEnabled(true);
}

// The two arguments are independent: null puts the page's own dialog back for that role. A dialog
// passed in is not owned and has to stay alive until it is replaced or the page is gone.
void SequencePage::SetFileDialogs(FileDialog* open, FileDialog* save) {
    OpenFileDialog = open ? open : OwnOpenDialog.get();
    SaveFileDialog = save ? save : OwnSaveDialog.get();
}

// Rebuilds the list from scratch. clear() also drops the current line, so a selection has to be
// set again afterwards with SelectPatternLine.
void SequencePage::ShowPatternList(const std::vector<std::string>& names) {
    PatternListBox->clear();
    for (const std::string& name : names)
        PatternListBox->addItem(QString::fromStdString(name));
}

// Rows count from 0, so the line must be given in that numbering and after the list has been
// filled.
void SequencePage::SelectPatternLine(int line) {
    PatternListBox->setCurrentRow(line);
}

// setText raises textChanged but not textEdited, so this does not come back as input and needs no
// comparison with the old text. It also moves the cursor to the end of the box.
void SequencePage::ShowPatternNumber(const std::string& text) {
    PatternNumberBox->setText(QString::fromStdString(text));
}

void SequencePage::ShowPatternTotal(const std::string& text) {
    PatternTotalBox->setText(QString::fromStdString(text));
}

void SequencePage::ShowCyclingDelay(const std::string& text) {
    PatternCyclingDelayBox->setText(QString::fromStdString(text));
}

void SequencePage::ShowSequenceFileName(const std::string& text) {
    PatternSequenceFileNameEdit->setText(QString::fromStdString(text));
}

void SequencePage::ShowSequenceName(const std::string& text) {
    PatternSequenceNameEdit->setText(QString::fromStdString(text));
}

// Passes the answer through with its distinction intact: nullopt for a cancelled prompt, an empty
// string for an accepted empty one. TextInput is called without a test because the constructor
// fills it, so whatever replaces it must be callable too.
std::optional<std::string> SequencePage::AskText(const std::string& caption, const std::string& prompt,
                                                 const std::string& initial) {
    const std::optional<QString> text = TextInput(
        QString::fromStdString(caption), QString::fromStdString(prompt), QString::fromStdString(initial));
    if (!text)
        return std::nullopt;
    return text->toStdString();
}

void SequencePage::ShowStatus(StatusKind kind, const std::string& text) {
    if (StatusLine)
        StatusLine(kind, QString::fromStdString(text));
}

std::optional<std::filesystem::path>
SequencePage::ChoosePatternFile(PatternFileUse use, const std::filesystem::path& folder,
                                const std::optional<std::string>& suggestedName) {
    const bool save = use == PatternFileUse::SaveSingle || use == PatternFileUse::SaveSet;
    FileDialog& dialog = save ? *SaveFileDialog : *OpenFileDialog;
    ConfigurePatternDialog(dialog, use, folder);
    if (suggestedName)
        dialog.FileName = *suggestedName;
    if (!dialog.Execute())
        return std::nullopt;
    return std::filesystem::path(dialog.FileName);
}
