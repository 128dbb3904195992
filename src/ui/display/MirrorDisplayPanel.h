// MirrorDisplayPanel: the main window's mirror display: field, extra-channel column, legend and
// the strip of click controls.
#pragma once

#include "app/MirrorDisplayControl.h"

#include <QWidget>

#include <memory>

class DisplayClickView;
class DisplayPaintBox;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSplitter;
class UpDownArrows;

// Controls carry their component names as object names. The radio box's items are named
// MirrorDisplayMouseControlRadioBoxItem0 and ...Item1; up-downs are UpDownArrows. The panel
// shows the shared values of control and registers with it (and its paint boxes with the display
// model); both must outlive the panel. It can live without a main window.
class MirrorDisplayPanel : public QWidget {
    Q_OBJECT
public:
    explicit MirrorDisplayPanel(MirrorDisplayControl& control, QWidget* parent = nullptr);
    ~MirrorDisplayPanel() override;

    // The panel's copy of the display scale (pixels per metre, 0 when the mirror cannot be drawn);
    // recomputed from the field's size at every mouse-up, resize and main-window activation.
    double Scale() const { return FieldScale; }
    void RecomputeScale();

    DisplayPaintBox* PlotBox() const { return PlotPaintBox; }
    DisplayPaintBox* AuxBox() const { return AuxPaintBox; }
    DisplayPaintBox* LegendBox() const { return LegendPaintBox; }

private:
    void OnMouseUpEvent(Qt::MouseButton button, QPoint at);
    void OnAuxBoxMouseUpEvent(Qt::MouseButton button, QPoint at);

    MirrorDisplayControl& Control;
    double FieldScale = 0.0;

    QGroupBox* MouseControlRadioBox;
    QButtonGroup* MouseControlItems;
    QLineEdit* VoltageStepEdit;
    UpDownArrows* VoltageStepUpDown;
    QPushButton* VoltageSetButton;
    QLineEdit* VoltageSetEdit;
    UpDownArrows* VoltageSetUpDown;
    QPushButton* VoltageZeroButton;
    QLineEdit* GroupEdit;
    UpDownArrows* GroupUpDown;
    QSplitter* RightVerticalSplitter;
    DisplayPaintBox* AuxPaintBox;
    DisplayPaintBox* PlotPaintBox;
    DisplayPaintBox* LegendPaintBox;
    std::unique_ptr<DisplayClickView> ClickView;
};
