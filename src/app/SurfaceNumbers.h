// SurfaceNumbers: the measured figures of a surface as numbers: Noll indices, CSV and JSON tables.
#pragma once

#include "surface/SurfaceFigures.h"

#include <filesystem>
#include <optional>
#include <string>

// Noll's single index of the Zernike term of radial order n and azimuthal order m (m < 0: the
// sin term), 1 for the piston.
int NollIndex(int n, int m);

// What a table of figures says about where they come from.
struct SurfaceNumbersSource {
    std::string Mirror;
    double PupilDiameterMm = 0.0; // the pupil the figures are over (0: the whole aperture)
    double PupilOffsetXMm = 0.0;
    double PupilOffsetYMm = 0.0;
};

// The terms as text, one line per term: "<Noll>\t<caption>\t<um>", with a first line of column
// names, for the clipboard (tab-separated, so it pastes into a spreadsheet as columns).
std::string ZernikeTermsText(const SurfaceFigures& figures);

// The figures as CSV: a header block of "quantity,...", "pupil diameter (mm),...", then
// "term,noll,name,um RMS" and one row per term, then PV, RMS and peak in micrometres. The
// quantity (surface or wavefront) is the one the figures describe.
std::string ZernikeTermsCsv(const SurfaceFigures& figures, const SurfaceNumbersSource& source);
// The same as one JSON object: {"quantity", "incidence_deg", "pupil": {...}, "pv_um", "rms_um",
// "peak_um", "terms": [{"term", "noll", "name", "um"}, ...]}.
std::string ZernikeTermsJson(const SurfaceFigures& figures, const SurfaceNumbersSource& source);

// The path beside a grid CSV for the terms: "surface.csv" -> "surface-zernike.csv" (or .json).
std::filesystem::path ZernikePathBeside(const std::filesystem::path& grid, bool json);
// Writes text to path, whole or not at all. Returns why it could not, or nothing.
std::optional<std::string> WriteTextFile(const std::filesystem::path& path, const std::string& text);
