// PlotPainter: draws the display model (mirror picture, colour legend, extra channels) on images.
#pragma once

#include "model/TActuatorPlot.h"
#include "painting/PlotCanvas.h"

#include <QImage>
#include <QPainter>

// Each view keeps its own painter: the laid-out label texts are cached per painter. Drawing the
// picture records the scale it used in the model, where the hit test reads it.
class PlotPainter {
public:
    explicit PlotPainter(TActuatorPlot& model);
    PlotPainter(const PlotPainter&) = delete;
    PlotPainter& operator=(const PlotPainter&) = delete;

    // The picture is drawn on an image because flood fill reads pixels; a view shows it.
    void DrawPlot(QImage& box);
    void DrawLegend(QImage& box);
    void DrawExtras(QImage& box);
    static void DrawHexagon(QPainter& canvas, int cx, int cy, int s, TColor colour);

private:
    void DrawShape(PlotCanvas& canvas, const TActuatorInfo& shape, int cx0, int cy0, TColor colour);

    TActuatorPlot& Model;
    PlotTextCache Texts;
};
