// ShackHartmannSensor: wavefront slopes from the spots of a lenslet array, and the wavefront they fit.
#include "sensing/ShackHartmannSensor.h"

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <numbers>
#include <sstream>

namespace {

Result<void> CheckPixels(const CameraFrame& frame) {
    if (frame.Width < 1 || frame.Height < 1 ||
        frame.Pixels.size() != static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height))
        return Failure{"The frame of " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                       " pixels holds " + std::to_string(frame.Pixels.size()) + " bytes"};
    return {};
}

// The bench grid's value at pupil point (u, v): bilinear among its points inside the aperture.
double GridValue(const BenchWavefront& w, double u, double v) {
    const double half = w.PupilDiameter / 2;
    const double fx = (w.PupilX + u * half) / w.Step + w.Size / 2.0 - 0.5;
    const double fy = (w.PupilY + v * half) / w.Step + w.Size / 2.0 - 0.5;
    const double cx = std::floor(fx), cy = std::floor(fy);
    const double tx = fx - cx, ty = fy - cy;
    double sum = 0, weight = 0;
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const int c = static_cast<int>(cx) + dx, r = static_cast<int>(cy) + dy;
            const double k = (dx ? tx : 1 - tx) * (dy ? ty : 1 - ty);
            if (k <= 0 || c < 0 || r < 0 || c >= w.Size || r >= w.Size)
                continue;
            const float value = w.Micrometres[static_cast<std::size_t>(r) * static_cast<std::size_t>(w.Size) +
                                              static_cast<std::size_t>(c)];
            if (std::isnan(value))
                continue;
            sum += k * value;
            weight += k;
        }
    return weight > 0 ? sum / weight : 0.0;
}

} // namespace

ShackHartmannSensor::ShackHartmannSensor(ShackHartmannGeometry geometry)
    : Settings(geometry), Measurer(geometry.Threshold) {}

Result<void> ShackHartmannSensor::Register(const CameraFrame& reference) {
    if (Result<void> ok = CheckPixels(reference); !ok)
        return ok;
    Result<LensletGrid> grid =
        LensletGrid::Find(reference, Settings.Lenslets, Settings.PitchPixels, Settings.Threshold);
    if (!grid)
        return Failure{grid.Error()};

    std::vector<PixelBox> all;
    for (int r = 0; r < Settings.Lenslets; ++r)
        for (int c = 0; c < Settings.Lenslets; ++c)
            all.push_back(grid->Box(c, r));
    std::vector<SpotCentroid> spots;
    SpotCentroids(Settings.Threshold).Measure(reference, all, spots);
    double brightest = 0;
    for (const SpotCentroid& s : spots)
        brightest = std::max(brightest, s.Flux);
    std::vector<SubAperture> subs;
    for (std::size_t n = 0; n < all.size(); ++n)
        if (spots[n].Flux >= Settings.MinimumFlux && spots[n].Flux >= Settings.RegisterFraction * brightest)
            subs.push_back({static_cast<int>(n) % Settings.Lenslets, static_cast<int>(n) / Settings.Lenslets,
                            all[n], spots[n].X, spots[n].Y});
    if (subs.empty()) {
        std::ostringstream text;
        text << "No sub-aperture of the reference frame has light enough: the brightest spot has "
             << brightest << " counts above the threshold, " << Settings.MinimumFlux << " needed";
        return Failure{text.str()};
    }

    Width = reference.Width;
    Height = reference.Height;
    Grid = *grid;
    Subs = std::move(subs);
    Boxes.clear();
    Centroids.clear();
    for (const SubAperture& s : Subs) {
        Boxes.push_back(s.Box);
        Centroids.push_back({s.ReferenceX, s.ReferenceY, 0});
    }
    Lit.assign(Subs.size(), false);
    Sampling = std::make_unique<LensletSlopes>(Settings.Lenslets, Lenslets());
    Fit = std::make_unique<ZernikeSlopeFit>(
        *Sampling, Settings.PupilRadiusUm(),
        ZernikeSlopeFit::SupportedTerms(Settings.Lenslets, static_cast<int>(Subs.size())));
    Coefficients.assign(static_cast<std::size_t>(Fit->HighestTerm()) + 1, 0.0);
    return {};
}

std::vector<LensletSlopes::Lenslet> ShackHartmannSensor::Lenslets() const {
    std::vector<LensletSlopes::Lenslet> which;
    for (const SubAperture& s : Subs)
        which.push_back({s.Column, s.Row});
    return which;
}

Result<SensorReading> ShackHartmannSensor::Read(const CameraFrame& frame) {
    if (!Grid)
        return Failure{"The Shack-Hartmann sensor is not registered: register it on a reference frame first"};
    if (frame.Width != Width || frame.Height != Height)
        return Failure{"The frame is " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height) +
                       " pixels; the sensor was registered on " + std::to_string(Width) + " x " +
                       std::to_string(Height)};
    if (Result<void> ok = CheckPixels(frame); !ok)
        return Failure{ok.Error()};

    std::vector<SpotCentroid> spots;
    Measurer.Measure(frame, Boxes, spots);
    const std::size_t count = Subs.size();
    SensorReading reading;
    reading.Signal.assign(2 * count, 0.0);
    reading.Lit.assign(count, false);
    const double radiansPerPixel = Settings.PixelUm / (Settings.FocalMm * 1000.0);
    for (std::size_t k = 0; k < count; ++k) {
        if (spots[k].Flux < Settings.MinimumFlux)
            continue;
        reading.Lit[k] = true;
        reading.Signal[k] = (spots[k].X - Subs[k].ReferenceX) * radiansPerPixel;
        reading.Signal[count + k] = (spots[k].Y - Subs[k].ReferenceY) * radiansPerPixel;
    }
    if (Fit->Fit(reading.Signal, reading.Lit, Coefficients)) {
        double variance = 0;
        for (std::size_t j = 4; j < Coefficients.size(); ++j)
            variance += Coefficients[j] * Coefficients[j];
        reading.ResidualRmsUm = std::sqrt(variance);
        const double phase = 2 * std::numbers::pi * reading.ResidualRmsUm / (Settings.WavelengthNm / 1000.0);
        reading.Strehl = std::exp(-phase * phase);
    } else {
        std::fill(Coefficients.begin(), Coefficients.end(), NAN);
    }
    Centroids = std::move(spots);
    Lit = reading.Lit;
    return reading;
}

std::string ShackHartmannSensor::Geometry() const {
    std::ostringstream line;
    line << "shack-hartmann frame " << Width << "x" << Height << " lenslets " << Settings.Lenslets
         << " pitch " << Settings.PitchPixels << "px focal " << Settings.FocalMm << "mm pixel "
         << Settings.PixelUm << "um wavelength " << Settings.WavelengthNm << "nm threshold "
         << Settings.Threshold << " minflux " << Settings.MinimumFlux << " registerfraction "
         << Settings.RegisterFraction;
    if (!Grid) {
        line << " unregistered";
        return line.str();
    }
    // The registered set, as a 32-bit FNV-1a hash of the lenslets' places.
    std::uint32_t hash = 2166136261u;
    for (const SubAperture& s : Subs)
        for (int value : {s.Column, s.Row}) {
            hash ^= static_cast<std::uint32_t>(value);
            hash *= 16777619u;
        }
    const PixelBox first = Grid->Box(0, 0);
    line << " origin " << first.X << "," << first.Y << " subapertures " << Subs.size() << " mask " << std::hex
         << std::setw(8) << std::setfill('0') << hash;
    return line.str();
}

std::vector<double> ShackHartmannSensor::SignalOf(const std::vector<LensletSlopes::Slope>& slopes) const {
    const std::size_t count = slopes.size();
    std::vector<double> signal(2 * count);
    const double radius = Settings.PupilRadiusUm();
    for (std::size_t k = 0; k < count; ++k) {
        signal[k] = slopes[k].U / radius;
        signal[count + k] = slopes[k].V / radius;
    }
    return signal;
}

std::vector<double>
ShackHartmannSensor::ModelSignal(const std::function<double(double u, double v)>& wavefrontUm) const {
    if (!Sampling)
        return {};
    return SignalOf(Sampling->Slopes(wavefrontUm));
}

std::vector<double> ShackHartmannSensor::ModelSignal(const BenchWavefront& wavefront) const {
    if (!Sampling)
        return {};
    const LensletSlopes sampling(Settings.Lenslets, Lenslets(), wavefront.PupilShape);
    return SignalOf(sampling.Slopes([&wavefront](double u, double v) { return GridValue(wavefront, u, v); }));
}
