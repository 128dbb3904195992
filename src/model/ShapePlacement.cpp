// ShapePlacement: one shape per actuator position, in the units of the description (metres).
#include "model/ShapePlacement.h"

#include "devices/DM.h"
#include "model/TActuatorPlot.h"

// Call SetActuatorCount on the plot first: the Add methods drop a slot outside its current count.
// The loop ends at the smaller of n and the number of described actuators, so a larger n places no
// more shapes.
void PlaceShapes(TActuatorPlot& plot, const DM& model, int n, std::span<const int> slots) {
    for (int i = 0; i < n && i < static_cast<int>(model.Actuator.size()); ++i) {
        const DMActuator& a = model.Actuator[static_cast<std::size_t>(i)];
        const auto x = static_cast<float>(a.X);
        const auto y = static_cast<float>(a.Y);
        switch (model.ActuatorType) {
        case Circ: {
            // A position beyond the end of a non-empty slots gets -1, which AddCirc ignores. With
            // slots {2, 0}, position 0 goes to slot 2, position 1 to slot 0 and position 2 is left
            // out.
            const int slot = slots.empty() ? i : (i < static_cast<int>(slots.size()) ? slots[i] : -1);
            plot.AddCirc(slot, x, y, static_cast<float>(a.Dpad));
            break;
        }
        case Rect:
            plot.AddRect(i, x, y, static_cast<float>(a.Dpad), static_cast<float>(a.DpadY));
            break;
        case Ring:
            plot.AddRing(i, x, y, static_cast<float>(a.Rinner), static_cast<float>(a.Router));
            break;
        case QuarterRing:
            plot.AddQuarterRing(i, x, y, static_cast<float>(a.Rinner), static_cast<float>(a.Router),
                                static_cast<float>(model.QuarterRingGap));
            break;
        default:
            break;
        }
    }
}
