// WaveArithmetic: sine, triangle and square codes, and the clock-timed phase.
#include "output/WaveArithmetic.h"

#include <cmath>
#include <limits>

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

int TruncateCode(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= 2.0e9)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}
} // namespace

WaveLevels WaveArithmetic::LevelsFor(float codesPerVolt, int amplitude) {
    WaveLevels levels;
    levels.Half = 0.5f * codesPerVolt * static_cast<float>(amplitude);
    levels.Slope = static_cast<float>(2.0 * static_cast<double>(levels.Half) / Pi);
    const double high = 2.0 * static_cast<double>(levels.Half);
    levels.High = (high > 0.0 && high < 2.0e9) ? static_cast<int>(high) : 0;
    return levels;
}

int WaveArithmetic::Code(WaveShape type, float phase, const WaveLevels& levels) {
    const double p = phase;
    if (!std::isfinite(p))
        return 0;
    switch (type) {
    case WaveShape::Sine:
        return TruncateCode((std::sin(p) + 1.0) * levels.Half);
    case WaveShape::Triangle:
        return p < Pi ? TruncateCode(static_cast<double>(levels.Slope) * p)
                      : TruncateCode((TwoPi - p) * static_cast<double>(levels.Slope));
    case WaveShape::Square:
        return p < Pi ? levels.High : 0;
    default:
        return 0;
    }
}

void WavePhase::Start(float frequency, std::int64_t nowUs) {
    BaseCycles = 0.0;
    BaseUs = nowUs;
    Hz = frequency > 0.0f && std::isfinite(frequency) ? static_cast<double>(frequency) : 0.0;
}

void WavePhase::Retune(float frequency, std::int64_t nowUs) {
    const double reached = CyclesAt(nowUs);
    Start(frequency, nowUs);
    BaseCycles = reached;
}

double WavePhase::CyclesAt(std::int64_t nowUs) const {
    // A clock that stepped back (it never does) holds the wave rather than running it backwards.
    const std::int64_t elapsed = nowUs > BaseUs ? nowUs - BaseUs : 0;
    return BaseCycles + Hz * static_cast<double>(elapsed) / 1.0e6;
}

double WavePhase::PhaseAt(std::int64_t nowUs) const {
    const double cycles = CyclesAt(nowUs);
    const double phase = (cycles - std::floor(cycles)) * TwoPi;
    return phase < TwoPi ? phase : 0.0;
}

std::int64_t WavePhase::PeriodsAt(std::int64_t nowUs) const {
    return static_cast<std::int64_t>(std::floor(CyclesAt(nowUs)));
}
