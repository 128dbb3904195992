// SurfaceNumbers: the Zernike terms of a surface as text, and where their tables go.
#pragma once

#include "surface/SurfaceFigures.h"

#include <filesystem>
#include <string>

// The terms one line each, "<Noll>\t<caption>\t<um RMS>", after a line of column names: for the
// clipboard (tab-separated, so it pastes into a spreadsheet as columns).
std::string ZernikeTermsText(const SurfaceFigures& figures);

// The path beside a grid CSV for its figures: "surface.csv" -> "surface-zernike.csv" (or .json).
std::filesystem::path ZernikePathBeside(const std::filesystem::path& grid, bool json);
