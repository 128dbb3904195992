// SurfacePicture: the false-colour map of a predicted surface, its colour bar, and the Zernike bars.
#pragma once

#include "surface/SurfaceGrid.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>

#include <array>
#include <span>

struct SurfaceFrame;

// The colour of a fraction 0..1 of the range (dark blue through green to yellow, like viridis:
// lightness rises steadily, so the map reads the same in grey).
QRgb SurfaceColour(double fraction);

// One pixel per grid point, row r at the top for the lowest y: +Y of the description points down
// as in the mirror display. Points outside the aperture are transparent.
QImage SurfaceMapImage(const SurfaceGrid& grid, std::span<const double> surface, double low, double high);

// Round tick values (spacing 1, 2 or 5 times a power of ten) covering low..high, at most about
// count of them.
std::vector<double> SurfaceTicks(double low, double high, int count);

// The map fitted into the left of area, with the colour bar and its labels in micrometres to its
// right. Without a frame only the background is drawn.
void DrawSurfaceView(QPainter& painter, const QRect& area, const SurfaceFrame* frame);

// One bar per Zernike term (micrometres) about a zero line, labelled with the term captions.
void DrawZernikeChart(QPainter& painter, const QRect& area, const std::array<double, 12>& micrometres);
