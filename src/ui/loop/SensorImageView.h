// SensorImageView: the camera frame with the sub-aperture grid and slope arrows, or the focal spot.
#pragma once

#include "camera/CameraFrame.h"

#include <QTransform>
#include <QWidget>

#include <vector>

// One sub-aperture of a Shack-Hartmann sensor, in frame pixels (x to the right, y down).
struct SensorImageBox {
    double X = 0.0, Y = 0.0, Width = 0.0, Height = 0.0;
    bool Lit = true;
    double ReferenceX = 0.0, ReferenceY = 0.0; // the centroid on the reference frame
    double MeasuredX = 0.0, MeasuredY = 0.0;   // the centroid on this frame
};

// What the view shows: a frame, and either the sub-apertures over it or its brightest point.
struct SensorImage {
    CameraFrame Frame;
    std::vector<SensorImageBox> Boxes;
    // Each arrow is this many times the centroid's shift, so that slopes of a fraction of a pixel
    // can be seen; the view says so.
    double ArrowFactor = 10.0;
    // A focal-plane image (the sensorless loop): no grid, the peak marked instead.
    bool FocalSpot = false;
};

// Scales the frame to fit, keeping its proportions, below a caption line. Lit sub-apertures are
// outlined in green with an arrow from the reference to the measured centroid; those with too
// little light are washed grey and carry no arrow.
class SensorImageView : public QWidget {
    Q_OBJECT
public:
    explicit SensorImageView(QWidget* parent = nullptr);

    void Show(SensorImage image);
    const SensorImage& Shown() const { return Image; }

    // Where frame pixel coordinates land in a view of this size (the frame's pixel (0,0) covers
    // 0..1 in both directions).
    static QTransform FrameToView(QSize view, int frameWidth, int frameHeight);
    // A round factor (1, 2 or 5 times a power of ten, 1 to 1000) that draws the longest shift of a
    // lit box at most one box across, so that both a wide aberration and a converged loop can be
    // read; 1000 when nothing moved.
    static double ArrowFactorFor(const std::vector<SensorImageBox>& boxes);
    // The caption over the image.
    QString Caption() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawBoxes(QPainter& painter, const QTransform& toView) const;
    void DrawPeak(QPainter& painter, const QTransform& toView) const;

    SensorImage Image;
};
