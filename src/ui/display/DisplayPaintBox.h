// DisplayPaintBox: a paint box that shows one picture of the display model (field, legend or column).
#pragma once

#include "model/PlotView.h"
#include "painting/PlotPainter.h"

#include <QImage>
#include <QWidget>

#include <functional>

// The painter draws the model into an image the box keeps (flood fill and the "draw nothing" cases need the
// previous pixels); painting blits it. The box registers itself with the model, which repaints
// it through RefreshDisplays.
class DisplayPaintBox : public QWidget, public PlotView {
    Q_OBJECT
public:
    DisplayPaintBox(TActuatorPlot& plot, PlotViewKind kind, const QString& name, QWidget* parent = nullptr);
    ~DisplayPaintBox() override;

    // PlotView
    bool IsVisible() const override { return isVisible(); }
    void Repaint() override;

    // The picture as last drawn.
    const QImage& Picture() const { return Buffer; }

    // Called before each drawing (the windows recompute their scale there).
    std::function<void()> BeforeDraw;
    // Mouse button released over the box (client coordinates).
    std::function<void(Qt::MouseButton, QPoint)> MouseUp;
    // Left button pressed and released over the box.
    std::function<void()> Clicked;
    // The box changed size.
    std::function<void()> Resized;
    // The tool tip at a point of the box; an empty text leaves the tool tip to the parents.
    std::function<QString(QPoint)> ToolTipAt;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Draw();

    TActuatorPlot& Plot;
    PlotPainter Painter;
    const PlotViewKind Kind;
    QImage Buffer;
    bool LeftPressed = false;
};

// The display action of a mouse button: 1 left, 0 right, -1 middle; false for any other button.
bool ClickActionOf(Qt::MouseButton button, int& action);
