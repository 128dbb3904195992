// SquareMesh: the five-point Laplacian and the thirteen-point plate operator on a square lattice.
#include "surface/SquareMesh.h"

#include "surface/MeshAssembly.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Builds the sparse matrices that carry a load on a square membrane or plate to deflections at
// output points. Stiffness assembles the plain lattice links, and Operator scales them by the
// tension and adds the bending part when there is any. CellsNear hands out the squares around the
// inner nodes so that a caller can spread loads over them, and Sampling turns the solved unknowns
// into values on the grid. All of them share the numbering of Node, in which -1 stands for a node
// held at w = 0.
constexpr double NegligibleLayer = 1e-12;

} // namespace

// The same floor of 4 enters N and H, so N steps span the full side even when fewer points are
// asked for; N = 4 leaves 9 unknowns.
SquareMesh::SquareMesh(int gridSize, double halfSide)
    : N(std::max(gridSize, 4)), HalfSide(halfSide), H(2.0 * halfSide / std::max(gridSize, 4)) {}

int SquareMesh::Node(int j, int l) const {
    if (j <= 0 || l <= 0 || j >= N || l >= N)
        return -1;
    // Runs along j first: with N = 4, node (1, 1) is unknown 0 and node (3, 3) is 2 * 3 + 2 = 8.
    return (l - 1) * (N - 1) + (j - 1);
}

SquareMesh::Matrix SquareMesh::Stiffness() const {
    Triplets t;
    t.reserve(static_cast<std::size_t>(Unknowns()) * 10);
    for (int l = 1; l < N; ++l)
        for (int j = 1; j < N; ++j) {
            const int a = Node(j, l);
            // Links to the right and up; a link to an edge node only adds to the diagonal.
            for (const auto& [dj, dl] : {std::pair{1, 0}, std::pair{0, 1}}) {
                const int b = Node(j + dj, l + dl);
                if (b >= 0)
                    AddLink(t, a, b, 1.0);
                else
                    t.emplace_back(a, a, 1.0);
            }
            // The loop starts no link at an edge node, so the links to the left and lower edges
            // are added here; node (1, 1) gets both.
            if (j == 1)
                t.emplace_back(a, a, 1.0);
            if (l == 1)
                t.emplace_back(a, a, 1.0);
        }
    Matrix s(Unknowns(), Unknowns());
    // Entries for the same position are summed, which the repeated diagonal contributions rely on.
    s.setFromTriplets(t.begin(), t.end());
    return s;
}

Eigen::VectorXd SquareMesh::CellAreas() const {
    return Eigen::VectorXd::Constant(Unknowns(), H * H);
}

SquareMesh::Matrix SquareMesh::Operator(double rigidity, double tension) const {
    const Matrix s = Stiffness();
    // No step size appears: the cell area h^2 cancels the 1 / h^2 of the Laplacian.
    Matrix a = tension * s;
    if (rigidity > 0.0) {
        // Each edge neighbour's mirror node gives the edge a Laplacian of 2 w / h^2.
        Eigen::VectorXd edge = Eigen::VectorXd::Zero(Unknowns());
        for (int l = 1; l < N; ++l)
            for (int j = 1; j < N; ++j) {
                // N is at least 4, so opposite edges never count together: a corner node has 2
                // links and gets 4 / h^2, a node inside the lattice 0.
                const int links = (j == 1) + (j == N - 1) + (l == 1) + (l == N - 1);
                edge[Node(j, l)] = links * 2.0 / (H * H);
            }
        a += rigidity * PlateOperator(s, CellAreas(), edge);
    }
    return a;
}

void SquareMesh::CellsNear(double cx, double cy, double radius, const CellVisitor& visit) const {
    // Cells reach half a step either side of their node, so rounding outwards misses none: 2.6 to
    // 4.3 steps gives nodes 2 to 5. The limits 1 and N - 1 keep Node from returning -1.
    auto range = [this](double lo, double hi) {
        return std::pair{std::max(1, static_cast<int>(std::floor((lo + HalfSide) / H))),
                         std::min(N - 1, static_cast<int>(std::ceil((hi + HalfSide) / H)))};
    };
    const auto [j0, j1] = range(cx - radius, cx + radius);
    const auto [l0, l1] = range(cy - radius, cy + radius);
    // One polygon is refilled for every cell, so a visitor must not keep a reference to it after
    // its call.
    ConvexPolygon cell(4);
    for (int l = l0; l <= l1; ++l)
        for (int j = j0; j <= j1; ++j) {
            const double x = NodeX(j);
            const double y = NodeX(l);
            const double h = 0.5 * H;
            cell[0] = {x - h, y - h};
            cell[1] = {x + h, y - h};
            cell[2] = {x + h, y + h};
            cell[3] = {x - h, y + h};
            visit(Node(j, l), cell, H * H);
        }
}

SquareMesh::Matrix SquareMesh::Sampling(const SurfaceGrid& grid, const EdgeModel& edge) const {
    // Linear between the nodes about lattice coordinate u (0..N); edge nodes weigh nothing.
    auto between = [this](double u) {
        // The upper limit puts u = N in the last interval with fraction 1 instead of starting an
        // interval beyond the lattice.
        const int k = std::clamp(static_cast<int>(std::floor(u)), 0, N - 1);
        return std::pair{k, u - k};
    };
    // The outer slope at one edge, -dw/dn, at lattice coordinate v along it. Edge e: 0 left,
    // 1 right, 2 low y, 3 high y.
    auto slope = [&](int e, double v) {
        SampleRow b;
        const auto [k, f] = between(v);
        for (const auto& [along, weight] : {std::pair{k, 1.0 - f}, std::pair{k + 1, f}})
            for (const auto& [depth, factor] : {std::pair{1, 4.0}, std::pair{2, -1.0}}) {
                const int across = e == 0 || e == 2 ? depth : N - depth;
                const int node = e < 2 ? Node(across, along) : Node(along, across);
                // One-sided difference (4 w1 - w2) / 2h with w = 0 at the edge: for w = s times
                // depth it gives (4 s h - 2 s h) / 2h = s, positive where w rises inwards.
                b.Add(node, weight * factor / (2.0 * H));
            }
        return b;
    };
    // The mesh may be smaller than the aperture by the edge shift, so layer distances are taken
    // from the grid's half width.
    const double trueHalf = grid.HalfWidth;
    const bool layer = !edge.Resolved && edge.Shift > 0.0 && edge.Width > 0.0;
    return SampleAperture(grid, Unknowns(), [&](double x, double y) {
        const double u = (x + HalfSide) / H;
        const double v = (y + HalfSide) / H;
        const bool inX = u >= 0.0 && u <= N;
        const bool inY = v >= 0.0 && v <= N;
        SampleRow row;
        if (inX && inY) {
            const auto [j, fu] = between(u);
            const auto [l, fv] = between(v);
            row.Add(Node(j, l), (1 - fu) * (1 - fv));
            row.Add(Node(j + 1, l), fu * (1 - fv));
            row.Add(Node(j, l + 1), (1 - fu) * fv);
            row.Add(Node(j + 1, l + 1), fu * fv);
        } else if (inY) {
            // Between the mesh edge and the true edge: the outer solution goes on straight.
            row.Add(slope(u < 0.0 ? 0 : 1, v), -(u < 0.0 ? -u : u - N) * H);
        } else if (inX) {
            // The sign continues the line below zero outside the mesh: half a step out gives -0.5
            // h times the slope. Points beyond both an x and a y edge get no term from these
            // branches.
            row.Add(slope(v < 0.0 ? 2 : 3, u), -(v < 0.0 ? -v : v - N) * H);
        }
        // At the middle of a true edge the straight continuation gives -Shift times the slope and
        // the layer adds +Shift times it, so w returns to 0 when the mesh was shrunk by Shift.
        if (layer) {
            const std::array<double, 4> gap = {x + trueHalf, trueHalf - x, y + trueHalf, trueHalf - y};
            for (int e = 0; e < 4; ++e) {
                const double w = std::exp(-gap[static_cast<std::size_t>(e)] / edge.Width);
                // The cutoff is reached about 27.6 widths from an edge, which keeps most inner
                // rows free of extra entries when the layer is thin.
                if (w > NegligibleLayer)
                    row.Add(slope(e, e < 2 ? v : u), edge.Shift * w);
            }
        }
        return row;
    });
}
