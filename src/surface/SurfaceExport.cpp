// SurfaceExport: writing the grid through a temporary file.
#include "surface/SurfaceExport.h"

#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// Writes the deflections as comma-separated text to a neighbouring temporary file, which takes the
// target's name only after the stream has flushed without error. Number gives headings,
// coordinates and values the same nine significant digits.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

} // namespace

std::optional<std::string> WriteSurfaceCsv(const std::filesystem::path& path, const SurfaceGrid& grid,
                                           std::span<const double> surface) {
    const std::string failed = "Could not write the surface file \"" + path.string() + "\"";
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        // Binary mode keeps each line end a single '\n' on Windows too.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return failed + ".";
        out << "y \\ x (mm)";
        for (int c = 0; c < grid.Size; ++c)
            out << ',' << Number(grid.Coordinate(c) * 1e3);
        out << '\n';
        for (int r = 0; r < grid.Size; ++r) {
            out << Number(grid.Coordinate(r) * 1e3);
            for (int c = 0; c < grid.Size; ++c) {
                const std::size_t p = static_cast<std::size_t>(r * grid.Size + c);
                out << ',';
                // A span shorter than the grid, or a NaN, leaves the cell empty, but its comma is
                // already out, so the columns stay aligned.
                if (p < surface.size() && grid.Inside[p] && !std::isnan(surface[p]))
                    out << Number(surface[p] * 1e6);
            }
            out << '\n';
        }
        // Pushes buffered text out now, so that a late write error shows in the test below.
        out.flush();
        if (!out) {
            // Windows does not normally delete a file that is still open.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return failed + ".";
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return failed + ": " + ec.message();
    }
    return std::nullopt;
}
