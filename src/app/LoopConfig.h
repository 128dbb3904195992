// LoopConfig: the sensor geometry and the loop's defaults as ZOLT.ini [Loop] gives them.
#pragma once

#include "loop/LoopSettings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Which sensor reads the camera's frames: a Shack-Hartmann lenslet array (its spot pattern), or
// the focal spot itself for sensorless correction (an image metric).
enum class LoopSensorKind { ShackHartmann, FocalSpot };

// The sensor's geometry and the loop's defaults, from ZOLT.ini [Loop] (keys in brackets); the
// defaults match the simulated bench's defaults.
struct LoopConfig {
    LoopSensorKind Sensor = LoopSensorKind::ShackHartmann; // [Sensor] shack-hartmann | focal-spot
    int FrameWidth = 256;                                  // [FrameWidth] pixels
    int FrameHeight = 256;                                 // [FrameHeight]
    int Lenslets = 16;                                     // [Lenslets] across the pupil
    double LensletPitchUm = 150.0;                         // [LensletPitchUm]
    double LensletFocalMm = 5.0;                           // [LensletFocalMm]
    double PixelUm = 9.375;                                // [PixelUm]
    double WavelengthNm = 633.0;                           // [WavelengthNm]
    int SettleFrames = 1;                                  // [SettleFrames] dropped after each write
    int FrameTimeoutMs = 2000;                             // [FrameTimeoutMs] longest wait for a frame
    double Gain = 0.3;                                     // [Gain] of the integrator, (0, 1]
    double Leak = 0.01;                                    // [Leak] [0, 1)
    int ModesKept = 0;                                     // [ModesKept] 0: every mode
    // The calibration bias and poke in volts (0: a fifth of the voltage limit, and a tenth of it).
    double BiasVolts = 0.0; // [BiasVolts]
    double PokeVolts = 0.0; // [PokeVolts]
    // What a calibration pokes: each actuator, or each Zernike mode (Noll indices, the mirror's
    // reach of each term from the surface model's Zernike fit).
    PokeBasis Basis = PokeBasis::Actuators; // [PokeBasis] actuators | zernike
    std::vector<int> PokeModes{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; // [PokeModes] e.g. 2,3,4
    // The sensorless optimiser: Zernike modes (Noll indices), images per mode, amplitude.
    std::vector<int> OptimiseModes{4, 5, 6, 7, 8, 9, 10, 11}; // [OptimiseModes] e.g. 4,5,6
    int ImagesPerMode = 5;                                    // [ImagesPerMode] >= 3
    // The largest step of each mode tried, in micrometres RMS of wavefront.
    double OptimiseAmplitudeUm = 0.3; // [OptimiseAmplitudeUm]

    // Reads [Loop] of file (missing keys keep the defaults above; a value that cannot be read is
    // named in the messages and keeps its default).
    static LoopConfig Load(const std::filesystem::path& file, std::vector<std::string>* problems = nullptr);
};

// The [Loop] keys' words for the sensor kinds ("shack-hartmann", "focal-spot").
const char* LoopSensorName(LoopSensorKind kind);
// The words for the poke bases ("actuators", "zernike"), and the basis a word names (exactly).
const char* PokeBasisName(PokeBasis basis);
std::optional<PokeBasis> PokeBasisNamed(const std::string& name);
