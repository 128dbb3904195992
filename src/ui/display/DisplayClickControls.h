// DisplayClickControls: the click controls and mouse handlers shared by the two mirror display views.
#pragma once

#include "app/MirrorDisplayControl.h"

#include <QPoint>

#include <Qt>
#include <functional>

class DisplayPaintBox;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;
class UpDownArrows;

// The main window's panel and the voltage window carry the same strip of controls under different
// names; both bind them to the one MirrorDisplayControl so that either window shows every change.
struct DisplayClickControls {
    QButtonGroup* MouseModeItems;
    QLabel* StepLabel;
    QLineEdit* StepEdit;
    UpDownArrows* StepArrows;
    QLabel* StepUnitsLabel;
    QPushButton* SetAllButton;
    QLineEdit* SetAllEdit;
    UpDownArrows* SetAllArrows;
    QLabel* SetAllUnitsLabel;
    QLabel* GroupLabel;
    QLineEdit* GroupEdit;
    UpDownArrows* GroupArrows;
    QPushButton* ZeroAllButton;
};

// A label and a narrow numeric edit of the strip, named for the tests that find them.
QLabel* MakeStripLabel(const char* name, const char* text, QWidget* parent);
QLineEdit* MakeStripEdit(const char* name, int value, const char* hint, int width, QWidget* parent);

// Two rows: step, Set All and its value on the first; group and Zero All on the second. The tab
// order follows the rows; the mouse-mode items come first.
QGridLayout* ArrangeClickControls(const DisplayClickControls& controls);

// Edits, arrows and buttons drive control; the connections end with context.
void ConnectClickControls(QObject* context, MirrorDisplayControl& control,
                          const DisplayClickControls& controls);

// A mouse-up on the field, hit-tested at scale (pixels per metre).
void ClickField(MirrorDisplayControl& control, DisplayPaintBox& field, double scale, Qt::MouseButton button,
                QPoint at);

// A mouse-up on the extra-channel column; only voltage clicks reach the extra channels.
void ClickExtras(MirrorDisplayControl& control, DisplayPaintBox& extras, Qt::MouseButton button, QPoint at);

// Tool tips over the field (hit-tested at the scale scale() gives) and over the extra-channel
// column: the element under the pointer as ElementToolTip describes it.
void ShowElementToolTips(MirrorDisplayControl& control, DisplayPaintBox& field, std::function<double()> scale,
                         DisplayPaintBox& extras);

// Shows the shared values in one window's controls, registered with control for its own life;
// the mouse mode's hint goes to hintTarget's tool tip. control must outlive it.
class DisplayClickView final : public MirrorDisplayControlView {
public:
    DisplayClickView(MirrorDisplayControl& control, const DisplayClickControls& controls,
                     QWidget* hintTarget);
    ~DisplayClickView() override;
    DisplayClickView(const DisplayClickView&) = delete;
    DisplayClickView& operator=(const DisplayClickView&) = delete;

    void StepChanged(int step) override;
    void SetAllChanged(int value) override;
    void MouseModeChanged(int item, const std::string& hint) override;
    void GroupChanged(int group) override;

private:
    MirrorDisplayControl& Control;
    DisplayClickControls Controls;
    QWidget* HintTarget;
};

// Shows value in an edit unless it already holds it (the cursor stays where the operator left it).
void ShowInEdit(QLineEdit* edit, int value);
