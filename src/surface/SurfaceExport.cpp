// SurfaceExport: writing the grid and the figures through a temporary file.
#include "surface/SurfaceExport.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

namespace {

// Writes the deflections as comma-separated text to a neighbouring temporary file, which takes the
// target's name only after the stream has flushed without error. Number gives headings,
// coordinates and values the same nine significant digits.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Writes text through a temporary file: the file is replaced whole or not at all.
std::optional<std::string> WriteWhole(const std::filesystem::path& path, const std::string& what,
                                      const std::function<void(std::ostream&)>& write) {
    const std::string failed = "Could not write the " + what + " file \"" + path.string() + "\"";
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return failed + ".";
        write(out);
        out.flush();
        if (!out) {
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

void WriteGrid(std::ostream& out, const SurfaceGrid& grid, std::span<const double> surface, double factor,
               const char* corner) {
    out << corner;
    for (int c = 0; c < grid.Size; ++c)
        out << ',' << Number(grid.Coordinate(c) * 1e3);
    out << '\n';
    for (int r = 0; r < grid.Size; ++r) {
        out << Number(grid.Coordinate(r) * 1e3);
        for (int c = 0; c < grid.Size; ++c) {
            const std::size_t p = static_cast<std::size_t>(r * grid.Size + c);
            out << ',';
            if (p < surface.size() && grid.Inside[p] && !std::isnan(surface[p]))
                out << Number(surface[p] * factor * 1e6);
        }
        out << '\n';
    }
}

} // namespace

std::optional<std::string> WriteSurfaceCsv(const std::filesystem::path& path, const SurfaceGrid& grid,
                                           std::span<const double> surface) {
    return WriteWhole(path, "surface",
                      [&](std::ostream& out) { WriteGrid(out, grid, surface, 1.0, "y \\ x (mm)"); });
}

std::optional<std::string> WriteSurfaceCsv(const std::filesystem::path& path, const SurfaceGrid& grid,
                                           std::span<const double> surface, const SurfaceOptics& optics) {
    return WriteWhole(path, "surface", [&](std::ostream& out) {
        WriteGrid(out, grid, surface, optics.Factor(),
                  optics.Wavefront ? "y \\ x (mm); wavefront (um)" : "y \\ x (mm)");
    });
}

std::optional<std::string> WriteFiguresCsv(const std::filesystem::path& path, const SurfaceFigures& f) {
    return WriteWhole(path, "figures", [&](std::ostream& out) {
        out << "noll,n,m,term,um_rms\n";
        for (int k = 0; k < ZernikeTermCount; ++k) {
            const ZernikeTermInfo& t = ZernikeTerms[static_cast<std::size_t>(k)];
            out << ZernikeNollIndex(k) << ',' << t.N << ',' << t.M << ',' << t.Caption << ','
                << Number(f.Zernike.Terms[static_cast<std::size_t>(k)] * 1e6) << '\n';
        }
        out << "piston,,,," << Number(f.Zernike.Piston * 1e6) << '\n';
        out << "pv,,,," << Number(f.Statistics.PeakToValley * 1e6) << '\n';
        out << "rms,,,," << Number(f.Statistics.Rms * 1e6) << '\n';
        out << "residual,,,," << Number(f.Zernike.ResidualRms * 1e6) << '\n';
        out << "quantity,,,," << f.Optics.QuantityName() << '\n';
        out << "pupil_fraction,,,," << Number(f.Optics.Pupil.Fraction) << '\n';
        out << "pupil_offset_mm,,,," << Number(f.Optics.Pupil.OffsetX * 1e3) << ','
            << Number(f.Optics.Pupil.OffsetY * 1e3) << '\n';
        if (f.Psf) {
            out << "wavelength_nm,,,," << Number(f.Optics.Wavelength * 1e9) << '\n';
            out << "strehl,,,," << Number(f.Psf->Strehl) << '\n';
            out << "marechal,,,," << Number(f.Psf->Marechal) << '\n';
        }
    });
}

std::optional<std::string> WriteFiguresJson(const std::filesystem::path& path, const SurfaceFigures& f) {
    return WriteWhole(path, "figures", [&](std::ostream& out) {
        out << "{\n  \"quantity\": \"" << f.Optics.QuantityName() << "\",\n  \"unit\": \"um\",\n";
        out << "  \"pupil\": {\"fraction\": " << Number(f.Optics.Pupil.Fraction)
            << ", \"offset_x_mm\": " << Number(f.Optics.Pupil.OffsetX * 1e3)
            << ", \"offset_y_mm\": " << Number(f.Optics.Pupil.OffsetY * 1e3) << "},\n";
        out << "  \"incidence_deg\": " << Number(f.Optics.IncidenceDegrees) << ",\n";
        out << "  \"pv\": " << Number(f.Statistics.PeakToValley * 1e6) << ",\n";
        out << "  \"rms\": " << Number(f.Statistics.Rms * 1e6) << ",\n";
        out << "  \"piston\": " << Number(f.Zernike.Piston * 1e6) << ",\n";
        out << "  \"residual\": " << Number(f.Zernike.ResidualRms * 1e6) << ",\n";
        if (f.Psf) {
            out << "  \"wavelength_nm\": " << Number(f.Optics.Wavelength * 1e9) << ",\n";
            out << "  \"strehl\": " << Number(f.Psf->Strehl) << ",\n";
            out << "  \"marechal\": " << Number(f.Psf->Marechal) << ",\n";
        }
        out << "  \"terms\": [\n";
        for (int k = 0; k < ZernikeTermCount; ++k) {
            const ZernikeTermInfo& t = ZernikeTerms[static_cast<std::size_t>(k)];
            out << "    {\"noll\": " << ZernikeNollIndex(k) << ", \"n\": " << t.N << ", \"m\": " << t.M
                << ", \"name\": \"" << t.Caption
                << "\", \"rms\": " << Number(f.Zernike.Terms[static_cast<std::size_t>(k)] * 1e6) << '}'
                << (k + 1 < ZernikeTermCount ? "," : "") << '\n';
        }
        out << "  ]\n}\n";
    });
}
