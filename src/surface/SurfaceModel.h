// SurfaceModel: the predicted deflection of a mirror's face sheet for a set of actuator voltages.
#pragma once

#include "surface/EdgeModel.h"
#include "surface/SurfaceGrid.h"
#include "surface/SurfaceMirror.h"

#include <Eigen/Dense>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// How the clamped edge is treated: resolved on the mesh, or as a thin bending layer added to a
// membrane solution (see docs/surface-model.md). Auto resolves the layer when it is at least 1.5
// mesh steps wide, and there is no layer without tension.
enum class EdgeTreatment { Auto, Resolved, Layer };

struct SurfaceSettings {
    int GridSize = 128; // points across the aperture
    EdgeTreatment Edge = EdgeTreatment::Auto;
    bool operator==(const SurfaceSettings&) const = default;

    static constexpr int MinGridSize = 16;
    static constexpr int MaxGridSize = 256;
};

// The face sheet D lap^2 w - T lap w = p, clamped at the aperture's edge, loaded by the electrostatic
// pressure eps0 V_i^2 / (2 Separation^2) under each pad and by the pull-up electrode's uniform
// -eps0 V_pu^2 / (2 PullUpSep^2). w is positive towards the electrodes, in metres. The operator
// is factorised once when the model is built; each surface is one solve.
// Build runs on any thread; a built model is immutable and may be used by several threads.
class SurfaceModel {
public:
    struct BuildResult {
        std::unique_ptr<SurfaceModel> Model; // null on failure
        std::string Error;
    };
    // progress receives a fraction 0..1 of the work done.
    static BuildResult Build(const SurfaceMirror& mirror, const SurfaceSettings& settings,
                             const std::function<void(double)>& progress = {});
    // The same on grids finer than the window offers (up to MaxReferenceGridSize points across):
    // the fine solutions the validation measures convergence against.
    static BuildResult BuildReference(const SurfaceMirror& mirror, const SurfaceSettings& settings);
    static constexpr int MaxReferenceGridSize = 1024;

    ~SurfaceModel();
    SurfaceModel(const SurfaceModel&) = delete;
    SurfaceModel& operator=(const SurfaceModel&) = delete;

    const SurfaceGrid& Grid() const { return OutputGrid; }
    const SurfaceMirror& Mirror() const { return Description; }
    int Actuators() const { return static_cast<int>(Description.Pads.size()); }
    // Whether the edge layer is resolved on the mesh, and how far inside the edge the mesh ends
    // otherwise (metres).
    bool EdgeResolved() const { return Edge.Resolved; }
    double EdgeShift() const { return Edge.Shift; }
    int MeshUnknowns() const;

    // The deflection at every grid point (metres; NaN outside the aperture) for voltages indexed by
    // actuator number. Missing entries count as 0 V; entries beyond the actuators are ignored.
    std::vector<double> Surface(std::span<const double> volts) const;
    // The same from squared voltages, with or without the pull-up electrode's part.
    std::vector<double> SurfaceOfSquares(std::span<const double> voltsSquared, bool withPullUp = true) const;
    // The deflection at the aperture points only (grid order) from squared voltages, without the
    // pull-up: column i of the influence matrix when voltsSquared is e_i.
    std::vector<double> ApertureResponse(std::span<const double> voltsSquared) const;
    // Column i: the deflection at the aperture points per squared volt on actuator i (one solve
    // per actuator).
    Eigen::MatrixXd ApertureInfluences() const;
    // The pull-up electrode's part at the aperture points (zeros without a pull-up voltage).
    const std::vector<double>& PullUpResponse() const { return PullUp; }

    // The linear model's range: pull-in sets in at about a third of the gap, so deflections beyond
    // Separation / 3 towards the electrodes (PullUpSep / 3 away, when there is a pull-up
    // electrode; otherwise no limit) are outside it. Metres, both positive.
    double RangeTowards() const { return Description.Separation / 3.0; }
    double RangeAway() const;

    // eps0 / 2 in F/m: the pressure of 1 V across 1 m.
    static constexpr double HalfPermittivity = 0.5 * 8.8541878128e-12;

private:
    SurfaceModel();
    static BuildResult BuildUpTo(const SurfaceMirror& mirror, const SurfaceSettings& settings, int largest,
                                 const std::function<void(double)>& progress);
    struct Solver;

    SurfaceMirror Description;
    SurfaceGrid OutputGrid;
    EdgeModel Edge;
    std::unique_ptr<Solver> Numerics;
    std::vector<double> PullUp;
};
