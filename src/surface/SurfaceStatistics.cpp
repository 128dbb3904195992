// SurfaceStatistics: one pass for the extremes and the mean, one for the spread.
#include "surface/SurfaceStatistics.h"

#include <algorithm>
#include <cmath>

// Reduces a surface to its range, mean and spread in two passes, since the spread needs the
// finished mean. A surface without a single number returns all zeros.
SurfaceStatistics MeasureSurface(std::span<const double> surface) {
    SurfaceStatistics s;
    double lowest = 0.0, highest = 0.0, sum = 0.0;
    for (double v : surface) {
        if (std::isnan(v))
            continue;
        // The first number seeds both extremes; starting from 0.0 would give values from 3 to 5 a
        // range of 5 instead of 2.
        lowest = s.Points == 0 ? v : std::min(lowest, v);
        highest = s.Points == 0 ? v : std::max(highest, v);
        sum += v;
        ++s.Points;
    }
    if (s.Points == 0)
        return s;
    s.Mean = sum / s.Points;
    double squares = 0.0;
    for (double v : surface)
        if (!std::isnan(v))
            squares += (v - s.Mean) * (v - s.Mean);
    s.PeakToValley = highest - lowest;
    s.Rms = std::sqrt(squares / s.Points);
    return s;
}
