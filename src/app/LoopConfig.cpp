// LoopConfig: the [Loop] section of ZOLT.ini read into the sensor geometry and loop defaults.
#include "app/LoopConfig.h"

#include "platform/HardwareSettings.h"
#include "platform/ProfileIni.h"

#include <optional>
#include <sstream>

namespace {

constexpr const char* Section = "Loop";

// The value as ZOLT.ini's other sections read it: a comment after " ;" is not part of it.
std::string Value(const ProfileIni& ini, const char* key) {
    return HardwareSettings::StripComment(ini.ReadString(Section, key, ""));
}

// The value of key when it is there and reads as a number within [low, high]; otherwise def, with
// the problem noted when the key is there.
double Number(const ProfileIni& ini, const char* key, double def, double low, double high,
              std::vector<std::string>* problems) {
    if (!ini.HasKey(Section, key))
        return def;
    const std::string text = Value(ini, key);
    const std::optional<double> value = ProfileIni::ParseFloat(text);
    if (!value || *value < low || *value > high) {
        if (problems) {
            std::ostringstream out;
            out << "[Loop] " << key << "=" << text << " is not a number from " << low << " to " << high
                << "; using " << def << ".";
            problems->push_back(out.str());
        }
        return def;
    }
    return *value;
}

int Whole(const ProfileIni& ini, const char* key, int def, int low, int high,
          std::vector<std::string>* problems) {
    if (!ini.HasKey(Section, key))
        return def;
    const std::string text = Value(ini, key);
    const std::optional<int> value = ProfileIni::ParseInteger(text);
    if (!value || *value < low || *value > high) {
        if (problems) {
            std::ostringstream out;
            out << "[Loop] " << key << "=" << text << " is not a whole number from " << low << " to " << high
                << "; using " << def << ".";
            problems->push_back(out.str());
        }
        return def;
    }
    return *value;
}

// The Zernike indices (2..36) key lists, separated by commas; def when it is not there or cannot be
// read (noted).
std::vector<int> NollList(const ProfileIni& ini, const char* key, const std::vector<int>& def,
                          std::vector<std::string>* problems) {
    if (!ini.HasKey(Section, key))
        return def;
    const std::string text = Value(ini, key);
    std::vector<int> modes;
    std::stringstream in(text);
    std::string item;
    bool good = true;
    while (std::getline(in, item, ',')) {
        const std::size_t first = item.find_first_not_of(' ');
        const std::size_t last = item.find_last_not_of(' ');
        const std::optional<int> noll = first == std::string::npos
                                            ? std::nullopt
                                            : ProfileIni::ParseInteger(item.substr(first, last - first + 1));
        if (!noll || *noll < 2 || *noll > 36)
            good = false;
        else
            modes.push_back(*noll);
    }
    if (good && !modes.empty())
        return modes;
    if (problems)
        problems->push_back(
            std::string("[Loop] ") + key + "=" + text +
            " is not a list of Zernike indices 2..36 separated by commas; using the default.");
    return def;
}

} // namespace

const char* LoopSensorName(LoopSensorKind kind) {
    return kind == LoopSensorKind::FocalSpot ? "focal-spot" : "shack-hartmann";
}

const char* PokeBasisName(PokeBasis basis) {
    return basis == PokeBasis::Zernike ? "zernike" : "actuators";
}

std::optional<PokeBasis> PokeBasisNamed(const std::string& name) {
    for (PokeBasis basis : {PokeBasis::Actuators, PokeBasis::Zernike})
        if (name == PokeBasisName(basis))
            return basis;
    return std::nullopt;
}

LoopConfig LoopConfig::Load(const std::filesystem::path& file, std::vector<std::string>* problems) {
    LoopConfig s;
    const std::optional<ProfileIni> ini = ProfileIni::Load(file);
    if (!ini || !ini->HasSection(Section))
        return s;
    if (ini->HasKey(Section, "Sensor")) {
        const std::string sensor = Value(*ini, "Sensor");
        if (sensor == LoopSensorName(LoopSensorKind::ShackHartmann))
            s.Sensor = LoopSensorKind::ShackHartmann;
        else if (sensor == LoopSensorName(LoopSensorKind::FocalSpot))
            s.Sensor = LoopSensorKind::FocalSpot;
        else if (problems)
            problems->push_back("[Loop] Sensor=" + sensor +
                                " is not shack-hartmann or focal-spot; using shack-hartmann.");
    }
    s.FrameWidth = Whole(*ini, "FrameWidth", s.FrameWidth, 8, 4096, problems);
    s.FrameHeight = Whole(*ini, "FrameHeight", s.FrameHeight, 8, 4096, problems);
    s.Lenslets = Whole(*ini, "Lenslets", s.Lenslets, 2, 256, problems);
    s.LensletPitchUm = Number(*ini, "LensletPitchUm", s.LensletPitchUm, 1.0, 1e5, problems);
    s.LensletFocalMm = Number(*ini, "LensletFocalMm", s.LensletFocalMm, 0.01, 1e4, problems);
    s.PixelUm = Number(*ini, "PixelUm", s.PixelUm, 0.1, 1e3, problems);
    s.WavelengthNm = Number(*ini, "WavelengthNm", s.WavelengthNm, 100.0, 20000.0, problems);
    s.SettleFrames = Whole(*ini, "SettleFrames", s.SettleFrames, 0, 100, problems);
    s.FrameTimeoutMs = Whole(*ini, "FrameTimeoutMs", s.FrameTimeoutMs, 10, 600000, problems);
    s.Gain = Number(*ini, "Gain", s.Gain, 1e-6, 1.0, problems);
    s.Leak = Number(*ini, "Leak", s.Leak, 0.0, 0.999, problems);
    s.ModesKept = Whole(*ini, "ModesKept", s.ModesKept, 0, 100000, problems);
    s.BiasVolts = Number(*ini, "BiasVolts", s.BiasVolts, 0.0, 10000.0, problems);
    s.PokeVolts = Number(*ini, "PokeVolts", s.PokeVolts, 0.0, 10000.0, problems);
    s.ImagesPerMode = Whole(*ini, "ImagesPerMode", s.ImagesPerMode, 3, 101, problems);
    s.OptimiseAmplitudeUm =
        Number(*ini, "OptimiseAmplitudeUm", s.OptimiseAmplitudeUm, 0.001, 100.0, problems);
    s.OptimiseModes = NollList(*ini, "OptimiseModes", s.OptimiseModes, problems);
    s.PokeModes = NollList(*ini, "PokeModes", s.PokeModes, problems);
    if (ini->HasKey(Section, "PokeBasis")) {
        const std::string basis = Value(*ini, "PokeBasis");
        if (const std::optional<PokeBasis> named = PokeBasisNamed(basis))
            s.Basis = *named;
        else if (problems)
            problems->push_back("[Loop] PokeBasis=" + basis +
                                " is not actuators or zernike; using actuators.");
    }
    return s;
}
