// WaveArithmetic: the codes of a waveform at a phase, and the phase as a function of time.
#pragma once

#include <cstdint>

// Waveform shapes (WaveType), numbered as the generator's radio group and scripts give them.
enum class WaveShape : int {
    Sine = 1,
    Triangle = 2,
    Square = 3,
};

// The per-tick constants of a waveform, derived from the amplitude and the driver's codes per volt.
struct WaveLevels {
    float Half = 0.0f;  // 0.5 * CodesPerVolt * amplitude
    float Slope = 0.0f; // 2 * Half / pi
    int High = 0;       // truncation of 2 * Half
};

// Pure; any thread.
class WaveArithmetic {
public:
    // Levels for an amplitude, and the code at a phase (0 <= phase <= 2*pi).
    static WaveLevels LevelsFor(float codesPerVolt, int amplitude);
    static int Code(WaveShape type, float phase, const WaveLevels& levels);
};

// The phase of a running wave from the engine's clock: phase = 2*pi*f*t, so that the period is
// 1/f however fast the driver takes writes. A new frequency takes over at the phase reached, so
// the wave runs on without a jump. A frequency that is not above zero holds the phase.
class WavePhase {
public:
    // Phase 0 at nowUs.
    void Start(float frequency, std::int64_t nowUs);
    // From nowUs on at frequency, from the phase reached at nowUs.
    void Retune(float frequency, std::int64_t nowUs);
    // The phase at nowUs, 0 <= phase < 2*pi.
    double PhaseAt(std::int64_t nowUs) const;
    // Whole periods completed between Start and nowUs.
    std::int64_t PeriodsAt(std::int64_t nowUs) const;

private:
    double CyclesAt(std::int64_t nowUs) const;

    double BaseCycles = 0.0;
    std::int64_t BaseUs = 0;
    double Hz = 0.0;
};
