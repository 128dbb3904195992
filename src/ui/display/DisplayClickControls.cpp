// DisplayClickControls: layout, bindings and mouse handlers of the mirror display's click controls.
#include "ui/display/DisplayClickControls.h"

#include "ui/display/DisplayPaintBox.h"
#include "ui/display/EditCommit.h"
#include "ui/display/UpDownArrows.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <iterator>

// Links a strip of edits, arrows and buttons, and the clicks on two paint boxes, to one
// MirrorDisplayControl. The strip's parts are laid out by ArrangeClickControls and bound by
// ConnectClickControls, which sends the operator's input to the control. Changes come back through
// DisplayClickView, which registers itself with the control and writes the reported values into
// the strip. Clicks and tool tips on the boxes first turn a point into an element by a hit test.
QLabel* MakeStripLabel(const char* name, const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// value is only the starting text. No validator is set here, so the handlers receive what was
// typed as plain text.
QLineEdit* MakeStripEdit(const char* name, int value, const char* hint, int width, QWidget* parent) {
    auto* edit = new QLineEdit(QString::number(value), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(QString::fromLatin1(hint));
    edit->setFixedWidth(width);
    return edit;
}

// The layout is returned without a parent, so the caller must install it in a widget or another
// layout, which then owns it. The mouse mode buttons are not placed here, only put into the tab
// order.
QGridLayout* ArrangeClickControls(const DisplayClickControls& controls) {
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    grid->addWidget(controls.StepLabel, 0, 0);
    grid->addWidget(controls.StepEdit, 0, 1);
    grid->addWidget(controls.StepArrows, 0, 2);
    grid->addWidget(controls.StepUnitsLabel, 0, 3);
    grid->addWidget(controls.SetAllButton, 0, 4);
    grid->addWidget(controls.SetAllEdit, 0, 5);
    grid->addWidget(controls.SetAllArrows, 0, 6);
    grid->addWidget(controls.SetAllUnitsLabel, 0, 7);
    grid->addWidget(controls.GroupLabel, 1, 0);
    grid->addWidget(controls.GroupEdit, 1, 1);
    grid->addWidget(controls.GroupArrows, 1, 2);
    grid->addWidget(controls.ZeroAllButton, 1, 4);
    // Column 8 is empty and takes all the spare width, which keeps the controls packed to the
    // left.
    grid->setColumnStretch(8, 1);
    // Tab goes through the strip as it is laid out, row by row, left to right (the arrows are
    // buttons for the mouse only).
    QWidget* order[] = {controls.MouseModeItems->button(0),
                        controls.MouseModeItems->button(1),
                        controls.StepEdit,
                        controls.SetAllButton,
                        controls.SetAllEdit,
                        controls.GroupEdit,
                        controls.ZeroAllButton};
    // Each call links one pair, so the chain is built from the front: seven widgets take six
    // calls. Qt accepts a pair only when both widgets are in the same window.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    return grid;
}

void ConnectClickControls(QObject* context, MirrorDisplayControl& control,
                          const DisplayClickControls& controls) {
    MirrorDisplayControl* shared = &control;
    QObject::connect(controls.MouseModeItems, &QButtonGroup::idClicked, context,
                     [shared](int item) { shared->SetMouseMode(item); });
    // The edits apply when committed (Enter, leaving the box); an arrow first commits what was
    // typed beside it.
    QLineEdit* stepEdit = controls.StepEdit;
    QLineEdit* setAllEdit = controls.SetAllEdit;
    QLineEdit* groupEdit = controls.GroupEdit;
    ConnectEditCommit(stepEdit, context,
                      [shared, stepEdit] { shared->StepEditChanged(stepEdit->text().toStdString()); });
    QObject::connect(controls.StepArrows, &UpDownArrows::Up, context, [shared, stepEdit] {
        CommitPendingEdit(stepEdit);
        shared->StepArrowClick(stepEdit->text().toStdString(), true);
    });
    QObject::connect(controls.StepArrows, &UpDownArrows::Down, context, [shared, stepEdit] {
        CommitPendingEdit(stepEdit);
        shared->StepArrowClick(stepEdit->text().toStdString(), false);
    });
    ConnectEditCommit(setAllEdit, context,
                      [shared, setAllEdit] { shared->SetAllEditChanged(setAllEdit->text().toStdString()); });
    QObject::connect(controls.SetAllArrows, &UpDownArrows::Up, context, [shared, setAllEdit] {
        CommitPendingEdit(setAllEdit);
        shared->SetAllArrowClick(true);
    });
    QObject::connect(controls.SetAllArrows, &UpDownArrows::Down, context, [shared, setAllEdit] {
        CommitPendingEdit(setAllEdit);
        shared->SetAllArrowClick(false);
    });
    QObject::connect(controls.SetAllButton, &QPushButton::clicked, context, [shared, setAllEdit] {
        CommitPendingEdit(setAllEdit);
        shared->SetAllButtonClick();
    });
    QObject::connect(controls.ZeroAllButton, &QPushButton::clicked, context,
                     [shared] { shared->ZeroAllButtonClick(); });
    ConnectEditCommit(groupEdit, context,
                      [shared, groupEdit] { shared->GroupEditChanged(groupEdit->text().toStdString()); });
    QObject::connect(controls.GroupArrows, &UpDownArrows::Up, context, [shared, groupEdit] {
        CommitPendingEdit(groupEdit);
        shared->GroupArrowClick(true);
    });
    QObject::connect(controls.GroupArrows, &UpDownArrows::Down, context, [shared, groupEdit] {
        CommitPendingEdit(groupEdit);
        shared->GroupArrowClick(false);
    });
}

// Gives up without a repaint when the button has no action or the point hits no element. The point
// is in the box's own coordinates, tested against its present size.
void ClickField(MirrorDisplayControl& control, DisplayPaintBox& field, double scale, Qt::MouseButton button,
                QPoint at) {
    int action = 0;
    if (!ClickActionOf(button, action))
        return;
    const int element = control.HitTestField(field.width(), field.height(), scale, at.x(), at.y());
    if (element == NoElement)
        return;
    control.ClickDisplayElement(element, action);
    field.Repaint();
}

// Unlike ClickField, this also needs the box to be visible and the control to be in mouse voltage
// mode. Only y is passed to the hit test, so the horizontal position plays no part.
void ClickExtras(MirrorDisplayControl& control, DisplayPaintBox& extras, Qt::MouseButton button, QPoint at) {
    int action = 0;
    if (!ClickActionOf(button, action) || !extras.isVisible() || !control.MouseVoltageMode())
        return;
    const int element = control.HitTestExtra(extras.width(), at.y());
    if (element == NoElement)
        return;
    control.ClickDisplayElement(element, action);
    extras.Repaint();
}

// The callbacks read the box size and call scale() at each request, so tips follow a resize or a
// changed scale; a plain number would stay at its first value. A miss is not filtered out here:
// ElementToolTip is called with the hit test's result as it is.
void ShowElementToolTips(MirrorDisplayControl& control, DisplayPaintBox& field, std::function<double()> scale,
                         DisplayPaintBox& extras) {
    MirrorDisplayControl* shared = &control;
    DisplayPaintBox* fieldBox = &field;
    DisplayPaintBox* column = &extras;
    field.ToolTipAt = [shared, fieldBox, scale = std::move(scale)](QPoint at) {
        return QString::fromStdString(shared->ElementToolTip(
            shared->HitTestField(fieldBox->width(), fieldBox->height(), scale(), at.x(), at.y())));
    };
    extras.ToolTipAt = [shared, column](QPoint at) {
        return QString::fromStdString(shared->ElementToolTip(shared->HitTestExtra(column->width(), at.y())));
    };
}

DisplayClickView::DisplayClickView(MirrorDisplayControl& control, const DisplayClickControls& controls,
                                   QWidget* hintTarget)
    : Control(control), Controls(controls), HintTarget(hintTarget) {
    // Registered last, when the members that the callbacks use are already set.
    Control.AddView(this);
}

// Without this the control would keep a pointer to a destroyed view; the control must therefore
// outlive the view.
DisplayClickView::~DisplayClickView() {
    Control.RemoveView(this);
}

void DisplayClickView::StepChanged(int step) {
    ShowInEdit(Controls.StepEdit, step);
}

void DisplayClickView::SetAllChanged(int value) {
    ShowInEdit(Controls.SetAllEdit, value);
}

// button() returns null for an item without a button; the hint is still updated then. HintTarget
// is used unchecked and must not be null.
void DisplayClickView::MouseModeChanged(int item, const std::string& hint) {
    if (QAbstractButton* radio = Controls.MouseModeItems->button(item))
        radio->setChecked(true);
    HintTarget->setToolTip(QString::fromStdString(hint));
}

void DisplayClickView::GroupChanged(int group) {
    ShowInEdit(Controls.GroupEdit, group);
}

// setText() moves the cursor to the end and drops the selection, so an edit that already shows the
// value is left alone. Typing 25 and getting 25 back changes nothing, while "07" reported as 7 is
// rewritten to "7".
void ShowInEdit(QLineEdit* edit, int value) {
    const QString text = QString::number(value);
    if (edit->text() != text)
        edit->setText(text);
}
