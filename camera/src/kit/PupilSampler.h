// PupilSampler: the wavefront at chosen points of the pupil: zolt's, the bench's own and turbulence.
#pragma once

#include "kit/BenchSettings.h"
#include "kit/PhaseScreen.h"
#include "platform/BenchFile.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

// A point of the pupil in units of its radius (the half side of a square pupil): +u along the
// mirror's +x, +v along its +y (drawn downward, as the sensor's rows run).
struct PupilPoint {
    float U = 0, V = 0;
};

// What is known of the beam for one frame: zolt's published wavefront (null: flat), the
// pupil's shape and diameter, and the time for the turbulence.
struct BeamState {
    const BenchWavefront* Mirror = nullptr;
    double TimeSeconds = 0;

    BenchPupilShape Shape(const BenchSettings&) const;
    double DiameterMetres(const BenchSettings& settings) const;
};

// Keeps, for one set of points, what does not change from frame to frame: the bench's static
// aberration at each, and the interpolation taps into the mirror's grid (until its geometry
// changes). Sample then costs a few loads and adds per point.
class PupilSampler {
public:
    // New points (the renderer's geometry changed).
    void SetPoints(std::vector<PupilPoint> points);
    const std::vector<PupilPoint>& Points() const { return Where; }

    // The wavefront in micrometres at every point.
    void Sample(const BenchSettings& settings, const BeamState& beam, std::vector<float>& micrometres);

private:
    struct Taps {
        std::array<int, 4> Index{};
        std::array<float, 4> Weight{};
    };
    void PrepareStatic(const BenchSettings& settings);
    void PrepareTaps(const BenchWavefront& mirror);
    void PrepareScreen(const BenchSettings& settings, double diameter);

    std::vector<PupilPoint> Where;
    // The static aberration for these coefficients.
    std::optional<std::array<double, BenchSettings::ZernikeTerms + 1>> StaticFor;
    std::vector<float> Static;
    // Taps for a grid of this geometry.
    struct Geometry {
        int Size = 0;
        double Step = 0, Diameter = 0, X = 0, Y = 0;
        bool operator==(const Geometry&) const = default;
    };
    std::optional<Geometry> TapsFor;
    std::vector<Taps> GridTaps;
    // The turbulence for this r0, seed and pupil.
    struct ScreenKey {
        double R0 = 0, Diameter = 0;
        std::uint64_t Seed = 0;
        bool operator==(const ScreenKey&) const = default;
    };
    std::optional<ScreenKey> ScreenFor;
    std::unique_ptr<PhaseScreen> Screen;
};
