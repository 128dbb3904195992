// SurfaceStatistics: peak-to-valley and RMS of a surface over the pupil.
#pragma once

#include "surface/SurfacePupil.h"

#include <span>

struct SurfaceStatistics {
    double PeakToValley = 0.0; // highest less lowest point
    double Rms = 0.0;          // about the mean: the piston does not count
    double Mean = 0.0;
    int Points = 0;
    double Highest = 0.0;
    double Lowest = 0.0;
};

// Over the points that are numbers (points outside the aperture are NaN), each weighing the same.
SurfaceStatistics MeasureSurface(std::span<const double> surface);

// Over the pupil: the mean and RMS weigh each point by the area of its cell inside the pupil, and
// the extremes are refined by a quadratic through the neighbours of the extreme points (bounded by
// the pupil's edge; the whole aperture's clamped edge counts as 0), so that the figures converge
// with the surface. surface: the whole grid.
SurfaceStatistics MeasureSurface(const SurfaceGrid& grid, const PupilSampling& pupil,
                                 std::span<const double> surface);
