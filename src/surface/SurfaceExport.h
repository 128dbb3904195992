// SurfaceExport: the predicted surface as a CSV table of its grid.
#pragma once

#include "surface/SurfaceGrid.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>

// The first row holds "y \ x (mm)" and the x of every column in millimetres; each further row
// the y of a grid row in millimetres and the deflection of its points in micrometres (positive
// towards the electrodes), an empty cell outside the aperture. Rows run from the lowest y, the
// top of the picture. The file is replaced whole or not at all. Returns why it could not be
// written, or nothing.
std::optional<std::string> WriteSurfaceCsv(const std::filesystem::path& path, const SurfaceGrid& grid,
                                           std::span<const double> surface);
