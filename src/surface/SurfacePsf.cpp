// SurfacePsf: the pupil function resampled, zero-padded and transformed with FFTW.
#include "surface/SurfacePsf.h"

#include <fftw3.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

namespace {

// FFTW's planner (and plan destruction) is not thread-safe; executing a plan is.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

struct FftwBuffer {
    explicit FftwBuffer(std::size_t n) : Data(fftw_alloc_complex(n)) {}
    ~FftwBuffer() { fftw_free(Data); }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    fftw_complex* Data;
};

} // namespace

struct SurfacePsf::Plan {
    fftw_plan Forward = nullptr;
};

SurfacePsf::SurfacePsf(const SurfaceGrid& grid, const SurfacePupil& pupil, int pupilPixels, int size)
    : Grid(grid), Sampling(SamplePupil(grid, pupil)), Pixels(std::max(pupilPixels, 2)),
      Padded(std::max(size, Pixels)), Fft(std::make_unique<Plan>()) {
    const int p = Pixels;
    const double d = 2.0 * Sampling.Radius / p;
    const bool squarePupil = Sampling.WholeAperture && grid.Square;
    Amplitude.assign(static_cast<std::size_t>(p) * static_cast<std::size_t>(p), 0.0);
    Corners.resize(Amplitude.size());
    CornerWeight.resize(Amplitude.size());
    const double h = grid.Step();
    for (int r = 0; r < p; ++r)
        for (int c = 0; c < p; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * p + c);
            const double u = -Sampling.Radius + (c + 0.5) * d;
            const double v = -Sampling.Radius + (r + 0.5) * d;
            Amplitude[i] = squarePupil ? 1.0
                                       : RectangleInDisk(u - 0.5 * d, u + 0.5 * d, v - 0.5 * d, v + 0.5 * d,
                                                         Sampling.Radius) /
                                             (d * d);
            // The grid cell whose centres surround the pixel's centre, bilinearly.
            const double gx = (Sampling.CentreX + u + grid.HalfWidth) / h - 0.5;
            const double gy = (Sampling.CentreY + v + grid.HalfWidth) / h - 0.5;
            const int c0 = std::clamp(static_cast<int>(std::floor(gx)), 0, grid.Size - 2);
            const int r0 = std::clamp(static_cast<int>(std::floor(gy)), 0, grid.Size - 2);
            const double fx = std::clamp(gx - c0, 0.0, 1.0);
            const double fy = std::clamp(gy - r0, 0.0, 1.0);
            Corners[i] = {r0 * grid.Size + c0, r0 * grid.Size + c0 + 1, (r0 + 1) * grid.Size + c0,
                          (r0 + 1) * grid.Size + c0 + 1};
            CornerWeight[i] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        }
    double sum = 0.0;
    for (double a : Amplitude)
        sum += a;
    FlatPeak = sum * sum;
    const std::size_t n = static_cast<std::size_t>(Padded) * static_cast<std::size_t>(Padded);
    FftwBuffer in(n), out(n);
    std::lock_guard guard(PlannerLock());
    Fft->Forward = fftw_plan_dft_2d(Padded, Padded, in.Data, out.Data, FFTW_FORWARD, FFTW_ESTIMATE);
}

SurfacePsf::~SurfacePsf() {
    std::lock_guard guard(PlannerLock());
    if (Fft && Fft->Forward)
        fftw_destroy_plan(Fft->Forward);
}

PsfImage SurfacePsf::Compute(std::span<const double> surface, double wavefrontFactor,
                             double wavelength) const {
    PsfImage image;
    image.Size = Padded;
    if (surface.size() < Grid.Inside.size() || !(wavelength > 0.0) || FlatPeak <= 0.0 || !Fft->Forward)
        return image;
    const int p = Pixels;
    const std::size_t count = Amplitude.size();
    // The wavefront at each pupil pixel.
    std::vector<double> phase(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        if (Amplitude[i] <= 0.0)
            continue;
        // Corners beyond the aperture's edge are left out, the others' weights renormalised.
        double w = 0.0, weight = 0.0;
        for (int k = 0; k < 4; ++k) {
            const double v = surface[static_cast<std::size_t>(Corners[i][static_cast<std::size_t>(k)])];
            if (!std::isnan(v)) {
                w += CornerWeight[i][static_cast<std::size_t>(k)] * v;
                weight += CornerWeight[i][static_cast<std::size_t>(k)];
            }
        }
        phase[i] = weight > 0.0 ? wavefrontFactor * w / weight : 0.0;
    }
    // sigma: the wavefront's RMS with piston and tilt removed, for Marechal's estimate.
    Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
    Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
    for (int r = 0; r < p; ++r)
        for (int c = 0; c < p; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * p + c);
            if (Amplitude[i] <= 0.0)
                continue;
            const Eigen::Vector3d b(1.0, c, r);
            normal += Amplitude[i] * b * b.transpose();
            rhs += Amplitude[i] * phase[i] * b;
        }
    const Eigen::Vector3d plane = normal.ldlt().solve(rhs);
    double spread = 0.0, total = 0.0;
    for (int r = 0; r < p; ++r)
        for (int c = 0; c < p; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * p + c);
            if (Amplitude[i] <= 0.0)
                continue;
            const double e = phase[i] - plane.dot(Eigen::Vector3d(1.0, c, r));
            spread += Amplitude[i] * e * e;
            total += Amplitude[i];
        }
    image.WavefrontRms = std::sqrt(spread / total);
    const double k = 2.0 * std::numbers::pi / wavelength;
    image.Marechal = std::exp(-(k * image.WavefrontRms) * (k * image.WavefrontRms));

    const int n = Padded;
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    FftwBuffer in(cells), out(cells);
    std::fill(reinterpret_cast<double*>(in.Data), reinterpret_cast<double*>(in.Data) + 2 * cells, 0.0);
    std::vector<std::complex<double>> field(count);
    for (int r = 0; r < p; ++r)
        for (int c = 0; c < p; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * p + c);
            field[i] = Amplitude[i] > 0.0 ? std::polar(Amplitude[i], k * phase[i]) : 0.0;
            fftw_complex& cell = in.Data[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
                                         static_cast<std::size_t>(c)];
            cell[0] = field[i].real();
            cell[1] = field[i].imag();
        }
    fftw_execute_dft(Fft->Forward, in.Data, out.Data);

    image.Intensity.assign(cells, 0.0f);
    double best = -1.0;
    int bestRow = 0, bestCol = 0;
    const double scale = 1.0 / FlatPeak;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const fftw_complex& f = out.Data[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) +
                                             static_cast<std::size_t>(c)];
            const double intensity = (f[0] * f[0] + f[1] * f[1]) * scale;
            // The zero frequency at the centre of the image.
            const int rr = (r + n / 2) % n;
            const int cc = (c + n / 2) % n;
            image.Intensity[static_cast<std::size_t>(rr) * static_cast<std::size_t>(n) +
                            static_cast<std::size_t>(cc)] = static_cast<float>(intensity);
            if (intensity > best) {
                best = intensity;
                bestRow = r;
                bestCol = c;
            }
        }

    // The peak between the samples: the field's transform evaluated directly at fractional
    // frequencies about the best sample, by a pattern search of halving steps. The transform is
    // separable, so each 3 x 3 pattern costs three passes over the pupil.
    const auto frequencyOf = [n](int index) { return index < n / 2 ? index : index - n; };
    double fx = frequencyOf(bestCol);
    double fy = frequencyOf(bestRow);
    std::vector<std::complex<double>> rowSums(static_cast<std::size_t>(p) * 3);
    for (double step = 0.5; step > 0.02; step *= 0.5) {
        for (int moves = 0; moves < 4; ++moves) {
            for (int a = 0; a < 3; ++a) {
                const double f = fx + (a - 1) * step;
                const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * f / n);
                for (int r = 0; r < p; ++r) {
                    std::complex<double> sum = 0.0, e = 1.0;
                    for (int c = 0; c < p; ++c) {
                        sum += field[static_cast<std::size_t>(r * p + c)] * e;
                        e *= turn;
                    }
                    rowSums[static_cast<std::size_t>(a * p + r)] = sum;
                }
            }
            int bestA = 1, bestB = 1;
            double peak = -1.0;
            for (int b = 0; b < 3; ++b) {
                const double f = fy + (b - 1) * step;
                const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * f / n);
                for (int a = 0; a < 3; ++a) {
                    std::complex<double> sum = 0.0, e = 1.0;
                    for (int r = 0; r < p; ++r) {
                        sum += rowSums[static_cast<std::size_t>(a * p + r)] * e;
                        e *= turn;
                    }
                    const double intensity = std::norm(sum) * scale;
                    if (intensity > peak) {
                        peak = intensity;
                        bestA = a;
                        bestB = b;
                    }
                }
            }
            best = std::max(best, peak);
            if (bestA == 1 && bestB == 1)
                break;
            fx += (bestA - 1) * step;
            fy += (bestB - 1) * step;
        }
    }
    image.Strehl = best;
    image.AngularStep = wavelength / (n * 2.0 * Sampling.Radius / p);
    return image;
}
