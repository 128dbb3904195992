// PhaseScreen: a periodic Kolmogorov phase screen made by filtering white noise with FFTW.
#pragma once

#include <cstdint>
#include <vector>

// Size x Size samples Spacing metres apart, periodic; phase in radians at the wavelength r0 is
// given for, with the structure function 6.88 (r / r0)^(5/3) below the screen's period (the
// periodic screen lacks the scales above it).
class PhaseScreen {
public:
    PhaseScreen(int size, double spacing, double r0, std::uint64_t seed);
    // Bilinear between samples, wrapped around the period; x, y in metres.
    double At(double x, double y) const;
    int Size() const { return N; }
    double Spacing() const { return Step; }

private:
    int N;
    double Step;
    std::vector<float> Phase;
};
