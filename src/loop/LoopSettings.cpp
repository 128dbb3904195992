// LoopSettings: the check of a set of settings against the mirror.
#include "loop/LoopSettings.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

Result<void> CheckLoopSettings(const LoopSettings& settings, int actuators) {
    if (!(settings.Gain > 0.0 && settings.Gain <= 1.0))
        return Failure{"The gain must lie above 0 and at most 1, not " + Number(settings.Gain)};
    if (!(settings.Leak >= 0.0 && settings.Leak < 1.0))
        return Failure{"The leak must lie from 0 up to below 1, not " + Number(settings.Leak)};
    if (settings.ModesKept < 0)
        return Failure{"The modes kept must be 0 (all) or more, not " + std::to_string(settings.ModesKept)};
    if (settings.BiasVolts && !(std::isfinite(*settings.BiasVolts) && *settings.BiasVolts > 0.0))
        return Failure{"The bias must be above 0 V, not " + Number(*settings.BiasVolts) + " V"};
    if (settings.PokeVolts && !(std::isfinite(*settings.PokeVolts) && *settings.PokeVolts > 0.0))
        return Failure{"The poke must be above 0 V, not " + Number(*settings.PokeVolts) + " V"};
    if (settings.SettleFrames < 0)
        return Failure{"The frames dropped after a write must be 0 or more, not " +
                       std::to_string(settings.SettleFrames)};
    if (settings.FrameWidth <= 0 || settings.FrameHeight <= 0)
        return Failure{"The frame size " + std::to_string(settings.FrameWidth) + " x " +
                       std::to_string(settings.FrameHeight) + " is not a size"};
    if (settings.FrameTimeoutMs <= 0)
        return Failure{"The frame time-out must be above 0 ms, not " +
                       std::to_string(settings.FrameTimeoutMs)};
    for (std::size_t k = 0; k < settings.Modes.size(); ++k) {
        const std::vector<double>& mode = settings.Modes[k];
        if (static_cast<int>(mode.size()) != actuators)
            return Failure{"Mode " + std::to_string(k) + " has " + std::to_string(mode.size()) +
                           " values for a mirror of " + std::to_string(actuators) + " actuators"};
        bool moves = false;
        for (double v : mode) {
            if (!std::isfinite(v))
                return Failure{"Mode " + std::to_string(k) + " holds a value that is not a number"};
            moves = moves || v != 0.0;
        }
        if (!moves)
            return Failure{"Mode " + std::to_string(k) + " moves no actuator"};
    }
    if (settings.Basis == PokeBasis::Zernike && settings.Modes.empty())
        return Failure{"The Zernike basis needs the modes of the Zernike table"};
    for (int mode : settings.SensorlessModes)
        if (mode < 0 || mode >= static_cast<int>(settings.Modes.size()))
            return Failure{"There is no mode " + std::to_string(mode) + " to optimise: the basis has " +
                           std::to_string(settings.Modes.size())};
    if (!(std::isfinite(settings.SensorlessAmplitude) && settings.SensorlessAmplitude >= 0.0))
        return Failure{"The sensorless amplitude must be 0 or more, not " +
                       Number(settings.SensorlessAmplitude)};
    if (settings.ImagesPerMode < 3)
        return Failure{"A mode needs at least 3 images for a parabola, not " +
                       std::to_string(settings.ImagesPerMode)};
    return {};
}
