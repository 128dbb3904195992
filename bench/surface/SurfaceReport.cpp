// surface_report: the surface model's errors against the closed forms, grid by grid, and the
// observed order of convergence (the figures of docs/surface-model.md).
#include "SurfaceTestMirrors.h"
#include "surface/SurfaceModel.h"
#include "surface/SurfacePupil.h"
#include "surface/SurfaceStatistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

using namespace surface_test;

int main() {
    const int grids[] = {32, 64, 128, 256};
    std::printf(
        "Largest error over the aperture, %% of the peak deflection; order = log2(e(N/2) / e(N))\n\n");
    std::printf("%-42s", "case");
    for (int n : grids)
        std::printf("  %8d  order", n);
    std::printf("  edge at 128\n");
    for (const ClosedForm& c : ClosedForms()) {
        std::printf("%-42s", c.Name.c_str());
        double previous = 0.0;
        bool resolved = false;
        for (int n : grids) {
            SurfaceModel::BuildResult built = SurfaceModel::Build(c.Mirror, {n});
            if (!built.Model) {
                std::printf("  %s\n", built.Error.c_str());
                return 1;
            }
            const double volts = 1.0;
            const double e = PeakRelativeError(*built.Model, built.Model->Surface({&volts, 1}), c.Exact);
            if (previous > 0.0)
                std::printf("  %8.4f  %5.2f", 100.0 * e, std::log2(previous / e));
            else
                std::printf("  %8.4f      -", 100.0 * e);
            previous = e;
            if (n == 128)
                resolved = built.Model->EdgeResolved();
        }
        std::printf("  %s\n", resolved ? "resolved" : "analytic layer");
    }

    // A load away from the centre, which the axisymmetric closed forms cannot check: against the
    // solution on a grid three times finer (whose points include the coarse grid's).
    std::printf("%-42s", "37-pad membrane, actuator 1 at 100 V (*)");
    double previous = 0.0;
    for (int n : grids) {
        const double e = DifferenceFromThreeTimesFiner(HexagonalMembrane(37), OffCentreVolts(), n);
        if (previous > 0.0)
            std::printf("  %8.4f  %5.2f", 100.0 * e, std::log2(previous / e));
        else
            std::printf("  %8.4f      -", 100.0 * e);
        previous = e;
    }
    std::printf("\n(*) largest difference from the grid three times finer, %% of its peak\n");

    // The figures over the aperture against the closed form of the uniformly loaded membrane:
    // PV = p R^2 / 4T, RMS = p R^2 / (4T sqrt 12); and the area the weighted points cover.
    const ClosedForm membrane = ClosedForms()[0];
    const double pv = membrane.Exact(0.0);
    const double rms = pv / std::sqrt(12.0);
    std::printf(
        "\nmembrane, uniform pressure: error of the figures, %% (area: points' cover / pi R^2 - 1)\n");
    std::printf("%6s %10s %10s %12s\n", "grid", "PV", "RMS", "area");
    for (int n : grids) {
        SurfaceModel::BuildResult built = SurfaceModel::Build(membrane.Mirror, {n});
        const double volts = 1.0;
        const std::vector<double> w = built.Model->Surface({&volts, 1});
        const SurfaceGrid& g = built.Model->Grid();
        const PupilSampling pupil = SamplePupil(g);
        const SurfaceStatistics st = MeasureSurface(g, pupil, w);
        std::printf("%6d %10.4f %10.4f %12.2e\n", n, 100.0 * (st.PeakToValley - pv) / pv,
                    100.0 * (st.Rms - rms) / rms,
                    pupil.Area / (std::numbers::pi * g.HalfWidth * g.HalfWidth) - 1.0);
    }

    // What the edge treatment is worth where the layer is far thinner than a mesh step: the
    // clamped slope forced over one step against the analytic layer, at 128 points.
    const ClosedForm thin = ClosedForms()[3];
    std::printf("\n%s at 128 points, peak deflection error:\n", thin.Name.c_str());
    for (EdgeTreatment edge : {EdgeTreatment::Resolved, EdgeTreatment::Layer}) {
        SurfaceModel::BuildResult built = SurfaceModel::Build(thin.Mirror, {128, edge});
        const double volts = 1.0;
        const std::vector<double> w = built.Model->Surface({&volts, 1});
        double peak = 0.0;
        for (double v : w)
            if (!std::isnan(v))
                peak = std::max(peak, v);
        std::printf("  %-32s %7.3f %%\n",
                    edge == EdgeTreatment::Resolved ? "slope forced over a step" : "analytic layer",
                    100.0 * (peak - thin.Exact(0.0)) / thin.Exact(0.0));
    }
    return 0;
}
