// TActuatorPlotForm: the separate "Mirror Voltage Plot" window, a second view of the mirror display
// with the same click controls as the main window's panel.
#pragma once

#include "app/MirrorDisplayControl.h"

#include <QWidget>

#include <functional>
#include <memory>

class DisplayClickView;
class DisplayPaintBox;
class QButtonGroup;
class QGroupBox;
class QLineEdit;
class UpDownArrows;

// Every control is bound to the shared values of control, so a change in either window shows at
// once in the other. Controls carry their component names as object names; the radio group's
// items are ClickMeaningRadioGroupItem0 and ...Item1; up-downs are UpDownArrows. Created hidden;
// closing hides it and calls OnFormClose (the main window sets its menu caption there). control
// and its display model must outlive the window.
class TActuatorPlotForm : public QWidget {
    Q_OBJECT
public:
    explicit TActuatorPlotForm(MirrorDisplayControl& control, QWidget* parent = nullptr);
    ~TActuatorPlotForm() override;

    std::function<void()> OnFormClose;

    // The window's copy of the display scale (pixels per metre, 0 when the mirror cannot be
    // drawn), recomputed on activation, resize and every paint of the field; the hit test uses it.
    double Scale() const { return FieldScale; }
    void RecomputeScale();

    DisplayPaintBox* PlotBox() const { return PlotPaintBox; }
    DisplayPaintBox* AuxPaintBox() const { return AuxBox; }
    DisplayPaintBox* LegendPaintBox() const { return LegendBox; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnMouseUpEvent(Qt::MouseButton button, QPoint at);
    void OnAuxMouseUpEvent(Qt::MouseButton button, QPoint at);

    MirrorDisplayControl& Control;
    double FieldScale = 0.0;
    bool Placed = false;

    QWidget* DisplayPanel;
    QButtonGroup* ClickMeaningItems;
    QLineEdit* VoltageStepBox;
    QLineEdit* GroupNumberBox;
    QLineEdit* SetAllVoltageBox;
    DisplayPaintBox* AuxBox;
    DisplayPaintBox* PlotPaintBox;
    DisplayPaintBox* LegendBox;
    std::unique_ptr<DisplayClickView> ClickView;
};
