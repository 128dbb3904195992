// SurfaceExport: the predicted surface as a CSV table of its grid, and its figures as CSV or JSON.
#pragma once

#include "surface/SurfaceFigures.h"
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

// The same for the quantity the optics choose: the surface as above, or the reflected wavefront
// (the surface times Factor()), whose first cell then reads "y \ x (mm); wavefront (um)".
std::optional<std::string> WriteSurfaceCsv(const std::filesystem::path& path, const SurfaceGrid& grid,
                                           std::span<const double> surface, const SurfaceOptics& optics);

// The figures: a row "noll,n,m,term,um_rms" and one row per Zernike term (Noll index, radial and
// azimuthal order, caption, micrometres RMS over the pupil), then rows "piston", "pv", "rms" and
// "residual" in micrometres, and "quantity" (surface or wavefront), "pupil_fraction",
// "pupil_offset_mm" (x and y) and, with a PSF, "wavelength_nm", "strehl" and "marechal".
std::optional<std::string> WriteFiguresCsv(const std::filesystem::path& path, const SurfaceFigures& figures);
// The same as one JSON object: "quantity", "unit" ("um"), "pupil" {"fraction", "offset_x_mm",
// "offset_y_mm"}, "incidence_deg", "pv", "rms", "piston", "residual", "terms" (objects with
// "noll", "n", "m", "name", "rms"), and with a PSF "wavelength_nm", "strehl", "marechal".
std::optional<std::string> WriteFiguresJson(const std::filesystem::path& path, const SurfaceFigures& figures);
