// LensletGrid: where the lenslet array's sub-apertures lie on the sensor, found from a frame of spots.
#include "sensing/LensletGrid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

namespace {

int RoundPixel(double x) {
    return static_cast<int>(std::floor(x + 0.5));
}

// The offset in [-pitch/2, pitch/2) of the lattice of cells whose centres carry the profile's light.
double LatticeOffset(const std::vector<double>& profile, double pitch) {
    double c = 0, s = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const double phase = 2 * std::numbers::pi * (static_cast<double>(i) + 0.5) / pitch;
        c += profile[i] * std::cos(phase);
        s += profile[i] * std::sin(phase);
    }
    // Spot centres at offset + (k + 1/2) pitch, so the light's phase is that of offset + pitch / 2.
    double offset = std::atan2(s, c) / (2 * std::numbers::pi) * pitch - pitch / 2;
    offset -= pitch * std::floor(offset / pitch + 0.5);
    return offset;
}

// The whole cells along one axis of the frame: their count and the first one's start.
struct CellRun {
    double First = 0;
    int Count = 0;
};

CellRun WholeCells(double offset, double pitch, int extent) {
    CellRun run;
    for (int k = -1; offset + (k + 1) * pitch <= extent + 0.5; ++k) {
        const int start = RoundPixel(offset + k * pitch), end = RoundPixel(offset + (k + 1) * pitch);
        if (start < 0 || end > extent)
            continue;
        if (run.Count == 0)
            run.First = offset + k * pitch;
        ++run.Count;
    }
    return run;
}

} // namespace

PixelBox LensletGrid::Box(int column, int row) const {
    const int x0 = RoundPixel(OriginX + column * Pitch), x1 = RoundPixel(OriginX + (column + 1) * Pitch);
    const int y0 = RoundPixel(OriginY + row * Pitch), y1 = RoundPixel(OriginY + (row + 1) * Pitch);
    return {x0, y0, x1 - x0, y1 - y0};
}

Result<LensletGrid> LensletGrid::Find(const CameraFrame& frame, int lenslets, double pitchPixels,
                                      double threshold) {
    // The light above the level, column by column and row by row.
    SpotCentroids whole(threshold);
    std::vector<SpotCentroid> unused;
    whole.Measure(frame, {{0, 0, frame.Width, frame.Height}}, unused);
    std::vector<double> columns(static_cast<std::size_t>(frame.Width)),
        rows(static_cast<std::size_t>(frame.Height));
    double light = 0;
    for (int y = 0; y < frame.Height; ++y)
        for (int x = 0; x < frame.Width; ++x) {
            const double w = std::max(frame.At(x, y) - whole.Level(), 0.0);
            columns[static_cast<std::size_t>(x)] += w;
            rows[static_cast<std::size_t>(y)] += w;
            light += w;
        }
    if (light <= 0)
        return Failure{"The reference frame has no light above its background (" +
                       std::to_string(whole.Background()) + " counts)"};

    const CellRun across = WholeCells(LatticeOffset(columns, pitchPixels), pitchPixels, frame.Width);
    const CellRun down = WholeCells(LatticeOffset(rows, pitchPixels), pitchPixels, frame.Height);
    if (across.Count < lenslets || down.Count < lenslets) {
        std::ostringstream text;
        text << "The frame of " << frame.Width << " x " << frame.Height << " pixels holds only "
             << across.Count << " x " << down.Count << " whole lenslets of " << pitchPixels
             << " pixels; the array has " << lenslets << " x " << lenslets;
        return Failure{text.str()};
    }

    // The light of every whole cell, then the block of the array's size that holds the most.
    LensletGrid cells{std::max(across.Count, down.Count), pitchPixels, across.First, down.First};
    std::vector<PixelBox> boxes;
    for (int r = 0; r < down.Count; ++r)
        for (int c = 0; c < across.Count; ++c)
            boxes.push_back(cells.Box(c, r));
    std::vector<SpotCentroid> spots;
    SpotCentroids(threshold).Measure(frame, boxes, spots);
    double best = -1, bestDistance = 0;
    LensletGrid found{lenslets, pitchPixels, 0, 0};
    for (int r = 0; r + lenslets <= down.Count; ++r)
        for (int c = 0; c + lenslets <= across.Count; ++c) {
            double sum = 0;
            for (int b = r; b < r + lenslets; ++b)
                for (int a = c; a < c + lenslets; ++a)
                    sum += spots[static_cast<std::size_t>(b * across.Count + a)].Flux;
            const double x = across.First + c * pitchPixels, y = down.First + r * pitchPixels;
            const double distance = std::hypot(x + lenslets * pitchPixels / 2 - frame.Width / 2.0,
                                               y + lenslets * pitchPixels / 2 - frame.Height / 2.0);
            if (sum > best * (1 + 1e-9) || (sum >= best * (1 - 1e-9) && distance < bestDistance)) {
                best = sum;
                bestDistance = distance;
                found.OriginX = x;
                found.OriginY = y;
            }
        }
    return found;
}
