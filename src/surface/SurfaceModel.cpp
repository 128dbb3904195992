// SurfaceModel: mesh, loads, factorisation and sampling of the face-sheet equation.
#include "surface/SurfaceModel.h"

#include "surface/MeshAssembly.h"
#include "surface/PolarMesh.h"
#include "surface/SquareMesh.h"

#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The edge layer is resolved on the mesh when it is at least this many mesh steps wide; below,
// the analytic layer is the more accurate (docs/surface-model.md, "Edge layer").
constexpr double ResolvedLayerSteps = 1.5;

void Report(const std::function<void(double)>& progress, double fraction) {
    if (progress)
        progress(fraction);
}

// A circle about the vertices' centre that holds them all.
void Enclosing(const ConvexPolygon& polygon, double& cx, double& cy, double& radius) {
    double x0 = polygon[0].X, x1 = x0, y0 = polygon[0].Y, y1 = y0;
    for (const PlanePoint& p : polygon) {
        x0 = std::min(x0, p.X);
        x1 = std::max(x1, p.X);
        y0 = std::min(y0, p.Y);
        y1 = std::max(y1, p.Y);
    }
    cx = 0.5 * (x0 + x1);
    cy = 0.5 * (y0 + y1);
    radius = 0.0;
    for (const PlanePoint& p : polygon)
        radius = std::max(radius, std::hypot(p.X - cx, p.Y - cy));
}

} // namespace

struct SurfaceModel::Solver {
    Eigen::SparseMatrix<double> Loads;  // force on each cell per squared volt of each actuator
    Eigen::VectorXd PullUpForce;        // force on each cell from the pull-up electrode
    Eigen::SparseMatrix<double> Sample; // aperture points from mesh unknowns
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> Factor;

    Eigen::VectorXd Solve(const Eigen::VectorXd& force) const { return Factor.solve(force); }
};

SurfaceModel::SurfaceModel() = default;
SurfaceModel::~SurfaceModel() = default;

double SurfaceModel::RangeAway() const {
    if (Description.PullUpVoltage != 0.0 && Description.PullUpSep > 0.0)
        return Description.PullUpSep / 3.0;
    return std::numeric_limits<double>::infinity();
}

int SurfaceModel::MeshUnknowns() const {
    return static_cast<int>(Numerics->Sample.cols());
}

SurfaceModel::BuildResult SurfaceModel::Build(const SurfaceMirror& mirror, const SurfaceSettings& settings,
                                              const std::function<void(double)>& progress) {
    return BuildUpTo(mirror, settings, SurfaceSettings::MaxGridSize, progress);
}

SurfaceModel::BuildResult SurfaceModel::BuildReference(const SurfaceMirror& mirror,
                                                       const SurfaceSettings& settings) {
    return BuildUpTo(mirror, settings, MaxReferenceGridSize, {});
}

SurfaceModel::BuildResult SurfaceModel::BuildUpTo(const SurfaceMirror& mirror,
                                                  const SurfaceSettings& settings, int largest,
                                                  const std::function<void(double)>& progress) {
    if (std::optional<std::string> problem = mirror.Problem())
        return {nullptr, *problem};
    const int n = settings.GridSize;
    if (n < SurfaceSettings::MinGridSize || n > largest)
        return {nullptr, "The surface grid must have between " +
                             std::to_string(SurfaceSettings::MinGridSize) + " and " +
                             std::to_string(largest) + " points across."};
    Report(progress, 0.0);

    std::unique_ptr<SurfaceModel> model(new SurfaceModel);
    model->Description = mirror;
    model->OutputGrid = MakeSurfaceGrid(n, mirror.Diameter, mirror.Square);
    const double half = 0.5 * mirror.Diameter;
    const double tension = mirror.Tension();
    const double rigidity = mirror.Rigidity();
    const double width = rigidity > 0.0 ? mirror.EdgeLayerWidth() : 0.0;

    // The mesh step without any shift, which decides whether the layer can be resolved.
    const double step = mirror.Square ? 2.0 * half / n : half / (std::max(n / 2, 4) + 0.5);
    bool resolved = tension <= 0.0;
    if (!resolved && rigidity > 0.0)
        resolved = settings.Edge == EdgeTreatment::Resolved ||
                   (settings.Edge == EdgeTreatment::Auto && width >= ResolvedLayerSteps * step);
    EdgeModel& edge = model->Edge;
    edge.Resolved = resolved;
    edge.Width = std::isfinite(width) ? width : 0.0;
    // The membrane outside the layer meets w = 0 a layer width inside the edge; a curved edge
    // (curvature 1 / R) moves it by a further l^2 / 2R.
    edge.Shift = resolved ? 0.0 : width * (1.0 + (mirror.Square ? 0.0 : 0.5 * width / half));
    if (edge.Shift >= 0.5 * half)
        return {nullptr, "The edge layer is too wide to be treated as thin: resolve it on the grid."};

    std::unique_ptr<SurfaceMesh> mesh;
    if (mirror.Square)
        mesh = std::make_unique<SquareMesh>(n, half - edge.Shift);
    else
        mesh = std::make_unique<PolarMesh>(n, half - edge.Shift);
    const int unknowns = mesh->Unknowns();

    // Loads: each cell takes the pressure times the part of its area under the pad.
    auto solver = std::make_unique<Solver>();
    const double perVoltSquared = HalfPermittivity / (mirror.Separation * mirror.Separation);
    const int actuators = static_cast<int>(mirror.Pads.size());
    Triplets loads;
    for (int a = 0; a < actuators; ++a) {
        for (const PadPiece& piece : PadPieces(mirror.Pads[static_cast<std::size_t>(a)])) {
            if (piece.Polygon.size() < 3)
                continue;
            double cx = 0.0, cy = 0.0, radius = 0.0;
            Enclosing(piece.Polygon, cx, cy, radius);
            mesh->CellsNear(cx, cy, radius, [&](int cell, const ConvexPolygon& polygon, double area) {
                const ConvexPolygon common = ClipPolygon(piece.Polygon, polygon);
                if (common.size() < 3)
                    return;
                const double covered = std::abs(PolygonArea(common)) / std::abs(PolygonArea(polygon));
                if (covered > 0.0)
                    loads.emplace_back(cell, a, piece.Sign * covered * area * perVoltSquared);
            });
        }
        Report(progress, 0.3 * (a + 1) / std::max(actuators, 1));
    }
    solver->Loads.resize(unknowns, actuators);
    solver->Loads.setFromTriplets(loads.begin(), loads.end());
    const double pullUpPressure = mirror.PullUpVoltage != 0.0
                                      ? HalfPermittivity * mirror.PullUpVoltage * mirror.PullUpVoltage /
                                            (mirror.PullUpSep * mirror.PullUpSep)
                                      : 0.0;
    solver->PullUpForce = -pullUpPressure * mesh->CellAreas();

    // Outside a thin layer bending is (l / L)^2 of the tension's part for a load of length scale L:
    // the mesh then carries the membrane alone, and the layer comes back in the sampling.
    const Eigen::SparseMatrix<double> op = mesh->Operator(resolved ? rigidity : 0.0, tension);
    Report(progress, 0.35);
    solver->Factor.analyzePattern(op);
    Report(progress, 0.45);
    solver->Factor.factorize(op);
    if (solver->Factor.info() != Eigen::Success)
        return {nullptr, "The surface model could not be factorised."};
    Report(progress, 0.9);
    solver->Sample = mesh->Sampling(model->OutputGrid, edge);
    model->Numerics = std::move(solver);
    if (pullUpPressure != 0.0) {
        const Eigen::VectorXd w =
            model->Numerics->Sample * model->Numerics->Solve(model->Numerics->PullUpForce);
        model->PullUp.assign(w.data(), w.data() + w.size());
    } else {
        model->PullUp.assign(static_cast<std::size_t>(model->OutputGrid.InsideCount), 0.0);
    }
    Report(progress, 1.0);
    return {std::move(model), {}};
}

std::vector<double> SurfaceModel::ApertureResponse(std::span<const double> voltsSquared) const {
    Eigen::VectorXd u = Eigen::VectorXd::Zero(Actuators());
    for (std::size_t i = 0; i < voltsSquared.size() && i < static_cast<std::size_t>(Actuators()); ++i)
        u[static_cast<Eigen::Index>(i)] = voltsSquared[i];
    const Eigen::VectorXd w = Numerics->Sample * Numerics->Solve(Numerics->Loads * u);
    return {w.data(), w.data() + w.size()};
}

std::vector<double> SurfaceModel::SurfaceOfSquares(std::span<const double> voltsSquared,
                                                   bool withPullUp) const {
    std::vector<double> inside = ApertureResponse(voltsSquared);
    if (withPullUp)
        for (std::size_t i = 0; i < inside.size(); ++i)
            inside[i] += PullUp[i];
    std::vector<double> surface(OutputGrid.Inside.size(), std::numeric_limits<double>::quiet_NaN());
    std::size_t next = 0;
    for (std::size_t p = 0; p < surface.size(); ++p)
        if (OutputGrid.Inside[p])
            surface[p] = inside[next++];
    return surface;
}

std::vector<double> SurfaceModel::Surface(std::span<const double> volts) const {
    std::vector<double> squares(volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i)
        squares[i] = volts[i] * volts[i];
    return SurfaceOfSquares(squares);
}

Eigen::MatrixXd SurfaceModel::ApertureInfluences() const {
    const Eigen::Index n = Actuators();
    Eigen::MatrixXd influences(Numerics->Sample.rows(), n);
    // A few columns at a time: the mesh-sized right-hand sides of a large mirror would not fit.
    const Eigen::Index chunk = 64;
    for (Eigen::Index first = 0; first < n; first += chunk) {
        const Eigen::Index count = std::min(chunk, n - first);
        const Eigen::MatrixXd loads = Eigen::MatrixXd(Numerics->Loads.middleCols(first, count));
        influences.middleCols(first, count) = Numerics->Sample * Numerics->Factor.solve(loads);
    }
    return influences;
}
