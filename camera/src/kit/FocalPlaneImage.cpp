// FocalPlaneImage: the point-spread function of pupil x wavefront, as photoelectrons per pixel.
#include "kit/FocalPlaneImage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The smallest n >= at least whose only prime factors are 2, 3 and 5 (FFTW's fast sizes), even.
int FastSize(int atLeast) {
    for (int n = std::max(2, atLeast);; ++n) {
        if (n % 2)
            continue;
        int m = n;
        for (int p : {2, 3, 5})
            while (m % p == 0)
                m /= p;
        if (m == 1)
            return n;
    }
}

} // namespace

void FocalPlaneImage::Prepare(const BenchSettings& settings, BenchPupilShape shape, int width, int height) {
    // At least 16 pupil samples across, so that the wavefront is resolved at every plate scale.
    const int n = FastSize(std::max({width, height, static_cast<int>(std::ceil(16 * settings.PlateScale))}));
    if (n == N && settings.PlateScale == PlateScale && shape == Shape)
        return;
    N = n;
    PlateScale = settings.PlateScale;
    Shape = shape;
    Field = std::make_unique<FftwBuffer>(N);
    const double radius = N / PlateScale / 2; // pupil samples
    std::vector<PupilPoint> points;
    Cells.clear();
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) {
            const double u = (c + 0.5 - N / 2.0) / radius, v = (r + 0.5 - N / 2.0) / radius;
            const bool inside =
                shape == BenchPupilShape::Square ? std::abs(u) <= 1 && std::abs(v) <= 1 : u * u + v * v <= 1;
            if (!inside)
                continue;
            points.push_back({static_cast<float>(u), static_cast<float>(v)});
            Cells.push_back(r * N + c);
        }
    Sampler.SetPoints(std::move(points));
}

void FocalPlaneImage::Render(const BenchSettings& settings, const BeamState& beam, int width, int height,
                             std::vector<float>& electrons) {
    Prepare(settings, beam.Shape(settings), width, height);
    Sampler.Sample(settings, beam, Wavefront);
    std::complex<float>* field = Field->Data();
    std::fill(field, field + std::size_t(N) * N, std::complex<float>(0, 0));
    const float toRadians = static_cast<float>(2 * std::numbers::pi / (settings.WavelengthNm * 1e-3));
    for (std::size_t i = 0; i < Cells.size(); ++i) {
        const float phase = toRadians * Wavefront[i];
        field[Cells[i]] = {std::cos(phase), std::sin(phase)};
    }
    FftwPlans::Execute(*Field, FftwPlans::Direction::Forward);
    // Parseval: the squared moduli add up to N^2 x the number of pupil points.
    const double flux = settings.PhotonsPerMs * settings.ExposureMs;
    const float scale =
        Cells.empty() ? 0.0f : static_cast<float>(flux / (double(N) * double(N) * double(Cells.size())));
    electrons.assign(std::size_t(width) * height, 0.0f);
    for (int y = 0; y < height; ++y) {
        const int ky = ((y - height / 2) % N + N) % N;
        const std::complex<float>* row = field + std::size_t(ky) * N;
        float* out = electrons.data() + std::size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const int kx = ((x - width / 2) % N + N) % N;
            out[x] = scale * std::norm(row[kx]);
        }
    }
}
