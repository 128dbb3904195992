// SurfaceStatistics: peak-to-valley and RMS of a surface over the aperture.
#pragma once

#include <span>

struct SurfaceStatistics {
    double PeakToValley = 0.0; // highest less lowest point
    double Rms = 0.0;          // about the mean: the piston does not count
    double Mean = 0.0;
    int Points = 0;
};

// Over the points that are numbers (points outside the aperture are NaN).
SurfaceStatistics MeasureSurface(std::span<const double> surface);
