// ShapePlacement: puts the pads of a mirror description into the display model.
#pragma once

#include <span>

struct DM;
class TActuatorPlot;

// Places positions 0..n-1 of the model as shapes of its actuator kind. For hexagonal (Circ)
// mirrors, slots[i] is the display slot of position i (slots outside 0..n-1 are left out of the
// picture); empty slots mean position i is slot i. Positions of an unknown kind are not placed.
void PlaceShapes(TActuatorPlot& plot, const DM& model, int n, std::span<const int> slots = {});
