// ShackHartmannImage: the spots of a square lenslet array across the pupil, as photoelectrons.
#include "kit/ShackHartmannImage.h"

#include <algorithm>
#include <cmath>

namespace {

// Samples across each lenslet for its mean slope and lit fraction.
constexpr int SamplesPerLenslet = 8;

// The part of a Gaussian (centre c, width sigma) falling on pixels first..first+n-1 into out.
void PixelProfile(double c, double sigma, int first, int n, float* out) {
    const double k = 1.0 / (std::sqrt(2.0) * sigma);
    double lower = std::erf((first - c) * k);
    for (int i = 0; i < n; ++i) {
        const double upper = std::erf((first + i + 1 - c) * k);
        out[i] = static_cast<float>(0.5 * (upper - lower));
        lower = upper;
    }
}

} // namespace

void ShackHartmannImage::Prepare(const BenchSettings& settings, BenchPupilShape shape) {
    if (settings.Lenslets == Count && shape == Shape && !Lenslets.empty())
        return;
    Count = settings.Lenslets;
    Shape = shape;
    Lenslets.assign(std::size_t(Count) * Count, Lenslet{});
    std::vector<PupilPoint> points;
    for (int b = 0; b < Count; ++b)
        for (int a = 0; a < Count; ++a) {
            Lenslet& l = Lenslets[std::size_t(b) * Count + a];
            l.First = static_cast<int>(points.size());
            for (int j = 0; j < SamplesPerLenslet; ++j)
                for (int i = 0; i < SamplesPerLenslet; ++i) {
                    const double u = 2.0 * (a + (i + 0.5) / SamplesPerLenslet) / Count - 1;
                    const double v = 2.0 * (b + (j + 0.5) / SamplesPerLenslet) / Count - 1;
                    const bool inside = shape == BenchPupilShape::Square
                                            ? std::abs(u) <= 1 && std::abs(v) <= 1
                                            : u * u + v * v <= 1;
                    if (inside)
                        points.push_back({static_cast<float>(u), static_cast<float>(v)});
                }
            l.Count = static_cast<int>(points.size()) - l.First;
            for (int k = l.First; k < l.First + l.Count; ++k) {
                l.MeanU += points[static_cast<std::size_t>(k)].U;
                l.MeanV += points[static_cast<std::size_t>(k)].V;
            }
            if (l.Count == 0)
                continue;
            l.MeanU /= l.Count;
            l.MeanV /= l.Count;
            for (int k = l.First; k < l.First + l.Count; ++k) {
                const double du = points[static_cast<std::size_t>(k)].U - l.MeanU;
                const double dv = points[static_cast<std::size_t>(k)].V - l.MeanV;
                l.Suu += du * du;
                l.Suv += du * dv;
                l.Svv += dv * dv;
            }
        }
    Sampler.SetPoints(std::move(points));
}

void ShackHartmannImage::Render(const BenchSettings& settings, const BeamState& beam, int width, int height,
                                std::vector<float>& electrons) {
    Prepare(settings, beam.Shape(settings));
    Sampler.Sample(settings, beam, Wavefront);
    electrons.assign(std::size_t(width) * height, 0.0f);
    const double pitchPixels = settings.LensletPitchUm / settings.PixelUm;
    const double pitch = settings.LensletPitchUm * 1e-6, pixel = settings.PixelUm * 1e-6;
    const double focal = settings.LensletFocalMm * 1e-3;
    const double lambda = settings.WavelengthNm * 1e-9;
    const double sigma = std::max(0.886 / 2.3548 * lambda * focal / pitch / pixel, 0.3);
    // The pupil's radius on the array: wavefront micrometres per unit of u become a slope there.
    const double radius = Count * pitch / 2;
    const double shiftPerSlope = focal * 1e-6 / radius / pixel; // pixels per micrometre per unit u
    const double flux =
        settings.PhotonsPerMs * settings.ExposureMs / std::max<std::size_t>(Wavefront.size(), 1);
    const double originX = width / 2.0 - Count * pitchPixels / 2,
                 originY = height / 2.0 - Count * pitchPixels / 2;
    const int reach = static_cast<int>(std::ceil(4 * sigma)) + 1;
    Profile.resize(std::size_t(4 * reach + 4));
    float* px = Profile.data();
    float* py = Profile.data() + 2 * reach + 2;
    Last.assign(Lenslets.size(), Spot{});
    const std::vector<PupilPoint>& points = Sampler.Points();
    for (std::size_t n = 0; n < Lenslets.size(); ++n) {
        const Lenslet& l = Lenslets[n];
        Spot& spot = Last[n];
        spot.CentreX = originX + (static_cast<int>(n % Count) + 0.5) * pitchPixels;
        spot.CentreY = originY + (static_cast<int>(n / Count) + 0.5) * pitchPixels;
        if (l.Count == 0)
            continue;
        // The plane w = mean + gu du + gv dv fitted by least squares over the lit samples.
        double su = 0, sv = 0;
        for (int k = l.First; k < l.First + l.Count; ++k) {
            const double w = Wavefront[static_cast<std::size_t>(k)];
            su += w * (points[static_cast<std::size_t>(k)].U - l.MeanU);
            sv += w * (points[static_cast<std::size_t>(k)].V - l.MeanV);
        }
        const double det = l.Suu * l.Svv - l.Suv * l.Suv;
        double gu = 0, gv = 0;
        if (det > 1e-12 * (l.Suu + l.Svv) * (l.Suu + l.Svv)) {
            gu = (su * l.Svv - sv * l.Suv) / det;
            gv = (sv * l.Suu - su * l.Suv) / det;
        } else {
            gu = l.Suu > 0 ? su / l.Suu : 0;
            gv = l.Svv > 0 ? sv / l.Svv : 0;
        }
        spot.Lit = true;
        spot.ShiftX = gu * shiftPerSlope;
        spot.ShiftY = gv * shiftPerSlope;
        spot.Flux = flux * l.Count;
        const double cx = spot.CentreX + spot.ShiftX, cy = spot.CentreY + spot.ShiftY;
        const int x0 = std::max(0, static_cast<int>(std::floor(cx)) - reach);
        const int x1 = std::min(width, static_cast<int>(std::floor(cx)) + reach + 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(cy)) - reach);
        const int y1 = std::min(height, static_cast<int>(std::floor(cy)) + reach + 1);
        if (x0 >= x1 || y0 >= y1)
            continue; // the spot left the sensor
        PixelProfile(cx, sigma, x0, x1 - x0, px);
        PixelProfile(cy, sigma, y0, y1 - y0, py);
        const float f = static_cast<float>(spot.Flux);
        for (int y = y0; y < y1; ++y) {
            float* row = electrons.data() + std::size_t(y) * width;
            const float fy = f * py[y - y0];
            for (int x = x0; x < x1; ++x)
                row[x] += fy * px[x - x0];
        }
    }
}
