// SpotCentroids: thresholded centres of gravity of the spots in boxes of a camera frame.
#pragma once

#include "camera/CameraFrame.h"

#include <array>
#include <vector>

// A rectangle of whole pixels: columns X..X+Width-1, rows Y..Y+Height-1.
struct PixelBox {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const PixelBox&) const = default;
};

// One box's spot, pixel centres at i + 0.5 (so a spot centred on the corner of four pixels lies
// at a whole number).
struct SpotCentroid {
    double X = 0, Y = 0;
    double Flux = 0; // counts above the threshold level, summed over the box
};

// The background is the frame's median (the spots cover a small part of it). Pixels at or below
// the level background + threshold x (brightest pixel in the boxes - background) count nothing;
// a brighter pixel weighs its counts above the level. A box without such a pixel has Flux 0 and
// its centre as centroid.
class SpotCentroids {
public:
    explicit SpotCentroids(double threshold) : Threshold(threshold) {}

    // The box sums of the frame into out (one per box, in order). The boxes lie inside the frame.
    void Measure(const CameraFrame& frame, const std::vector<PixelBox>& boxes,
                 std::vector<SpotCentroid>& out);

    // What the last Measure found.
    int Background() const { return LastBackground; }
    double Level() const { return LastLevel; }

    // The median of the frame's pixels.
    static int Median(const CameraFrame& frame);

private:
    double Threshold;
    int LastBackground = 0;
    double LastLevel = 0;
    std::array<float, 256> Weight{};
};
