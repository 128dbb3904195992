// SurfaceMirrorOf: the surface model's mirror, taken from a description and the display's shapes.
#pragma once

#include "surface/SurfaceMirror.h"

struct DM;
class TActuatorPlot;

// The mirror loaded into the display: the constants of model, the pads of the display's shapes
// (slot = actuator number, so hexagonal mirrors come through their display-slot map). Here, where
// the layers meet, so that the surface model and the display model know nothing of each other.
SurfaceMirror SurfaceMirrorOf(const DM& model, const TActuatorPlot& plot);
