// BenchSettings: the [Bench] section of panx.ini: what the simulated camera sees of the bench.
#include "kit/BenchSettings.h"

#include "platform/ProfileIni.h"

#include <cmath>
#include <strings.h>

namespace {

constexpr const char* Section = "Bench";

double Within(const ProfileIni& ini, const char* key, double def, double low, double high) {
    const double value = ini.ReadFloat(Section, key, def);
    return std::isfinite(value) && value >= low && value <= high ? value : def;
}

} // namespace

BenchSettings BenchSettings::FromIni(const ProfileIni& ini) {
    BenchSettings s;
    const std::string image = ini.ReadString(Section, "Image", "ramp");
    if (strcasecmp(image.c_str(), "psf") == 0)
        s.Image = ImageKind::Psf;
    else if (strcasecmp(image.c_str(), "shack-hartmann") == 0 || strcasecmp(image.c_str(), "sh") == 0)
        s.Image = ImageKind::ShackHartmann;
    s.File = ini.ReadString(Section, "File", "");
    s.WavelengthNm = Within(ini, "WavelengthNm", s.WavelengthNm, 100, 20000);
    s.PupilMm = Within(ini, "PupilMm", s.PupilMm, 0.01, 10000);
    s.PlateScale = Within(ini, "PlateScale", s.PlateScale, 1, 64);
    const int lenslets = ini.ReadInteger(Section, "Lenslets", s.Lenslets);
    s.Lenslets = lenslets >= 1 && lenslets <= 128 ? lenslets : s.Lenslets;
    s.LensletPitchUm = Within(ini, "LensletPitchUm", s.LensletPitchUm, 1, 100000);
    s.LensletFocalMm = Within(ini, "LensletFocalMm", s.LensletFocalMm, 0.01, 100000);
    s.PixelUm = Within(ini, "PixelUm", s.PixelUm, 0.1, 1000);
    s.ExposureMs = Within(ini, "ExposureMs", s.ExposureMs, 0, 1e6);
    s.PhotonsPerMs = Within(ini, "PhotonsPerMs", s.PhotonsPerMs, 0, 1e12);
    s.BackgroundPerMs = Within(ini, "BackgroundPerMs", s.BackgroundPerMs, 0, 1e9);
    s.PhotonNoise = ini.ReadBool(Section, "PhotonNoise", s.PhotonNoise);
    s.ReadNoise = Within(ini, "ReadNoise", s.ReadNoise, 0, 1e6);
    s.Gain = Within(ini, "Gain", s.Gain, 1e-6, 1e9);
    const double seed = Within(ini, "Seed", static_cast<double>(s.Seed), 0, 9e15);
    s.Seed = static_cast<std::uint64_t>(seed);
    for (int j = 1; j <= ZernikeTerms; ++j)
        s.Zernike[static_cast<std::size_t>(j)] =
            Within(ini, ("Z" + std::to_string(j)).c_str(), 0.0, -1000, 1000);
    s.R0Mm = Within(ini, "R0Mm", s.R0Mm, 0, 1e6);
    s.WindMs = Within(ini, "WindMs", s.WindMs, -1e4, 1e4);
    return s;
}

const char* BenchSettings::ImageName(ImageKind kind) {
    switch (kind) {
    case ImageKind::Psf:
        return "psf";
    case ImageKind::ShackHartmann:
        return "shack-hartmann";
    case ImageKind::Ramp:
        break;
    }
    return "ramp";
}
