// SurfaceMirrorOf: the surface model's mirror, taken from a description and the display's shapes.
#include "app/SurfaceMirrorOf.h"

#include "devices/DM.h"
#include "model/TActuatorPlot.h"

#include <cstddef>

SurfaceMirror SurfaceMirrorOf(const DM& model, const TActuatorPlot& plot) {
    SurfaceMirror m;
    m.Diameter = model.Diameter;
    m.Square = model.Square;
    m.Thickness = model.Thickness;
    m.Stress = model.Stress;
    m.Youngs = model.Youngs;
    m.Poissons = model.Poissons;
    m.Separation = model.Separation;
    m.PullUpVoltage = model.PullUpVoltage;
    m.PullUpSep = model.PullUpSep;
    m.Pads.resize(static_cast<std::size_t>(plot.ShapeCount()));
    for (int i = 0; i < plot.ShapeCount(); ++i) {
        const TActuatorInfo& s = plot.Shape(i);
        m.Pads[static_cast<std::size_t>(i)] = {s.Kind, s.X, s.Y, s.Size1, s.Size2, s.Size3};
    }
    return m;
}
