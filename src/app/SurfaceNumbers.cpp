// SurfaceNumbers: the Noll numbering and the text forms of a surface's figures.
#include "app/SurfaceNumbers.h"

#include "platform/AtomicSave.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double Micrometre = 1e6;

std::string Number(double value) {
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// A JSON string of plain text (the captions and names are ASCII; quotes and controls escaped).
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A CSV cell: quoted when it holds a separator or a quote.
std::string CsvCell(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

} // namespace

int NollIndex(int n, int m) {
    const int base = n * (n + 1) / 2 + std::abs(m);
    if (m == 0)
        return base + 1;
    const bool cosine = m > 0;
    const int phase = n % 4;
    // Even Noll indices are the cos terms, odd ones the sin terms.
    return base + ((cosine && (phase == 2 || phase == 3)) || (!cosine && (phase == 0 || phase == 1)) ? 1 : 0);
}

std::string ZernikeTermsText(const SurfaceFigures& figures) {
    std::string text = "Noll\tterm\tum RMS\n";
    for (int k = 0; k < ZernikeTermCount; ++k) {
        const ZernikeTermInfo& info = ZernikeTerms[static_cast<std::size_t>(k)];
        text += std::to_string(NollIndex(info.N, info.M)) + "\t" + info.Caption + "\t" +
                Number(figures.Zernike.Terms[static_cast<std::size_t>(k)] * Micrometre) + "\n";
    }
    return text;
}

std::string ZernikeTermsCsv(const SurfaceFigures& figures, const SurfaceNumbersSource& source) {
    std::string text;
    text += "mirror," + CsvCell(source.Mirror) + "\n";
    text += std::string("quantity,") + figures.Optics.QuantityName() + "\n";
    text += "angle of incidence (deg)," + Number(figures.Optics.IncidenceDegrees) + "\n";
    text += "pupil diameter (mm)," +
            (source.PupilDiameterMm > 0.0 ? Number(source.PupilDiameterMm) : "aperture") + "\n";
    text += "pupil offset x (mm)," + Number(source.PupilOffsetXMm) + "\n";
    text += "pupil offset y (mm)," + Number(source.PupilOffsetYMm) + "\n";
    text += "term,noll,name,um RMS\n";
    for (int k = 0; k < ZernikeTermCount; ++k) {
        const ZernikeTermInfo& info = ZernikeTerms[static_cast<std::size_t>(k)];
        text += std::to_string(k) + "," + std::to_string(NollIndex(info.N, info.M)) + "," +
                CsvCell(info.Caption) + "," +
                Number(figures.Zernike.Terms[static_cast<std::size_t>(k)] * Micrometre) + "\n";
    }
    text += "PV (um)," + Number(figures.Statistics.PeakToValley * Micrometre) + "\n";
    text += "RMS (um)," + Number(figures.Statistics.Rms * Micrometre) + "\n";
    text += "peak deflection (um)," + Number(figures.Peak * Micrometre) + "\n";
    return text;
}

std::string ZernikeTermsJson(const SurfaceFigures& figures, const SurfaceNumbersSource& source) {
    std::string text = "{";
    text += "\"mirror\": " + JsonString(source.Mirror);
    text += ", \"quantity\": " + JsonString(figures.Optics.QuantityName());
    text += ", \"incidence_deg\": " + Number(figures.Optics.IncidenceDegrees);
    text += ", \"pupil\": {\"diameter_mm\": " +
            (source.PupilDiameterMm > 0.0 ? Number(source.PupilDiameterMm) : std::string("null")) +
            ", \"offset_x_mm\": " + Number(source.PupilOffsetXMm) +
            ", \"offset_y_mm\": " + Number(source.PupilOffsetYMm) + "}";
    text += ", \"pv_um\": " + Number(figures.Statistics.PeakToValley * Micrometre);
    text += ", \"rms_um\": " + Number(figures.Statistics.Rms * Micrometre);
    text += ", \"peak_um\": " + Number(figures.Peak * Micrometre);
    text += ", \"terms\": [";
    for (int k = 0; k < ZernikeTermCount; ++k) {
        const ZernikeTermInfo& info = ZernikeTerms[static_cast<std::size_t>(k)];
        text += std::string(k ? ", " : "") + "{\"term\": " + std::to_string(k) +
                ", \"noll\": " + std::to_string(NollIndex(info.N, info.M)) +
                ", \"name\": " + JsonString(info.Caption) +
                ", \"um\": " + Number(figures.Zernike.Terms[static_cast<std::size_t>(k)] * Micrometre) + "}";
    }
    text += "]}\n";
    return text;
}

std::filesystem::path ZernikePathBeside(const std::filesystem::path& grid, bool json) {
    std::filesystem::path path = grid;
    path.replace_filename(grid.stem().string() + "-zernike" + (json ? ".json" : ".csv"));
    return path;
}

std::optional<std::string> WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    std::string error;
    if (!SaveAtomically(path, text, &error))
        return "Could not write \"" + path.string() + "\": " + error;
    return std::nullopt;
}
