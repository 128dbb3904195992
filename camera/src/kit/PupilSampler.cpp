// PupilSampler: the wavefront at chosen points of the pupil: zolt's, the bench's own and turbulence.
#include "kit/PupilSampler.h"

#include "kit/NollZernike.h"

#include <cmath>
#include <numbers>

namespace {

// The screen: 64 samples across the pupil, a period of four pupil diameters.
constexpr int ScreenSize = 256;
constexpr int ScreenSamplesPerPupil = 64;

} // namespace

BenchPupilShape BeamState::Shape(const BenchSettings&) const {
    return Mirror ? Mirror->PupilShape : BenchPupilShape::Disk;
}

double BeamState::DiameterMetres(const BenchSettings& settings) const {
    return Mirror ? Mirror->PupilDiameter : settings.PupilMm * 1e-3;
}

void PupilSampler::SetPoints(std::vector<PupilPoint> points) {
    Where = std::move(points);
    StaticFor.reset();
    TapsFor.reset();
}

void PupilSampler::PrepareStatic(const BenchSettings& settings) {
    if (StaticFor == settings.Zernike)
        return;
    StaticFor = settings.Zernike;
    Static.assign(Where.size(), 0.0f);
    for (int j = 1; j <= BenchSettings::ZernikeTerms; ++j) {
        const double a = settings.Zernike[static_cast<std::size_t>(j)];
        if (a == 0)
            continue;
        for (std::size_t i = 0; i < Where.size(); ++i)
            Static[i] += static_cast<float>(a * NollZernike(j, Where[i].U, Where[i].V));
    }
}

void PupilSampler::PrepareTaps(const BenchWavefront& mirror) {
    const Geometry geometry{mirror.Size, mirror.Step, mirror.PupilDiameter, mirror.PupilX, mirror.PupilY};
    if (TapsFor == geometry)
        return;
    TapsFor = geometry;
    GridTaps.assign(Where.size(), Taps{});
    const double half = mirror.PupilDiameter / 2;
    for (std::size_t i = 0; i < Where.size(); ++i) {
        // Grid index of the point: column c lies at x = (c + 0.5 - Size/2) * Step.
        const double fx = (mirror.PupilX + Where[i].U * half) / mirror.Step + mirror.Size / 2.0 - 0.5;
        const double fy = (mirror.PupilY + Where[i].V * half) / mirror.Step + mirror.Size / 2.0 - 0.5;
        const double cx = std::floor(fx), cy = std::floor(fy);
        const double tx = fx - cx, ty = fy - cy;
        Taps& t = GridTaps[i];
        int k = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx, ++k) {
                const int c = static_cast<int>(cx) + dx, r = static_cast<int>(cy) + dy;
                const double w = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty);
                const bool inside = c >= 0 && r >= 0 && c < mirror.Size && r < mirror.Size;
                t.Index[static_cast<std::size_t>(k)] = inside ? r * mirror.Size + c : 0;
                t.Weight[static_cast<std::size_t>(k)] = inside ? static_cast<float>(w) : 0.0f;
            }
    }
}

void PupilSampler::PrepareScreen(const BenchSettings& settings, double diameter) {
    const ScreenKey key{settings.R0Mm, diameter, settings.Seed};
    if (ScreenFor == key)
        return;
    ScreenFor = key;
    Screen = std::make_unique<PhaseScreen>(ScreenSize, diameter / ScreenSamplesPerPupil, settings.R0Mm * 1e-3,
                                           settings.Seed);
}

void PupilSampler::Sample(const BenchSettings& settings, const BeamState& beam, std::vector<float>& out) {
    PrepareStatic(settings);
    out = Static;
    if (beam.Mirror != nullptr) {
        PrepareTaps(*beam.Mirror);
        const float* grid = beam.Mirror->Micrometres.data();
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Points beside the aperture's edge take the neighbours inside it (NaN outside).
            const Taps& t = GridTaps[i];
            float sum = 0, weight = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const float v = grid[t.Index[k]];
                if (t.Weight[k] > 0 && !std::isnan(v)) {
                    sum += t.Weight[k] * v;
                    weight += t.Weight[k];
                }
            }
            if (weight > 0)
                out[i] += sum / weight;
        }
    }
    if (settings.R0Mm > 0) {
        const double diameter = beam.DiameterMetres(settings);
        PrepareScreen(settings, diameter);
        const double half = diameter / 2;
        const double shift = settings.WindMs * beam.TimeSeconds;
        const double toMicrometres = settings.WavelengthNm * 1e-3 / (2 * std::numbers::pi);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] +=
                static_cast<float>(toMicrometres * Screen->At(Where[i].U * half + shift, Where[i].V * half));
    }
}
