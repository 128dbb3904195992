// LensletGrid: where the lenslet array's sub-apertures lie on the sensor, found from a frame of spots.
#pragma once

#include "camera/CameraFrame.h"
#include "platform/Result.h"
#include "sensing/SpotCentroids.h"

// Lenslets x Lenslets square cells of Pitch pixels, the corner of cell (0, 0) at (OriginX,
// OriginY). A cell's box is the cell rounded to whole pixels.
struct LensletGrid {
    int Lenslets = 0;
    double Pitch = 0;
    double OriginX = 0, OriginY = 0;

    PixelBox Box(int column, int row) const;

    // Finds the array on a frame of spots (the flat wavefront, or a reference source): the spot
    // lattice's offset from the light's phase along each axis at the known pitch (a spot lies at
    // the centre of its cell), then, among the whole cells in the frame, the Lenslets x Lenslets
    // block that holds the most light (the one nearest the frame's centre of equals). Fails when
    // the frame has no light above its background, or fewer whole cells than the array.
    static Result<LensletGrid> Find(const CameraFrame& frame, int lenslets, double pitchPixels,
                                    double threshold);
};
