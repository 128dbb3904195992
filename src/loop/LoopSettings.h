// LoopSettings: how the adaptive-optics loop calibrates, corrects and optimises.
#pragma once

#include "platform/Result.h"

#include <optional>
#include <vector>

// What a calibration pokes: each actuator on its own, or each mode of a mode basis (the Zernike
// modes of the mirror's Zernike table, given as voltage-squared vectors in LoopSettings::Modes).
enum class PokeBasis { Actuators, Zernike };

struct LoopSettings {
    // The integrator: u <- u_bias + (1 - Leak) (u - u_bias) - Gain * C * s, with u = V^2.
    double Gain = 0.3;  // 0 < Gain <= 1
    double Leak = 0.01; // 0 <= Leak < 1
    // Singular modes the control matrix keeps, largest first; 0 keeps them all.
    int ModesKept = 0;

    // The calibration's bias, the same on every actuator; unset: a fifth of the voltage limit the
    // mirror has when the calibration starts (V = limit / 5, u_bias = limit^2 / 25). Higher, a
    // membrane mirror bows so far (at half the limit the 37-channel one by 6.5 um RMS of defocus)
    // that the outer Shack-Hartmann spots leave their lenslets; the response is linear in V^2, so
    // a low bias measures the same matrix.
    std::optional<double> BiasVolts;
    // The poke about the bias; unset: a tenth of the voltage limit. In V^2 the push-pull step is
    // d = 2 * BiasVolts * PokeVolts (so bias +- poke volts to first order), pushed and pulled by
    // +-d; it must keep bias^2 - d >= 0 and bias^2 + d <= limit^2 (PokeVolts <= BiasVolts / 2).
    // With the Zernike basis the mode is scaled so that its largest actuator moves by d.
    std::optional<double> PokeVolts;
    // Frames dropped after each write to the mirror, so that the next one used shows the new shape.
    int SettleFrames = 1;
    // The frame size the camera is opened with, and how long one frame may take.
    int FrameWidth = 256;
    int FrameHeight = 256;
    int FrameTimeoutMs = 2000;

    PokeBasis Basis = PokeBasis::Actuators;
    // The mode basis: Modes[k] holds mode k's change of u = V^2 per actuator (Actuators() values).
    // Needed for the Zernike basis and for the sensorless optimisation; mode k is named by k.
    std::vector<std::vector<double>> Modes;

    // Sensorless optimisation: the modes (indices into Modes) to optimise, in this order, each
    // tried at ImagesPerMode amplitudes evenly spread over -SensorlessAmplitude..+SensorlessAmplitude
    // (in units of the mode vector), one image each.
    std::vector<int> SensorlessModes;
    double SensorlessAmplitude = 0.0;
    int ImagesPerMode = 5; // at least 3
};

// Why the settings cannot be used with a mirror of that many actuators, or nothing.
Result<void> CheckLoopSettings(const LoopSettings& settings, int actuators);
