// SurfacePicture: the false-colour map of a predicted surface, its colour bar, and the Zernike bars.
#pragma once

#include "surface/SurfaceGrid.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>

#include <QString>

#include <array>
#include <span>
#include <utility>

struct PsfImage;

// The colour of a fraction 0..1 of the range (dark blue through green to yellow, like viridis:
// lightness rises steadily, so the map reads the same in grey).
QRgb SurfaceColour(double fraction);

// One pixel per grid point, row r at the top for the lowest y: +Y of the description points down
// as in the mirror display. Points outside the aperture are transparent.
QImage SurfaceMapImage(const SurfaceGrid& grid, std::span<const double> surface, double low, double high);

// Round tick values (spacing 1, 2 or 5 times a power of ten) covering low..high, at most about
// count of them.
std::vector<double> SurfaceTicks(double low, double high, int count);

// How the colours map to values: the surface's own range (auto) or a locked one, either of them
// made symmetric about zero on request. Locked values are in metres of the quantity shown.
struct SurfaceColourScale {
    bool Locked = false;
    bool Symmetric = false;
    double Low = 0.0;
    double High = 0.0;
};

// One picture to draw: a surface (metres, the whole grid, NaN outside the aperture) times factor
// (1, or the wavefront's 2 cos of the angle), with the pupil's circle when it is not the aperture.
struct SurfaceMapView {
    const SurfaceGrid* Grid = nullptr;
    std::span<const double> Surface;
    double Factor = 1.0;
    bool Square = false;
    bool DrawPupil = false;
    double PupilX = 0.0, PupilY = 0.0, PupilRadius = 0.0; // metres
    QString Title;                                        // above the map, e.g. "Surface"
};

// The range the colours span for view under scale (metres of the quantity shown), widened to a
// nanometre when it is flat.
std::pair<double, double> SurfaceColourRange(const SurfaceMapView& view, const SurfaceColourScale& scale);

// The map fitted into the left of area, with the colour bar and its labels in micrometres to its
// right and the title above. Without a grid only the background is drawn.
void DrawSurfaceView(QPainter& painter, const QRect& area, const SurfaceMapView& view,
                     const SurfaceColourScale& scale = {});

// The central part of a point-spread image (the core and the first rings: span pixels across),
// scaled to its peak, linear or over four decades of log, with the Strehl ratio below. Without an
// image only the background and the reason are drawn.
void DrawPsfView(QPainter& painter, const QRect& area, const PsfImage* psf, bool logarithmic, int span = 64,
                 const QString& reason = {});

// One bar per Zernike term (micrometres) about a zero line, labelled with the term captions.
void DrawZernikeChart(QPainter& painter, const QRect& area, const std::array<double, 12>& micrometres);
