// GeneratorPage: controls of the waveform generator and the pulse loop, and their handlers.
#include "ui/shaping/GeneratorPage.h"

#include "shaping/Generator.h"
#include "ui/display/EditCommit.h"
#include "ui/display/UpDownArrows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Builds two boxes of controls for a Generator and carries values both ways between them. Text
// typed into an edit, or an arrow click, becomes a setter call on Gen, and Gen answers through
// ShowGeneratorField, which writes an edit only if its text differs. That comparison ends the
// circle, because the edits listen to textChanged, which setText raises too. Boxes maps a
// GeneratorField to its edit and is shared by the handlers and the write-back, so the edits have
// to be built before Gen gets the page as its view.
QLabel* Label(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QPushButton* Button(const char* name, const char* caption, const char* hint, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    return button;
}

} // namespace

GeneratorPage::GeneratorPage(Generator& generator, QWidget* parent) : QWidget(parent), Gen(generator) {
    setObjectName(QStringLiteral("GeneratorPageControls"));
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(BuildWaveformBox());
    boxes->addWidget(BuildPulseBox());
    boxes->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(BuildInstructions());
    layout->addStretch();
    // Registered last, when both boxes are built: from here on Gen may call ShowGeneratorField,
    // and that needs the edits in Boxes.
    Gen.SetView(this);
}

// Gen is only referenced, not owned, and has to outlive the page. Clearing the view here keeps it
// from writing to edits that are about to be destroyed with the page.
GeneratorPage::~GeneratorPage() {
    Gen.SetView(nullptr);
}

QLineEdit* GeneratorPage::AddEdit(GeneratorField field, const char* name, const char* text,
                                  const char* hint) {
    auto* box = new QLineEdit(QString::fromLatin1(text));
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(QString::fromLatin1(hint));
    box->setMaximumWidth(70);
    Boxes[field] = box;
    if (field == GeneratorField::WaveFreqBox)
        ConnectEditCommit(box, this, [this] { OnWaveFreqBoxChange(); });
    else
        ConnectEditCommit(box, this, [this, field] { OnIntegerBoxChange(field); });
    return box;
}

// Turns Up and Down into +1 and -1 for OnUpDownClick. The position of the arrows moves along but
// is not read, because the number being stepped is the one Gen holds.
UpDownArrows* GeneratorPage::AddUpDown(GeneratorField field, const char* name, const char* hint) {
    auto* arrows = new UpDownArrows(QString::fromLatin1(name), QString::fromLatin1(hint));
    // Min 0, position 0, wrapping: only the direction of a click is used.
    arrows->SetRange(0, 100);
    arrows->SetPosition(0);
    arrows->SetWrap(true);
    connect(arrows, &UpDownArrows::Up, this, [this, field] { OnUpDownClick(field, 1); });
    connect(arrows, &UpDownArrows::Down, this, [this, field] { OnUpDownClick(field, -1); });
    return arrows;
}

QWidget* GeneratorPage::BuildWaveformBox() {
    auto* box = new QGroupBox(QStringLiteral("Waveform Generator"));
    box->setObjectName(QStringLiteral("WaveformGeneratorBox"));
    box->setToolTip(QStringLiteral("Controls for driving a single control group with a waveform"));

    auto* shapes = new QGroupBox(QStringLiteral("Waveform"), box);
    shapes->setObjectName(QStringLiteral("WaveformGroup"));
    shapes->setToolTip(QStringLiteral("Selects waveform type"));
    WaveformGroup = new QButtonGroup(shapes);
    auto* shapeLayout = new QVBoxLayout(shapes);
    const char* items[] = {"Sine", "Triangle", "Square"};
    // The button ids 0 to 2 follow the order of items, and OnWaveformGroupClick derives the shape
    // number from the id. Reordering the captions would therefore change which shape a button
    // selects.
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(QString::fromLatin1(items[i]), shapes);
        item->setObjectName(QStringLiteral("WaveformGroupItem%1").arg(i));
        item->setToolTip(shapes->toolTip());
        item->setChecked(i == 0);
        WaveformGroup->addButton(item, i);
        shapeLayout->addWidget(item);
    }
    connect(WaveformGroup, &QButtonGroup::idClicked, this, &GeneratorPage::OnWaveformGroupClick);

    const char* freqHint = "Selects waveform frequency";
    const char* chanHint = "Selects the control group for output";
    const char* voltHint = "Selects the function peak voltage";
    // The edits and arrows come without a parent. They get one when the grid, inside top, is added
    // to the layout installed on box; leaving the grid out of that layout would leave them without
    // an owner.
    auto* grid = new QGridLayout;
    grid->addWidget(Label("WaveFreqLabel", "Freq", box), 0, 0);
    grid->addWidget(AddEdit(GeneratorField::WaveFreqBox, "WaveFreqBox", "1.0", freqHint), 0, 1);
    grid->addWidget(AddUpDown(GeneratorField::WaveFreqBox, "WaveFreqUpDown", freqHint), 0, 2);
    grid->addWidget(Label("WaveHzLabel", "Hz", box), 0, 3);
    grid->addWidget(Label("WaveChanLabel", "Group", box), 1, 0);
    grid->addWidget(AddEdit(GeneratorField::WaveChanBox, "WaveChanBox", "1", chanHint), 1, 1);
    grid->addWidget(AddUpDown(GeneratorField::WaveChanBox, "WaveChanUpDown", chanHint), 1, 2);
    grid->addWidget(Label("WaveVoltageLabel", "Voltage", box), 2, 0);
    grid->addWidget(AddEdit(GeneratorField::WaveVoltageBox, "WaveVoltageBox", "100", voltHint), 2, 1);
    grid->addWidget(AddUpDown(GeneratorField::WaveVoltageBox, "WaveVoltageUpDown", voltHint), 2, 2);
    grid->addWidget(Label("WaveVLabel", "V", box), 2, 3);

    auto* run = Button("WaveRunButton", "Run", "Begins waveform generation", box);
    auto* stop =
        Button("WaveStopButton", "Stop", "Stops waveform generation and return to initial state", box);
    // Run passes no values: the edits and arrows have already handed theirs to Gen as they
    // changed.
    connect(run, &QPushButton::clicked, this, [this] { Gen.WaveRun(); });
    connect(stop, &QPushButton::clicked, this, [this] { Gen.WaveStop(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(run);
    buttons->addWidget(stop);

    auto* note = Label("Label1", "Note: In order to increase speed, waveform outputs are not displayed", box);
    note->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(shapes);
    top->addLayout(grid);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(note);
    return box;
}

// Follows the pattern of the waveform box: one AddEdit and one AddUpDown per value, both given the
// same GeneratorField. A mismatch between the two would make the arrows step a different value
// from the one shown beside them.
QWidget* GeneratorPage::BuildPulseBox() {
    auto* box = new QGroupBox(QStringLiteral("Pulse Loop"));
    box->setObjectName(QStringLiteral("PulseLoopBox"));
    box->setToolTip(QStringLiteral("Controls for cycling a pulse among control groups"));

    const char* voltHint = "Selects pulse voltage";
    const char* timeHint = "Selects time between pulse updates";
    const char* skipHint = "Selects a control group to skip";
    const char* groupHint = "Current control group being pulsed";
    auto* grid = new QGridLayout;
    grid->addWidget(Label("PulseVoltageLabel", "Voltage", box), 0, 0);
    grid->addWidget(AddEdit(GeneratorField::PulseVoltageBox, "PulseVoltageBox", "100", voltHint), 0, 1);
    grid->addWidget(AddUpDown(GeneratorField::PulseVoltageBox, "PulseLoopVoltageUpDown", voltHint), 0, 2);
    grid->addWidget(Label("PulseTimeLabel", "Time(msec)", box), 1, 0);
    grid->addWidget(AddEdit(GeneratorField::PulseTimeBox, "PulseTimeBox", "1000", timeHint), 1, 1);
    grid->addWidget(AddUpDown(GeneratorField::PulseTimeBox, "PulseLoopTimeUpDown", timeHint), 1, 2);
    grid->addWidget(Label("PulseSkipEnableLabel", "Skip Enable", box), 2, 0);
    PulseSkipEnable = new QCheckBox(box);
    PulseSkipEnable->setObjectName(QStringLiteral("PulseSkipEnable"));
    PulseSkipEnable->setToolTip(QStringLiteral("Enables control group skipping"));
    // The check box has no GeneratorField and reports straight to Gen. The signal comes with a
    // change of state, so the initial unchecked state is not sent.
    connect(PulseSkipEnable, &QCheckBox::toggled, this, [this](bool on) { Gen.SetPulseSkipEnabled(on); });
    grid->addWidget(PulseSkipEnable, 2, 1);
    grid->addWidget(Label("PulseSkipGroupLabel", "Skip Group", box), 3, 0);
    grid->addWidget(AddEdit(GeneratorField::PulseSkipChannelBox, "PulseSkipChannelBox", "1", skipHint), 3, 1);
    grid->addWidget(AddUpDown(GeneratorField::PulseSkipChannelBox, "PulseSkipChanUpDown", skipHint), 3, 2);
    grid->addWidget(Label("CurrentGroupLabel", "Current Group", box), 4, 0);
    // This edit is an input as well as a display: typing a number here goes through
    // OnIntegerBoxChange to SetPulseGroup.
    grid->addWidget(AddEdit(GeneratorField::PulseLoopGroupEditBox, "PulseLoopGroupEditBox", "1", groupHint),
                    4, 1);
    grid->addWidget(AddUpDown(GeneratorField::PulseLoopGroupEditBox, "CurrentGroupUpDown", groupHint), 4, 2);

    auto* run = Button("PulseRunButton", "Run", "Begin pulse looping", box);
    auto* step = Button("PulseStepButton", "Step", "Step to next pulse", box);
    auto* pause = Button("PulsePauseButton", "Pause", "Pause pulse looping", box);
    auto* stop = Button("PulseStopButton", "Stop", "Stop pulse looping and return to initial state", box);
    connect(run, &QPushButton::clicked, this, [this] { Gen.PulseRun(); });
    connect(step, &QPushButton::clicked, this, [this] { Gen.PulseStep(); });
    connect(pause, &QPushButton::clicked, this, [this] { Gen.PulsePause(); });
    connect(stop, &QPushButton::clicked, this, [this] { Gen.PulseStop(); });
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {run, step, pause, stop})
        buttons->addWidget(b);

    auto* layout = new QVBoxLayout(box);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    return box;
}

// The host is made without a parent and is adopted by the page's layout in the constructor. The
// labels are numbered from 1, so the five texts give ManualInstructionLabel1 to
// ManualInstructionLabel5.
QWidget* GeneratorPage::BuildInstructions() {
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    const char* texts[] = {
        "To set manually mirror voltages:",
        "Select the \"Voltage Up/Dn\" button in the Mirror Display.",
        "Select the voltage step in the Mirror Display top center.",
        "Left mouse click over an actuator to increase the Voltage.",
        "Right mouse click over an actuator to decrease the Voltage. ",
    };
    int line = 1;
    for (const char* text : texts) {
        auto* label = new QLabel(QString::fromLatin1(text), host);
        label->setObjectName(QStringLiteral("ManualInstructionLabel%1").arg(line++));
        layout->addWidget(label);
    }
    return host;
}

void GeneratorPage::ShowGeneratorField(GeneratorField field, const std::string& text) {
    QLineEdit* box = Boxes.at(field);
    const QString shown = QString::fromStdString(text);
    // Unchanged text is left alone, so the cursor stays where the operator put it.
    if (box->text() != shown)
        box->setText(shown);
    // The frequency is held as the box shows it, with two decimals, whoever set it.
    if (field == GeneratorField::WaveFreqBox && FrequencyFromText(text) != Gen.GeneratorFrequency())
        Gen.WaveFreqTextChanged(text);
}

// The window may not have set ShowStatus yet, and calling an empty std::function throws, so the
// text is dropped in that case.
void GeneratorPage::ShowGeneratorStatus(const std::string& text) {
    if (ShowStatus)
        ShowStatus(text);
}

void GeneratorPage::ShowGeneratorShape(int shape) {
    // A radio button set from code does not signal a click.
    if (QAbstractButton* item = WaveformGroup->button(shape - 1))
        item->setChecked(true);
    if (PaintGeneratorIndicator)
        PaintGeneratorIndicator();
}

void GeneratorPage::ShowPulseSkipEnabled(bool enabled) {
    // Unchanged state is left alone, so that the box's handler does not run again.
    if (PulseSkipEnable->isChecked() != enabled)
        PulseSkipEnable->setChecked(enabled);
}

void GeneratorPage::OnWaveformGroupClick(int index) {
    // The generator shows the shape it holds (ShowGeneratorShape), which repaints the indicator.
    Gen.SetGeneratorShape(index + 1);
}

void GeneratorPage::OnWaveFreqBoxChange() {
    const std::string text = Boxes.at(GeneratorField::WaveFreqBox)->text().toStdString();
    // Text that is no frequency shows the held one again.
    Gen.SetGeneratorFrequency(FrequencyFromText(text).value_or(Gen.GeneratorFrequency()));
}

// Each integer case gives IntegerFromText the typed text together with the value Gen holds now,
// and hands the result to the setter. Getter and setter in a case must name the same quantity, or
// one value would leak into another.
void GeneratorPage::OnIntegerBoxChange(GeneratorField field) {
    const std::string text = Boxes.at(field)->text().toStdString();
    switch (field) {
    case GeneratorField::WaveChanBox:
        Gen.SetGeneratorGroup(IntegerFromText(text, Gen.GeneratorGroup()));
        break;
    case GeneratorField::WaveVoltageBox:
        Gen.SetGeneratorVoltage(IntegerFromText(text, Gen.GeneratorVoltage()));
        break;
    case GeneratorField::PulseVoltageBox:
        Gen.SetPulseVoltage(IntegerFromText(text, Gen.PulseVoltage()));
        break;
    case GeneratorField::PulseTimeBox:
        Gen.SetPulseTime(IntegerFromText(text, Gen.PulseTime()));
        break;
    case GeneratorField::PulseSkipChannelBox:
        Gen.SetPulseSkipGroup(IntegerFromText(text, Gen.PulseSkipGroup()));
        break;
    case GeneratorField::PulseLoopGroupEditBox:
        Gen.SetPulseGroup(IntegerFromText(text, Gen.PulseGroup()));
        break;
    // AddEdit connects this field to OnWaveFreqBoxChange instead, so there is no integer to read
    // here.
    case GeneratorField::WaveFreqBox:
        break;
    }
}

void GeneratorPage::OnUpDownClick(GeneratorField field, int direction) {
    CommitPendingEdit(Boxes.at(field));
    switch (field) {
    case GeneratorField::WaveFreqBox:
        Gen.SetGeneratorFrequency(Gen.GeneratorFrequency() + static_cast<float>(direction));
        break;
    case GeneratorField::WaveChanBox:
        Gen.SetGeneratorGroup(Gen.GeneratorGroup() + direction);
        break;
    case GeneratorField::WaveVoltageBox:
        Gen.SetGeneratorVoltage(Gen.GeneratorVoltage() + direction);
        break;
    case GeneratorField::PulseVoltageBox:
        Gen.SetPulseVoltage(Gen.PulseVoltage() + direction);
        break;
    case GeneratorField::PulseTimeBox:
        Gen.SetPulseTime(Gen.PulseTime() + direction);
        break;
    case GeneratorField::PulseSkipChannelBox:
        Gen.SetPulseSkipGroup(Gen.PulseSkipGroup() + direction);
        break;
    case GeneratorField::PulseLoopGroupEditBox:
        Gen.SetPulseGroup(Gen.PulseGroup() + direction);
        break;
    }
}
