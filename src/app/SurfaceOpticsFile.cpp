// SurfaceOpticsFile: reading and writing the per-mirror optics settings.
#include "app/SurfaceOpticsFile.h"

#include "platform/ProfileIni.h"

#include <cmath>

namespace {

constexpr double Millimetre = 1e-3;
// A file of settings stays tiny; anything larger is not ours.
constexpr std::uintmax_t MaxBytes = 1u << 20;

std::string SectionOf(const std::string& mirror) {
    return "Mirror " + mirror;
}

double Finite(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

SurfaceOptics SurfaceOpticsChoice::Optics(double apertureDiameter) const {
    SurfaceOptics optics;
    if (PupilDiameterMm > 0.0)
        optics.Pupil = SurfacePupil::OfDiameter(PupilDiameterMm * Millimetre, apertureDiameter,
                                                PupilOffsetXMm * Millimetre, PupilOffsetYMm * Millimetre);
    else if (PupilOffsetXMm != 0.0 || PupilOffsetYMm != 0.0)
        optics.Pupil = {1.0, PupilOffsetXMm * Millimetre, PupilOffsetYMm * Millimetre};
    optics.Wavefront = Wavefront;
    optics.IncidenceDegrees = IncidenceDegrees;
    optics.Wavelength = WavelengthNm * 1e-9;
    return optics;
}

std::optional<std::string> SurfaceOpticsChoice::Problem() const {
    if (!(IncidenceDegrees >= 0.0 && IncidenceDegrees <= MaxIncidenceDegrees))
        return "The angle of incidence must be 0 to 85 degrees.";
    if (!(WavelengthNm >= MinWavelengthNm && WavelengthNm <= MaxWavelengthNm))
        return "The wavelength must be 100 to 20000 nm.";
    if (!(PupilDiameterMm >= 0.0) || !std::isfinite(PupilDiameterMm) || !std::isfinite(PupilOffsetXMm) ||
        !std::isfinite(PupilOffsetYMm))
        return "The pupil diameter must be more than 0 and at most the aperture's.";
    return std::nullopt;
}

SurfaceOpticsChoice LoadSurfaceOptics(const std::filesystem::path& file, const std::string& mirror) {
    SurfaceOpticsChoice choice;
    const std::optional<ProfileIni> ini = ProfileIni::Load(file, MaxBytes);
    if (!ini)
        return choice;
    const std::string section = SectionOf(mirror);
    choice.PupilDiameterMm = Finite(ini->ReadFloat(section, "PupilDiameter", 0.0), 0.0);
    choice.PupilOffsetXMm = Finite(ini->ReadFloat(section, "PupilOffsetX", 0.0), 0.0);
    choice.PupilOffsetYMm = Finite(ini->ReadFloat(section, "PupilOffsetY", 0.0), 0.0);
    choice.Wavefront = ini->ReadBool(section, "Wavefront", false);
    choice.IncidenceDegrees = Finite(ini->ReadFloat(section, "Incidence", 0.0), 0.0);
    choice.WavelengthNm = Finite(ini->ReadFloat(section, "Wavelength", 633.0), 633.0);
    // A value out of range (a hand-edited file) gives the defaults of those values.
    const SurfaceOpticsChoice defaults;
    if (!(choice.IncidenceDegrees >= 0.0 &&
          choice.IncidenceDegrees <= SurfaceOpticsChoice::MaxIncidenceDegrees))
        choice.IncidenceDegrees = defaults.IncidenceDegrees;
    if (!(choice.WavelengthNm >= SurfaceOpticsChoice::MinWavelengthNm &&
          choice.WavelengthNm <= SurfaceOpticsChoice::MaxWavelengthNm))
        choice.WavelengthNm = defaults.WavelengthNm;
    if (choice.PupilDiameterMm < 0.0)
        choice.PupilDiameterMm = 0.0;
    return choice;
}

std::optional<std::string> SaveSurfaceOptics(const std::filesystem::path& file, const std::string& mirror,
                                             const SurfaceOpticsChoice& choice) {
    std::error_code ec;
    ProfileIni ini;
    if (std::filesystem::exists(file, ec)) {
        FileError error;
        std::optional<ProfileIni> read = ProfileIni::Load(file, MaxBytes, &error);
        if (!read)
            return "Could not read the surface settings \"" + file.string() + "\".";
        ini = std::move(*read);
    }
    const std::string section = SectionOf(mirror);
    ini.WriteFloat(section, "PupilDiameter", choice.PupilDiameterMm);
    ini.WriteFloat(section, "PupilOffsetX", choice.PupilOffsetXMm);
    ini.WriteFloat(section, "PupilOffsetY", choice.PupilOffsetYMm);
    ini.WriteBool(section, "Wavefront", choice.Wavefront);
    ini.WriteFloat(section, "Incidence", choice.IncidenceDegrees);
    ini.WriteFloat(section, "Wavelength", choice.WavelengthNm);
    std::string error;
    if (!ini.Save(file, &error))
        return "Could not write the surface settings \"" + file.string() + "\": " + error;
    return std::nullopt;
}
