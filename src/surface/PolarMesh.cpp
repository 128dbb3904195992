// PolarMesh: rings of finite-volume cells, the clamped circle as the outermost ring.
#include "surface/PolarMesh.h"

#include "surface/MeshAssembly.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;
// How often the node count may halve towards the centre; the outer count is a multiple of
// 6 x 2^Halvings so that every ring keeps a multiple of 6.
constexpr int Halvings = 4;
// The count halves towards the centre while the spacing along the ring stays below this part of
// the radial step: coarser rings near the centre put the error of loads there up by about half
// (at 1.0), finer ones make the cells thinner, which the plate operator's conditioning pays for.
constexpr double HalvedSpacing = 0.7;
// Lagrange weights on three nodes one step apart, at a quarter step before and after the middle.
constexpr double QuarterBefore[3] = {5.0 / 32.0, 15.0 / 16.0, -3.0 / 32.0};
constexpr double QuarterAfter[3] = {-3.0 / 32.0, 15.0 / 16.0, 5.0 / 32.0};
// Below this weight the bending layer adds nothing worth a matrix entry.
constexpr double NegligibleLayer = 1e-12;

double Wrap(double angle) {
    const double w = std::fmod(angle, 2.0 * Pi);
    return w < 0.0 ? w + 2.0 * Pi : w;
}

} // namespace

PolarMesh::PolarMesh(int gridSize, double radius) : M(std::max(gridSize / 2, 4)), Radius(radius) {
    Dr = radius / (M + 0.5);
    const int granule = 6 << Halvings;
    const int outer = granule * static_cast<int>(std::ceil(2.0 * Pi * (M + 0.5) / granule));
    RingK.assign(static_cast<std::size_t>(M + 1), 0);
    RingOffset.assign(static_cast<std::size_t>(M + 2), 0);
    for (int i = 1; i <= M; ++i) {
        int k = outer;
        for (int j = 0; j < Halvings && (i - 0.5) * Dr * 2.0 * Pi / (k / 2) <= HalvedSpacing * Dr; ++j)
            k /= 2;
        RingK[static_cast<std::size_t>(i)] = k;
        RingOffset[static_cast<std::size_t>(i + 1)] = RingOffset[static_cast<std::size_t>(i)] + k;
    }
    Count = RingOffset[static_cast<std::size_t>(M + 1)];
}

double PolarMesh::AngleStep(int i) const {
    return 2.0 * Pi / RingK[static_cast<std::size_t>(i)];
}

int PolarMesh::Node(int i, int k) const {
    const int n = RingK[static_cast<std::size_t>(i)];
    return RingOffset[static_cast<std::size_t>(i)] + ((k % n) + n) % n;
}

PolarMesh::Matrix PolarMesh::Stiffness() const {
    Triplets t;
    t.reserve(static_cast<std::size_t>(Count) * 12);
    for (int i = 1; i <= M; ++i) {
        const int n = RingK[static_cast<std::size_t>(i)];
        const double dt = AngleStep(i);
        for (int k = 0; k < n; ++k) {
            AddLink(t, Node(i, k), Node(i, k + 1), Dr / (RingRadius(i) * dt));
            if (i == M) {
                // The edge ring at distance dr holds w = 0.
                const int a = Node(i, k);
                t.emplace_back(a, a, M * dt);
                continue;
            }
            const double face = i * Dr;
            if (RingK[static_cast<std::size_t>(i + 1)] == n) {
                AddLink(t, Node(i, k), Node(i + 1, k), face * dt / Dr);
            } else {
                // The next ring has twice the nodes: this cell faces two of them, a quarter step
                // to either side of its own angle. Each outer node's radial flux is taken from
                // the inner ring interpolated to the outer node's angle (quadratically through
                // nodes k - 1, k, k + 1), so that the flux is that of the radial derivative alone
                // to second order. A flux straight to node k would carry a quarter step of the
                // angular derivative, a linear interpolation its curvature: either leaves the
                // scheme first order for loads that are not axisymmetric.
                const double half = face * AngleStep(i + 1) / Dr;
                const int inner[3] = {Node(i, k - 1), Node(i, k), Node(i, k + 1)};
                AddInterpolatedLink(t, Node(i + 1, 2 * k), inner, QuarterBefore, half);
                AddInterpolatedLink(t, Node(i + 1, 2 * k + 1), inner, QuarterAfter, half);
            }
        }
    }
    Matrix s(Count, Count);
    s.setFromTriplets(t.begin(), t.end());
    return s;
}

Eigen::VectorXd PolarMesh::CellAreas() const {
    Eigen::VectorXd areas(Count);
    for (int i = 1; i <= M; ++i)
        for (int k = 0; k < RingK[static_cast<std::size_t>(i)]; ++k)
            areas[Node(i, k)] = RingRadius(i) * Dr * AngleStep(i);
    return areas;
}

PolarMesh::Matrix PolarMesh::Operator(double rigidity, double tension) const {
    const Matrix s = Stiffness();
    Matrix a = tension * s;
    if (rigidity > 0.0) {
        // Beyond the edge ring a mirror node equal to ring M makes the slope vanish; the Laplacian
        // at the edge is then 2 w_M / dr^2, which adds to ring M's diagonal only.
        Eigen::VectorXd edge = Eigen::VectorXd::Zero(Count);
        for (int k = 0; k < RingK[static_cast<std::size_t>(M)]; ++k)
            edge[Node(M, k)] = M * AngleStep(M) * 2.0 / (Dr * Dr);
        a += rigidity * PlateOperator(s, CellAreas(), edge);
    }
    return a;
}

void PolarMesh::CellsNear(double cx, double cy, double radius, const CellVisitor& visit) const {
    const double distance = std::hypot(cx, cy);
    const double rMin = std::max(0.0, distance - radius);
    const double rMax = distance + radius;
    const int first = std::max(1, static_cast<int>(std::floor(rMin / Dr)) + 1);
    const int last = std::min(M, static_cast<int>(std::ceil(rMax / Dr)));
    const bool allAround = radius >= distance;
    const double centre = std::atan2(cy, cx);
    const double spread = allAround ? Pi : std::asin(radius / distance);
    ConvexPolygon cell;
    for (int i = first; i <= last; ++i) {
        const int n = RingK[static_cast<std::size_t>(i)];
        const double dt = AngleStep(i);
        int kFirst = 0;
        int kLast = n - 1;
        if (!allAround) {
            kFirst = static_cast<int>(std::floor((centre - spread) / dt));
            kLast = static_cast<int>(std::floor((centre + spread) / dt));
            if (kLast - kFirst + 1 >= n) {
                kFirst = 0;
                kLast = n - 1;
            }
        }
        const double rIn = (i - 1) * Dr;
        const double rOut = i * Dr;
        for (int k = kFirst; k <= kLast; ++k) {
            const double t0 = k * dt;
            const double t1 = (k + 1) * dt;
            const double tm = 0.5 * (t0 + t1);
            cell.clear();
            if (rIn > 0.0)
                cell.push_back({rIn * std::cos(t0), rIn * std::sin(t0)});
            else
                cell.push_back({0.0, 0.0});
            cell.push_back({rOut * std::cos(t0), rOut * std::sin(t0)});
            cell.push_back({rOut * std::cos(tm), rOut * std::sin(tm)});
            cell.push_back({rOut * std::cos(t1), rOut * std::sin(t1)});
            if (rIn > 0.0)
                cell.push_back({rIn * std::cos(t1), rIn * std::sin(t1)});
            visit(Node(i, k), cell, RingRadius(i) * Dr * dt);
        }
    }
}

PolarMesh::Matrix PolarMesh::Sampling(const SurfaceGrid& grid, const EdgeModel& edge) const {
    // Linear between the two nodes of ring i about angle phi.
    auto around = [this](int i, double phi) {
        const double u = phi / AngleStep(i) - 0.5;
        const double k0 = std::floor(u);
        const double t = u - k0;
        SampleRow row;
        row.Add(Node(i, static_cast<int>(k0)), 1.0 - t);
        row.Add(Node(i, static_cast<int>(k0) + 1), t);
        return row;
    };
    const double rM = RingRadius(M);
    const bool layer = !edge.Resolved && edge.Shift > 0.0 && edge.Width > 0.0;
    return SampleAperture(grid, Count, [&](double x, double y) {
        const double rho = std::hypot(x, y);
        const double phi = Wrap(std::atan2(y, x));
        SampleRow row;
        // The outer slope at the mesh edge, -dw/dr, from the last two rings.
        auto slope = [&] {
            SampleRow b;
            b.Add(around(M, phi), 4.0 / (2.0 * Dr));
            b.Add(around(M - 1, phi), -1.0 / (2.0 * Dr));
            return b;
        };
        if (rho < RingRadius(1)) {
            // Towards the centre value, whose even part (9 mean_1 - mean_2) / 8 is the only one
            // that does not vanish there.
            const double s = rho / RingRadius(1);
            for (int ring : {1, 2}) {
                const int n = RingK[static_cast<std::size_t>(ring)];
                const double w = (1.0 - s) * (ring == 1 ? 9.0 : -1.0) / (8.0 * n);
                for (int k = 0; k < n; ++k)
                    row.Add(Node(ring, k), w);
            }
            row.Add(around(1, phi), s);
        } else if (rho < rM) {
            const int i = std::min(M - 1, static_cast<int>(std::floor(rho / Dr + 0.5)));
            const double f = (rho - RingRadius(i)) / Dr;
            row.Add(around(i, phi), 1.0 - f);
            row.Add(around(i + 1, phi), f);
        } else if (edge.Resolved) {
            // The clamped edge: the deflection falls off quadratically.
            const double f = std::max(0.0, Radius - rho) / (Radius - rM);
            row.Add(around(M, phi), f * f);
        } else if (rho <= Radius) {
            row.Add(around(M, phi), (Radius - rho) / (Radius - rM));
        } else {
            row.Add(slope(), -(rho - Radius));
        }
        if (layer) {
            const double e = std::exp(-(grid.HalfWidth - rho) / edge.Width);
            if (e > NegligibleLayer)
                row.Add(slope(), edge.Shift * e);
        }
        return row;
    });
}
