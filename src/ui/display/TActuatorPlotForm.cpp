// TActuatorPlotForm: building the voltage window and its handlers.
#include "ui/display/TActuatorPlotForm.h"

#include "model/TActuatorPlot.h"
#include "ui/display/DisplayClickControls.h"
#include "ui/display/DisplayPaintBox.h"
#include "ui/display/UpDownArrows.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Width of the strip's numeric edits.
constexpr int EditWidth = 36;

// Each of these hints serves both an edit and the arrows beside it, so the pair shows the same
// tool tip.
const char* const StepHint = "Sets voltage step for mouse click";
const char* const GroupHint = "Determines control group to which actuator will be added";
const char* const SetAllHint = "Selects voltages for Set All button";

QPushButton* MakeButton(const char* name, const char* text, const char* hint, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromLatin1(hint));
    return button;
}

// A bare named container; callers add the layout and the sizes.
QWidget* MakePanel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

} // namespace

// Qt::Window makes this a top-level window even when it has a parent, which still owns it. The
// controls get their values before they are connected, so building the window doesn't drive
// control.
TActuatorPlotForm::TActuatorPlotForm(MirrorDisplayControl& control, QWidget* parent)
    : QWidget(parent, Qt::Window), Control(control) {
    setObjectName("TActuatorPlotForm");
    setWindowTitle("Mirror Voltage Plot");
    // Children without a tool tip of their own fall back to this one; the display area sets its
    // own below.
    setToolTip(VoltageModeHint);
    // Keeps this window out of Qt's count of open windows, so the program can end when its last
    // other window closes, even while this one is showing.
    setAttribute(Qt::WA_QuitOnClose, false);
    TActuatorPlot& plot = Control.Plot();

    // Top strip.
    QWidget* controlPanel = MakePanel("MirrorDisplayControlPanel", this);
    controlPanel->setFixedHeight(57);
    auto* clickMeaning = new QGroupBox("Mouse L/R Click", controlPanel);
    clickMeaning->setObjectName("ClickMeaningRadioGroup");
    clickMeaning->setToolTip(
        "Determines whether mouse click changes actuator voltage or control group membership.");
    ClickMeaningItems = new QButtonGroup(this);
    auto* radioLayout = new QVBoxLayout(clickMeaning);
    radioLayout->setContentsMargins(6, 0, 6, 0);
    radioLayout->setSpacing(0);
    const char* const items[] = {"Voltage Up/Dn", "Group Add/Delete"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(items[i]), clickMeaning);
        radio->setObjectName(QString("ClickMeaningRadioGroupItem%1").arg(i));
        // The id is the mode item, as in the main window's panel: 0 for voltage, 1 for group. Both
        // windows share one mode, so the numbering must stay the same in both.
        ClickMeaningItems->addButton(radio, i);
        radioLayout->addWidget(radio);
    }
    // Needs a mode item of 0 or 1, because button() returns null for any other id.
    ClickMeaningItems->button(Control.MouseModeItem())->setChecked(true);

    VoltageStepBox =
        MakeStripEdit("VoltageStepBox", Control.VoltageStep(), StepHint, EditWidth, controlPanel);
    auto* stepUpDn = new UpDownArrows("VoltageStepUpDn", StepHint, controlPanel);
    // The group box shows the current group; the Set-All box the value Set All applies.
    GroupNumberBox =
        MakeStripEdit("GroupNumberBox", Control.CurrentGroup(), GroupHint, EditWidth, controlPanel);
    auto* groupUpDn = new UpDownArrows("GroupNumberUpDn", GroupHint, controlPanel);
    auto* setAllButton = MakeButton("SetAllButton", "Set All", "Sets all actuator voltages", controlPanel);
    SetAllVoltageBox =
        MakeStripEdit("SetAllVoltageBox", Control.SetAllValue(), SetAllHint, EditWidth, controlPanel);
    auto* setAllUpDn = new UpDownArrows("SetAllVoltageUpDn", SetAllHint, controlPanel);
    auto* zeroAllButton =
        MakeButton("ZeroAllButton", "Zero All", "Zeros all actuator voltages", controlPanel);

    // Filled by position, so the order must follow the fields of DisplayClickControls. The
    // compiler can't catch a swap of two edits, two labels or two arrow pairs.
    const DisplayClickControls controls{
        ClickMeaningItems,
        MakeStripLabel("VoltageStepLabel", "Step", controlPanel),
        VoltageStepBox,
        stepUpDn,
        MakeStripLabel("VoltageStepUnitsLabel", "V", controlPanel),
        setAllButton,
        SetAllVoltageBox,
        setAllUpDn,
        MakeStripLabel("SetAllVoltageUnitsLabel", "V", controlPanel),
        MakeStripLabel("GroupNumberLabel", "Group", controlPanel),
        GroupNumberBox,
        groupUpDn,
        zeroAllButton,
    };
    QGridLayout* grid = ArrangeClickControls(controls);
    auto* stripLayout = new QHBoxLayout(controlPanel);
    stripLayout->setContentsMargins(2, 0, 2, 0);
    stripLayout->addWidget(clickMeaning);
    stripLayout->addLayout(grid, 1);

    // Display area: extra-channel column | splitter | field.
    DisplayPanel = MakePanel("MirrorDisplayPanel", this);
    DisplayPanel->setMinimumSize(80, 80);
    // The mode hint belongs to the display area alone, not to the whole window; the click view
    // updates it here when the mode changes.
    DisplayPanel->setToolTip(QString::fromStdString(Control.MouseModeHint()));
    auto* splitter = new QSplitter(Qt::Horizontal, DisplayPanel);
    splitter->setObjectName("MirrorDisplayRightVerticalSplitter");
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(5);
    QWidget* leftPanel = MakePanel("MirrorDisplayLeftPanel", splitter);
    leftPanel->setMinimumWidth(40);
    // The box sits in a panel that the splitter moves, so the box gets its size from that panel's
    // layout and not from the splitter directly.
    AuxBox = new DisplayPaintBox(plot, PlotViewKind::Extras, "AuxBox", leftPanel);
    AuxBox->setMinimumWidth(40);
    AuxBox->setCursor(Qt::PointingHandCursor);
    auto* leftLayout = new QVBoxLayout(leftPanel);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(AuxBox);
    QWidget* rightPanel = MakePanel("MirrorDisplayRightPanel", splitter);
    PlotPaintBox = new DisplayPaintBox(plot, PlotViewKind::Plot, "PlotPaintBox", rightPanel);
    auto* rightLayout = new QVBoxLayout(rightPanel);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(PlotPaintBox);
    // The left panel must go in first: index 0 in the stretch factors and sizes below means the
    // extra-channel column.
    splitter->addWidget(leftPanel);
    splitter->addWidget(rightPanel);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // 42 + 412 plus the 5-pixel handle gives 459, exactly the window width set below, as the
    // layouts around the splitter have no side margins.
    splitter->setSizes({42, 412});
    auto* displayLayout = new QVBoxLayout(DisplayPanel);
    displayLayout->setContentsMargins(0, 0, 0, 0);
    displayLayout->addWidget(splitter);

    // Legend strip.
    QWidget* legendPanel = MakePanel("LegendDisplayPanel", this);
    // 12 is the legend's height of 10 plus the layout's margin of 1 above and below; change these
    // three together.
    legendPanel->setFixedHeight(12);
    legendPanel->setToolTip("Click on Legend to change Color Map");
    LegendBox = new DisplayPaintBox(plot, PlotViewKind::Legend, "LegendBox", legendPanel);
    LegendBox->setFixedHeight(10);
    auto* legendLayout = new QVBoxLayout(legendPanel);
    legendLayout->setContentsMargins(1, 1, 1, 1);
    legendLayout->addWidget(LegendBox);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(controlPanel);
    layout->addWidget(DisplayPanel, 1);
    layout->addWidget(legendPanel);
    resize(459, 500);

    // OnClickMeaningClick, OnVoltageStepChange, OnVoltageStepUpDnClick, OnSetAllVoltageChange,
    // SetAllVoltageUpDnClick, SetAllButtonClick, ZeroAllButtonClick, OnGroupNumberChange,
    // OnGroupNumberUpDnClick
    ConnectClickControls(this, Control, controls);
    // OnPlotPaint, FormResize, OnMouseUpEvent, OnAuxMouseUpEvent, LegendBoxClick
    PlotPaintBox->BeforeDraw = [this] { RecomputeScale(); };
    // A resize refreshes the scale at once, so a click that comes before the next paint already
    // uses the new size.
    PlotPaintBox->Resized = [this] { RecomputeScale(); };
    PlotPaintBox->MouseUp = [this](Qt::MouseButton button, QPoint at) { OnMouseUpEvent(button, at); };
    AuxBox->MouseUp = [this](Qt::MouseButton button, QPoint at) { OnAuxMouseUpEvent(button, at); };
    LegendBox->Clicked = [this] { Control.Plot().ToggleColourMap(); };
    // The stored scale is enough here because every paint of the field refreshes it, so tool tips
    // match the picture on the screen. The main window's panel has no such step before drawing and
    // recomputes in its own callback.
    ShowElementToolTips(
        Control, *PlotPaintBox, [this] { return FieldScale; }, *AuxBox);

    // Made last, once all the controls it shows exist; it keeps its own copy of the pointers.
    ClickView = std::make_unique<DisplayClickView>(Control, controls, DisplayPanel);
}

// Needs the full DisplayClickView type, which only this source file includes. The view is
// destroyed while the child controls still exist.
TActuatorPlotForm::~TActuatorPlotForm() = default;

// Stores 0 when FieldScale returns false, so the hit test never works with a scale left from an
// earlier state.
void TActuatorPlotForm::RecomputeScale() {
    double scale = 0.0;
    FieldScale = Control.FieldScale(PlotPaintBox->width(), PlotPaintBox->height(), scale) ? scale : 0.0;
}

// Uses the stored scale as it is, so the click is tested against the scale of the last paint,
// resize or activation.
void TActuatorPlotForm::OnMouseUpEvent(Qt::MouseButton button, QPoint at) {
    ClickField(Control, *PlotPaintBox, FieldScale, button, at);
}

void TActuatorPlotForm::OnAuxMouseUpEvent(Qt::MouseButton button, QPoint at) {
    ClickExtras(Control, *AuxBox, button, at);
}

void TActuatorPlotForm::closeEvent(QCloseEvent* event) {
    // FormClose: the window is only hidden; it lives as long as the program.
    event->accept();
    // Hiding comes before the callback, so OnFormClose already finds the window invisible. The
    // object and its settings remain, and the next show brings it back as it was.
    hide();
    if (OnFormClose)
        OnFormClose();
}

void TActuatorPlotForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event both when the window gains and when it loses activation; the second test
    // keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RecomputeScale(); // OnActivateEvent
}

void TActuatorPlotForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show centres the window; later ones leave it where the operator moved it.
    if (!Placed) {
        Placed = true;
        if (const QScreen* screen = this->screen()) {
            // For a top-level window move() places the frame, not the client area, so the frame's
            // rectangle is the one centred. With a free area of 1920 by 1040 at the origin and a
            // frame of 459 by 500, the centre is (959, 519) and the top left lands at (730, 270).
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}
