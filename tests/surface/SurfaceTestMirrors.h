// SurfaceTestMirrors: mirrors with closed-form surfaces, and the closed forms, for tests and reports.
#pragma once

#include "devices/DM.h"
#include "surface/SurfaceModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace surface_test {

// A disk of radius 1 m. At 1 V its pad presses with 1 Pa: Separation = sqrt(eps0 / 2).
inline SurfaceMirror Disk(double thickness, double stress, double youngs) {
    SurfaceMirror m;
    m.Diameter = 2.0;
    m.Thickness = thickness;
    m.Stress = stress;
    m.Youngs = youngs;
    m.Poissons = 0.0;
    m.Separation = std::sqrt(SurfaceModel::HalfPermittivity);
    return m;
}

// A disk pad of the given diameter about the centre (a ring without a hole).
inline SurfacePad CentralDisk(double diameter) {
    return {Ring, 0.0, 0.0, 0.0, diameter, 0.0};
}

// log I_nu(x), also where I_nu(x) itself overflows.
inline double LogBesselI(double nu, double x) {
    if (x < 50.0)
        return std::log(std::cyl_bessel_i(nu, x));
    const double mu = 4.0 * nu * nu;
    const double e = 8.0 * x;
    const double series = 1.0 - (mu - 1.0) / e + (mu - 1.0) * (mu - 9.0) / (2.0 * e * e) -
                          (mu - 1.0) * (mu - 9.0) * (mu - 25.0) / (6.0 * e * e * e);
    return x - 0.5 * std::log(2.0 * std::numbers::pi * x) + std::log(series);
}

// Uniform pressure p on a clamped disk of radius R: membrane (tension T), plate (rigidity D),
// and the plate under tension with edge layer l = sqrt(D / T).
inline double MembraneUniform(double r, double p, double R, double T) {
    return p * (R * R - r * r) / (4.0 * T);
}
inline double PlateUniform(double r, double p, double R, double D) {
    return p * (R * R - r * r) * (R * R - r * r) / (64.0 * D);
}
inline double TensionedPlateUniform(double r, double p, double R, double T, double l) {
    const double b = LogBesselI(1.0, R / l);
    const double layer = std::exp(LogBesselI(0.0, R / l) - b) - std::exp(LogBesselI(0.0, r / l) - b);
    return MembraneUniform(r, p, R, T) - p * R * l / (2.0 * T) * layer;
}
// Pressure p on the central disk of radius a only, membrane.
inline double MembraneCentral(double r, double p, double R, double T, double a) {
    if (r < a)
        return p * (a * a - r * r) / (4.0 * T) + p * a * a / (2.0 * T) * std::log(R / a);
    return p * a * a / (2.0 * T) * std::log(R / r);
}

// A closed-form case: the mirror, its surface at 1 V on every pad, and its name.
struct ClosedForm {
    std::string Name;
    SurfaceMirror Mirror;
    std::function<double(double r)> Exact;
};

inline std::vector<ClosedForm> ClosedForms() {
    const double demoLayer = 1e-3; // the 37-actuator demo mirror: 7.5 um at R = 7.5 mm
    // T = Stress x Thickness = 1 N/m where there is tension; D = Youngs Thickness^3 / 12.
    ClosedForm membrane{"membrane, uniform pressure", Disk(1e-6, 1e6, 0.0),
                        [](double r) { return MembraneUniform(r, 1.0, 1.0, 1.0); }};
    ClosedForm plate{"plate without tension, uniform pressure", Disk(1e-3, 0.0, 1.2e10),
                     [](double r) { return PlateUniform(r, 1.0, 1.0, 1.0); }};
    ClosedForm wide{"tensioned plate, edge layer R/10", Disk(1e-3, 1e3, 1.2e8),
                    [](double r) { return TensionedPlateUniform(r, 1.0, 1.0, 1.0, 0.1); }};
    ClosedForm thin{"tensioned plate, edge layer R/1000", Disk(1e-3, 1e3, 1.2e4),
                    [=](double r) { return TensionedPlateUniform(r, 1.0, 1.0, 1.0, demoLayer); }};
    ClosedForm central{"membrane, central load R/3", Disk(1e-6, 1e6, 0.0),
                       [](double r) { return MembraneCentral(r, 1.0, 1.0, 1.0, 1.0 / 3.0); }};
    for (ClosedForm* c : {&membrane, &plate, &wide, &thin})
        c->Mirror.Pads = {CentralDisk(4.0)};
    central.Mirror.Pads = {CentralDisk(2.0 / 3.0)};
    return {membrane, plate, wide, thin, central};
}

// The largest difference from the closed form over the aperture, relative to the closed form's
// peak (at the centre).
inline double PeakRelativeError(const SurfaceModel& model, const std::vector<double>& surface,
                                const std::function<double(double)>& exact) {
    const SurfaceGrid& g = model.Grid();
    double worst = 0.0;
    for (int row = 0; row < g.Size; ++row)
        for (int col = 0; col < g.Size; ++col) {
            const std::size_t p = static_cast<std::size_t>(row * g.Size + col);
            if (g.Inside[p])
                worst = std::max(
                    worst, std::abs(surface[p] - exact(std::hypot(g.Coordinate(col), g.Coordinate(row)))));
        }
    return worst / exact(0.0);
}

// The pads of a hexagonal array of the given pitch, neighbours at 30 and 90 degrees as in the demo
// mirrors: the count cells nearest the centre.
inline std::vector<SurfacePad> HexagonalPads(int count, double pitch, double padWidth) {
    std::vector<SurfacePad> pads;
    for (int r = -20; r <= 20; ++r)
        for (int q = -20; q <= 20; ++q)
            if (std::abs(q + r) <= 20)
                pads.push_back(
                    {Circ, pitch * r * std::sqrt(3.0) / 2.0, pitch * (q + 0.5 * r), padWidth, 0.0, 0.0});
    std::stable_sort(pads.begin(), pads.end(), [](const SurfacePad& a, const SurfacePad& b) {
        return std::hypot(a.X, a.Y) < std::hypot(b.X, b.Y);
    });
    pads.resize(static_cast<std::size_t>(count));
    return pads;
}

// A membrane mirror like the 37-actuator demo one: 15 mm, 0.5 um at 100 MPa, 30 um gap.
inline SurfaceMirror HexagonalMembrane(int count) {
    SurfaceMirror m;
    m.Diameter = 0.015;
    m.Thickness = 5e-7;
    m.Stress = 1e8;
    m.Youngs = 2.5e11;
    m.Poissons = 0.27;
    m.Separation = 3e-5;
    const double pitch = 0.0018 * std::sqrt(37.0 / count);
    m.Pads = HexagonalPads(count, pitch, pitch * 2.0 / std::sqrt(3.0) * 0.95);
    return m;
}

// The largest difference, relative to the fine surface's peak, between the surface of a load on
// a grid of n points and on one of 3n: the grid points of n are points of 3n, so no interpolation
// blurs the comparison. For a scheme of order q the difference is (1 - 3^-q) of the coarse error.
inline double DifferenceFromThreeTimesFiner(const SurfaceMirror& mirror, const std::vector<double>& volts,
                                            int n) {
    const SurfaceModel::BuildResult coarse = SurfaceModel::BuildReference(mirror, {n});
    const SurfaceModel::BuildResult fine = SurfaceModel::BuildReference(mirror, {3 * n});
    if (!coarse.Model || !fine.Model)
        return std::nan("");
    const std::vector<double> wc = coarse.Model->Surface(volts);
    const std::vector<double> wf = fine.Model->Surface(volts);
    double worst = 0.0, peak = 0.0;
    for (double v : wf)
        if (!std::isnan(v))
            peak = std::max(peak, std::abs(v));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double a = wc[static_cast<std::size_t>(r * n + c)];
            const double b = wf[static_cast<std::size_t>((3 * r + 1) * 3 * n + 3 * c + 1)];
            if (!std::isnan(a) && !std::isnan(b))
                worst = std::max(worst, std::abs(a - b));
        }
    return worst / peak;
}

// Actuator 1 (the first off the centre) of the 37-actuator membrane at 100 V: a load that is not
// axisymmetric, which the closed forms cannot check.
inline std::vector<double> OffCentreVolts() {
    std::vector<double> volts(37, 0.0);
    volts[1] = 100.0;
    return volts;
}

} // namespace surface_test
