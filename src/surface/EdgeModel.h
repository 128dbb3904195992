// EdgeModel: how the surface model meets the clamped edge of the aperture.
#pragma once

// How the grid meets the clamped edge. Resolved: the mesh edge is the clamped edge (w = 0 and
// zero slope). Layer: the mesh edge lies Shift inside the true edge, the mesh carries the
// membrane equation with w = 0 there, and the bending layer of width Width is added back
// analytically when the surface is sampled.
struct EdgeModel {
    bool Resolved = true;
    double Width = 0.0; // the edge-layer width l = sqrt(D / T), metres
    double Shift = 0.0; // how far inside the true edge the mesh edge lies, metres
};
