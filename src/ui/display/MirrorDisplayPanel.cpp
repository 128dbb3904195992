// MirrorDisplayPanel: building the panel and its handlers.
#include "ui/display/MirrorDisplayPanel.h"

#include "model/TActuatorPlot.h"
#include "ui/display/DisplayClickControls.h"
#include "ui/display/DisplayPaintBox.h"
#include "ui/display/UpDownArrows.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Width of the strip's numeric edits.
constexpr int EditWidth = 40;

// The panel's hint before the mode is first chosen.
const char* const StartHint = "Left Click to Increase. Right Click to Decrease. Middle Click to Zero";

// The parent owns the button, so callers may keep the plain pointer without deleting it.
QPushButton* MakeButton(const char* name, const char* text, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// The steps depend on their order: the controls are made with the shared values, then laid out,
// then connected, and the click view comes last. Setting the first values before the connections
// exist keeps the building of the panel from driving control.
MirrorDisplayPanel::MirrorDisplayPanel(MirrorDisplayControl& control, QWidget* parent)
    : QWidget(parent), Control(control) {
    setObjectName("MirrorDisplayPanel");
    // This is only the first tool tip; the panel is also the click view's hint target, so a later
    // mode change replaces it.
    setToolTip(Control.MouseVoltageMode() ? QString::fromLatin1(StartHint)
                                          : QString::fromStdString(Control.MouseModeHint()));
    TActuatorPlot& plot = Control.Plot();

    MouseControlRadioBox = new QGroupBox("Mouse Click L/R", this);
    MouseControlRadioBox->setObjectName("MirrorDisplayMouseControlRadioBox");
    MouseControlItems = new QButtonGroup(this);
    auto* radioLayout = new QVBoxLayout(MouseControlRadioBox);
    radioLayout->setContentsMargins(6, 2, 6, 2);
    radioLayout->setSpacing(0);
    const char* const items[] = {"Voltage Up/Down", "Add/Delete for Group"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(items[i]), MouseControlRadioBox);
        radio->setObjectName(QString("MirrorDisplayMouseControlRadioBoxItem%1").arg(i));
        // The button id is the mode item: 0 for voltage, 1 for group membership. The ids must
        // agree with what MouseModeItem returns.
        MouseControlItems->addButton(radio, i);
        radioLayout->addWidget(radio);
    }
    // button() gives null for an unknown id, so MouseModeItem has to be 0 or 1 here.
    MouseControlItems->button(Control.MouseModeItem())->setChecked(true);

    VoltageStepEdit = MakeStripEdit("MirrorDisplayVoltageStepEdit", Control.VoltageStep(),
                                    "Sets voltage step for mouse click", EditWidth, this);
    VoltageStepUpDown = new UpDownArrows("MirrorDisplayVoltageStepUpDown", {}, this);
    VoltageSetButton = MakeButton("MirrorDisplayVoltageSetButton", "Set All", this);
    // The edit shows the value Set All applies (it starts at 10).
    VoltageSetEdit = MakeStripEdit("MirrorDisplayVoltageSetEdit", Control.SetAllValue(), "", EditWidth, this);
    VoltageSetUpDown = new UpDownArrows("MirrorDisplayVoltageSetUpDown", {}, this);
    VoltageZeroButton = MakeButton("MirrorDisplayVoltageZeroButton", "Zero All", this);
    GroupEdit = MakeStripEdit("MirrorDisplayGroupEdit", Control.CurrentGroup(),
                              "Determines control group to which actuator will be added", EditWidth, this);
    GroupUpDown = new UpDownArrows("MirrorDisplayGroupUpDown", {}, this);

    // The values are matched to the struct's fields by position. Several neighbours share a type,
    // so two swapped edits would still compile and drive the wrong value: the step edit must stay
    // third, the Set All edit seventh and the group edit eleventh.
    const DisplayClickControls controls{
        MouseControlItems,
        MakeStripLabel("MirrorDisplayVoltageStepLabel", "Step", this),
        VoltageStepEdit,
        VoltageStepUpDown,
        MakeStripLabel("MirrorDisplayStepVoltageUnitsLabel", "V", this),
        VoltageSetButton,
        VoltageSetEdit,
        VoltageSetUpDown,
        MakeStripLabel("MirrorDisplayVoltageSetUnitsLabel", "V", this),
        MakeStripLabel("MirrorDisplayGroupLabel", "Group", this),
        GroupEdit,
        GroupUpDown,
        VoltageZeroButton,
    };
    QGridLayout* grid = ArrangeClickControls(controls);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(MouseControlRadioBox);
    // The strip takes ownership of the grid here, and the outer layout later takes the strip. The
    // stretch of 1 gives spare width to the grid rather than to the radio box.
    strip->addLayout(grid, 1);

    RightVerticalSplitter = new QSplitter(Qt::Horizontal, this);
    RightVerticalSplitter->setObjectName("MirrorDisplayRightVerticalSplitter");
    // Without this the operator could drag the handle until the column or the field vanished.
    RightVerticalSplitter->setChildrenCollapsible(false);
    RightVerticalSplitter->setHandleWidth(5);
    AuxPaintBox =
        new DisplayPaintBox(plot, PlotViewKind::Extras, "MirrorDisplayAuxPaintBox", RightVerticalSplitter);
    AuxPaintBox->setMinimumWidth(42);
    AuxPaintBox->setCursor(Qt::PointingHandCursor);
    PlotPaintBox =
        new DisplayPaintBox(plot, PlotViewKind::Plot, "MirrorDisplayPlotPaintBox", RightVerticalSplitter);
    // The order of these two calls fixes the indices that the stretch factors and sizes use: 0 is
    // the extra-channel column, 1 the field.
    RightVerticalSplitter->addWidget(AuxPaintBox);
    RightVerticalSplitter->addWidget(PlotPaintBox);
    // When the panel grows, the field takes the extra width and the column keeps its own.
    RightVerticalSplitter->setStretchFactor(0, 0);
    RightVerticalSplitter->setStretchFactor(1, 1);
    // 42 is the column's minimum width; 42 + 388 plus the 5-pixel handle makes 435, the width
    // resize sets below. The layout margins take 4 pixels of that, so the splitter fits the sizes
    // to what remains.
    RightVerticalSplitter->setSizes({42, 388});

    LegendPaintBox = new DisplayPaintBox(plot, PlotViewKind::Legend, "MirrorDisplayLegendPaintBox", this);
    LegendPaintBox->setFixedHeight(10);
    LegendPaintBox->setToolTip("Click on the Legend to change Color Map");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(strip);
    layout->addWidget(RightVerticalSplitter, 1);
    layout->addWidget(LegendPaintBox);
    resize(435, 459);

    // OnMirrorDisplayMouseControlRadioBoxClick, OnMirrorDisplayVoltageStepEditChange,
    // OnMirrorDisplayVoltageStepUpDownClick, OnMirrorDisplaySetAllVoltageChange,
    // OnMirrorDisplayVoltageSetUpDownClick, OnMirrorDisplaySetAllButtonClick,
    // OnMirrorDisplayZeroAllButtonClick, OnMirrorDisplayGroupEditChange, OnMirrorDisplayGroupUpDownClick
    ConnectClickControls(this, Control, controls);
    // OnMouseUpEvent, OnAuxBoxMouseUpEvent, MirrorDisplayLegendPaintBoxClick
    PlotPaintBox->MouseUp = [this](Qt::MouseButton button, QPoint at) { OnMouseUpEvent(button, at); };
    // The callbacks hold a plain pointer to the panel, which is sound because the boxes are its
    // children and go when it goes.
    PlotPaintBox->Resized = [this] { RecomputeScale(); };
    AuxPaintBox->MouseUp = [this](Qt::MouseButton button, QPoint at) { OnAuxBoxMouseUpEvent(button, at); };
    LegendPaintBox->Clicked = [this] { Control.Plot().ToggleColourMap(); };
    // The scale is worked out anew for each query, so a tool tip is hit-tested against the field's
    // current size, as a click is.
    ShowElementToolTips(
        Control, *PlotPaintBox,
        [this] {
            RecomputeScale();
            return FieldScale;
        },
        *AuxPaintBox);

    // The view stores the control pointers by value, so the local struct may end with the
    // constructor.
    ClickView = std::make_unique<DisplayClickView>(Control, controls, this);
}

// Defined here because the header only declares DisplayClickView, and unique_ptr needs the full
// type to delete it. The view is a member, so it goes before the QWidget base deletes the child
// controls it points to.
MirrorDisplayPanel::~MirrorDisplayPanel() = default;

// The result of FieldScale decides: on true its output is stored, on false the stored scale
// becomes 0, so no scale from an earlier size survives.
void MirrorDisplayPanel::RecomputeScale() {
    double scale = 0.0;
    FieldScale = Control.FieldScale(PlotPaintBox->width(), PlotPaintBox->height(), scale) ? scale : 0.0;
}

// Refreshing the scale first means the hit test doesn't depend on when the field was last resized.
void MirrorDisplayPanel::OnMouseUpEvent(Qt::MouseButton button, QPoint at) {
    RecomputeScale();
    ClickField(Control, *PlotPaintBox, FieldScale, button, at);
}

// The column is hit-tested without the field's scale, so nothing is recomputed here.
void MirrorDisplayPanel::OnAuxBoxMouseUpEvent(Qt::MouseButton button, QPoint at) {
    ClickExtras(Control, *AuxPaintBox, button, at);
}
