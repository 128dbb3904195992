// SurfaceNumbers: the clipboard text of the terms and the names of the files beside a grid.
#include "app/SurfaceNumbers.h"

#include <cmath>
#include <cstdio>

std::string ZernikeTermsText(const SurfaceFigures& figures) {
    std::string text = "Noll\tterm\tum RMS\n";
    for (int k = 0; k < ZernikeTermCount; ++k) {
        char value[32];
        std::snprintf(value, sizeof value, "%.6g", figures.Zernike.Terms[static_cast<std::size_t>(k)] * 1e6);
        text += std::to_string(ZernikeNollIndex(k)) + "\t" +
                ZernikeTerms[static_cast<std::size_t>(k)].Caption + "\t" + value + "\n";
    }
    return text;
}

std::filesystem::path ZernikePathBeside(const std::filesystem::path& grid, bool json) {
    std::filesystem::path path = grid;
    path.replace_filename(grid.stem().string() + "-zernike" + (json ? ".json" : ".csv"));
    return path;
}
