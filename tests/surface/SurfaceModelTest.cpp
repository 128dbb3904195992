// Tests of the face-sheet model against closed forms, and of its linearity and symmetry.
#include "surface/SurfaceModel.h"

#include "SurfaceTestMirrors.h"
#include "app/SurfaceMirrorOf.h"
#include "devices/DM.h"
#include "model/ShapePlacement.h"
#include "model/TActuatorPlot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace surface_test;

namespace {

// Checks the surface solver against analytic deflections and physical rules, and the pad geometry
// and input checks it builds on. The solver tests build a mirror, put voltages on its pads and
// read back a row-by-row grid of deflections in which NaN marks points without a value. Build
// turns a refusal into a test failure but still returns the null model, so a caller that uses the
// result unchecked needs a mirror the solver accepts. The remaining helpers reduce surfaces to a
// peak, a worst difference or a value between grid points, which the tests hold against a
// tolerance.
std::unique_ptr<SurfaceModel> Build(const SurfaceMirror& mirror, int grid,
                                    EdgeTreatment edge = EdgeTreatment::Auto) {
    SurfaceModel::BuildResult built = SurfaceModel::Build(mirror, {grid, edge});
    EXPECT_EQ(built.Error, "");
    return std::move(built.Model);
}

// Largest deflection in either direction, used as the scale for the tolerances. NaN points are
// skipped, so a surface with no valid point gives 0.
double Peak(const std::vector<double>& surface) {
    double peak = 0.0;
    for (double v : surface)
        if (!std::isnan(v))
            peak = std::max(peak, std::abs(v));
    return peak;
}

// Only a decides which points count, and b must be at least as long, since it is read at the same
// indexes without a check.
double LargestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!std::isnan(a[i]))
            worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Bilinear value of a grid surface at (x, y).
double Interpolate(const SurfaceGrid& g, const std::vector<double>& s, double x, double y) {
    // u counts in grid steps from the first point, which lies half a step inside the edge. With
    // HalfWidth 1 and Step 0.0625, x = 0 gives u = 15.5, so columns 15 and 16 each weigh one half.
    // Nothing is clamped: the caller must keep (x, y) where all four neighbours exist and are not
    // NaN, because a NaN neighbour spoils the sum even at weight 0.
    const double u = (x + g.HalfWidth) / g.Step() - 0.5;
    const double v = (y + g.HalfWidth) / g.Step() - 0.5;
    const int c = static_cast<int>(std::floor(u));
    const int r = static_cast<int>(std::floor(v));
    const double fu = u - c;
    const double fv = v - r;
    auto at = [&](int cc, int rr) { return s[static_cast<std::size_t>(rr * g.Size + cc)]; };
    return (1 - fu) * (1 - fv) * at(c, r) + fu * (1 - fv) * at(c + 1, r) + (1 - fu) * fv * at(c, r + 1) +
           fu * fv * at(c + 1, r + 1);
}

} // namespace

// Where the polar mesh halves its node count between rings the coupling must stay consistent, or
// a load away from the centre converges at first order only (the difference then falls by about
// 2.5 per doubling instead of 4).
TEST(SurfaceModelConvergence, AnOffCentreLoadConvergesAtSecondOrder) {
    const SurfaceMirror mirror = HexagonalMembrane(37);
    const double at64 = DifferenceFromThreeTimesFiner(mirror, OffCentreVolts(), 64);
    const double at128 = DifferenceFromThreeTimesFiner(mirror, OffCentreVolts(), 128);
    EXPECT_LT(at128, 0.0025);
    EXPECT_GT(at64 / at128, 3.2) << at64 << " " << at128;
}

// Coarse grids keep this quick; bench_surface_report gives the 128 x 128 figures and the orders.
TEST(SurfaceModelClosedForms, ErrorIsSmallAndFallsAsTheGridIsRefined) {
    for (const ClosedForm& c : ClosedForms()) {
        SCOPED_TRACE(c.Name);
        double errors[2] = {};
        int i = 0;
        // The coarse grid must come first: errors[0] is then the 32-point error and errors[1] the
        // 64-point one, which the convergence check below relies on.
        for (int grid : {32, 64}) {
            const auto model = Build(c.Mirror, grid);
            // Fatal, because the next lines dereference the model.
            ASSERT_NE(model, nullptr);
            const double volts = 1.0;
            // Each closed-form mirror has a single pad, so one double passed as a span of length 1
            // is the whole voltage vector. At 1 V that pad presses with 1 Pa, the load the exact
            // formulas assume.
            errors[i++] = PeakRelativeError(*model, model->Surface({&volts, 1}), c.Exact);
        }
        EXPECT_LT(errors[1], 0.005);
        // Second order would quarter it; the thin layer's rim points converge more slowly.
        EXPECT_LT(errors[1], errors[0] / 2.0) << errors[0] << " then " << errors[1];
    }
}

TEST(SurfaceModelClosedForms, EdgeLayerIsResolvedOnlyWhenTheGridCanCarryIt) {
    // The indexes follow the order in ClosedForms(): 1 is the plate without tension, 2 the R/10
    // layer, 3 the R/1000 layer. Reordering that list changes what is tested here.
    const auto cases = ClosedForms();
    // R/10 is 1.6 mesh steps at 32 points; R/1000 is far below a step; no tension has no layer.
    EXPECT_TRUE(Build(cases[1].Mirror, 32)->EdgeResolved());
    EXPECT_TRUE(Build(cases[2].Mirror, 32)->EdgeResolved());
    const auto thin = Build(cases[3].Mirror, 32);
    EXPECT_FALSE(thin->EdgeResolved());
    // The expected shift is the layer width sqrt(D / T). Here D = 1.2e4 x (1e-3)^3 / 12 = 1e-6 and
    // T = 1e3 x 1e-3 = 1, which gives 1e-3.
    EXPECT_NEAR(thin->EdgeShift(), 1e-3, 1e-6);
    // Forcing the clamped slope over a whole step where the layer is thin costs accuracy.
    const double volts = 1.0;
    // Mirror and grid are the same as for thin, so the ratio of the two errors comes from the edge
    // treatment alone.
    const auto forced = Build(cases[3].Mirror, 32, EdgeTreatment::Resolved);
    EXPECT_GT(PeakRelativeError(*forced, forced->Surface({&volts, 1}), cases[3].Exact),
              3.0 * PeakRelativeError(*thin, thin->Surface({&volts, 1}), cases[3].Exact));
}

TEST(SurfaceModelClosedForms, SquareMembraneAndClampedSquarePlate) {
    // Side 2 m. Membrane: the double sine series of -T lap w = p; plate: the clamped square
    // plate's centre deflection 0.00126532 p L^4 / D.
    SurfaceMirror membrane = Disk(1e-6, 1e6, 0.0);
    membrane.Square = true;
    // A 4 m pad reaches past the 2 m square on every side, so the pressure is a uniform 1 Pa right
    // up to the edge.
    membrane.Pads = {{Rect, 0.0, 0.0, 4.0, 4.0, 0.0}};
    SurfaceMirror plate = membrane;
    // The copy keeps the square outline, the pad and the gap. Without stress only bending carries
    // the load, and D = 1.2e10 x (1e-3)^3 / 12 = 1, so the deflection needs no further scaling.
    plate.Stress = 0.0;
    plate.Thickness = 1e-3;
    plate.Youngs = 1.2e10;
    const double volts = 1.0;

    const auto m = Build(membrane, 32);
    const std::vector<double> w = m->Surface({&volts, 1});
    const SurfaceGrid& g = m->Grid();
    double worst = 0.0;
    double centre = 0.0;
    // Every third point in each direction is enough, as each one costs a sum of 40 x 40 = 1600
    // terms.
    for (int r = 0; r < g.Size; r += 3)
        for (int c = 0; c < g.Size; c += 3) {
            // The grid is centred on 0, while the series runs from 0 to 2. The shift by 1 puts the
            // zeros of the sines on the clamped sides.
            const double x = g.Coordinate(c) + 1.0;
            const double y = g.Coordinate(r) + 1.0;
            double exact = 0.0;
            // Only odd j and k appear, because the even terms of a uniform load vanish.
            for (int j = 1; j < 80; j += 2)
                for (int k = 1; k < 80; k += 2) {
                    const double pj = j * std::numbers::pi / 2.0;
                    const double pk = k * std::numbers::pi / 2.0;
                    exact += 16.0 / (std::numbers::pi * std::numbers::pi * j * k) * std::sin(pj * x) *
                             std::sin(pk * y) / (pj * pj + pk * pk);
                }
            worst = std::max(worst, std::abs(w[static_cast<std::size_t>(r * g.Size + c)] - exact));
            // The largest exact value among the sampled points serves as the centre deflection
            // that the error is divided by.
            centre = std::max(centre, exact);
        }
    EXPECT_LT(worst / centre, 0.005);

    const auto p = Build(plate, 32);
    EXPECT_TRUE(p->EdgeResolved());
    // The centre falls between grid points, so the value is interpolated. With p = 1, D = 1 and L
    // = 2, L^4 is 16 and the expected deflection about 0.02025 m, held to 1 %.
    EXPECT_NEAR(Interpolate(p->Grid(), p->Surface({&volts, 1}), 0.0, 0.0), 0.00126532 * 16.0,
                0.00126532 * 16.0 * 0.01);
}

TEST(SurfaceModelResponse, ZeroVoltsGiveAFlatSurfaceAndVoltagesActThroughTheirSquares) {
    SurfaceMirror mirror = HexagonalMembrane(19);
    const auto model = Build(mirror, 32);
    const std::vector<double> zero(19, 0.0);
    for (double v : model->Surface(zero)) {
        if (!std::isnan(v)) {
            // Exact equality is meant: without voltage there is no load, so not even rounding
            // noise is accepted.
            ASSERT_EQ(v, 0.0);
        }
    }

    std::vector<double> a(19, 0.0), b(19, 0.0), both(19, 0.0), doubled(19, 0.0);
    a[0] = 120.0;
    b[7] = 80.0;
    b[12] = 60.0;
    for (int i = 0; i < 19; ++i) {
        // Pressure goes with the square of the voltage, so two loads add when the squares add.
        // hypot gives that voltage, and it would stay right if a and b shared an actuator.
        both[static_cast<std::size_t>(i)] =
            std::hypot(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
        doubled[static_cast<std::size_t>(i)] = 2.0 * a[static_cast<std::size_t>(i)];
    }
    const std::vector<double> sa = model->Surface(a), sb = model->Surface(b), sab = model->Surface(both);
    const std::vector<double> s2 = model->Surface(doubled);
    std::vector<double> sum(sa.size()), quadrupled(sa.size());
    for (std::size_t i = 0; i < sa.size(); ++i) {
        sum[i] = sa[i] + sb[i];
        // Twice the voltage is four times the pressure, and the surface is linear in pressure.
        quadrupled[i] = 4.0 * sa[i];
    }
    const double peak = Peak(sab);
    // The sheet must move by more than 0.1 micrometre, so the relative tolerances below are
    // measured against a real deflection.
    EXPECT_GT(peak, 1e-7);
    EXPECT_LT(LargestDifference(sab, sum), 1e-9 * peak);
    EXPECT_LT(LargestDifference(s2, quadrupled), 1e-9 * peak);
    // Pressure pulls the face sheet towards the electrodes everywhere.
    for (double v : sa) {
        if (!std::isnan(v)) {
            // Deflection towards the electrodes is positive. The small negative allowance covers
            // rounding where the surface is close to 0.
            EXPECT_GE(v, -1e-12 * peak);
        }
    }
}

TEST(SurfaceModelResponse, TurnedOrMirroredElectrodePatternGivesTheTurnedOrMirroredSurface) {
    // 37 pads are the centre plus full rings of 6, 12 and 18, so each motion below carries the
    // array onto itself.
    const SurfaceMirror mirror = HexagonalMembrane(37);
    const auto model = Build(mirror, 48);
    const SurfaceGrid& g = model->Grid();
    const double s = std::sqrt(3.0) / 2.0;
    struct Motion {
        const char* Name;
        double Xx, Xy, Yx, Yy; // (x, y) -> (Xx x + Xy y, Yx x + Yy y)
        double Tolerance;      // of the peak
    };
    // The mirror image and the half turn map grid points onto grid points and mesh nodes onto
    // mesh nodes; the turn by 60 degrees needs interpolation between grid points.
    const Motion motions[] = {
        {"mirror image", -1, 0, 0, 1, 1e-9},
        {"half turn", -1, 0, 0, -1, 1e-9},
        {"turn by 60 degrees", 0.5, -s, s, 0.5, 0.025},
    };
    std::vector<double> volts(37, 0.0);
    // Three unequal voltages away from the centre pad, so neither turn maps the pattern onto
    // itself and a surface that failed to turn would show.
    volts[3] = 150.0;
    volts[11] = 90.0;
    volts[30] = 200.0;
    const std::vector<double> original = model->Surface(volts);
    const double peak = Peak(original);
    for (const Motion& m : motions) {
        SCOPED_TRACE(m.Name);
        // Each pad's voltage goes to the actuator whose pad lies where the motion takes it.
        std::vector<double> moved(37, 0.0);
        for (int a = 0; a < 37; ++a) {
            const SurfacePad& p = mirror.Pads[static_cast<std::size_t>(a)];
            const double x = m.Xx * p.X + m.Xy * p.Y;
            const double y = m.Yx * p.X + m.Yy * p.Y;
            int b = 0;
            // Searches for the pad at the moved position. The pitch is 1.8 mm, so within 1e-9 m at
            // most one pad can match; b reaches 37 when none does, and the assertion then stops
            // the test before moved is written out of range.
            while (b < 37 && std::hypot(mirror.Pads[static_cast<std::size_t>(b)].X - x,
                                        mirror.Pads[static_cast<std::size_t>(b)].Y - y) > 1e-9)
                ++b;
            ASSERT_LT(b, 37);
            moved[static_cast<std::size_t>(b)] = volts[static_cast<std::size_t>(a)];
        }
        const std::vector<double> turned = model->Surface(moved);
        double worst = 0.0;
        for (int r = 0; r < g.Size; ++r)
            for (int c = 0; c < g.Size; ++c) {
                const double x = g.Coordinate(c), y = g.Coordinate(r);
                // Near the rim an interpolated point could draw on neighbours that hold no surface
                // value, so the comparison stays within 85 % of the half width.
                if (std::hypot(x, y) > 0.85 * g.HalfWidth)
                    continue;
                // The moved pattern is read at the moved point and must equal the original at (x,
                // y). For the mirror image, the value at (-x, y) is compared with the original at
                // (x, y).
                const double value = Interpolate(g, turned, m.Xx * x + m.Xy * y, m.Yx * x + m.Yy * y);
                worst = std::max(worst, std::abs(value - original[static_cast<std::size_t>(r * g.Size + c)]));
            }
        EXPECT_LT(worst, m.Tolerance * peak);
    }
}

TEST(SurfaceModelResponse, PullUpAloneGivesTheUniformPressureShape) {
    ClosedForm membrane = ClosedForms()[0];
    // The seven pads stay at 0 V and add no load, which leaves the pull-up electrode as the only
    // source of pressure.
    membrane.Mirror.Pads = HexagonalPads(7, 0.3, 0.3);
    membrane.Mirror.PullUpVoltage = 2.0;
    membrane.Mirror.PullUpSep = membrane.Mirror.Separation;
    const auto model = Build(membrane.Mirror, 32);
    const std::vector<double> zero(7, 0.0);
    // 2 V across the same gap presses with 4 Pa, away from the electrodes.
    const double error = PeakRelativeError(*model, model->Surface(zero),
                                           [](double r) { return -4.0 * MembraneUniform(r, 1.0, 1.0, 1.0); });
    EXPECT_LT(error, 0.01);
}

TEST(SurfaceModelMirror, PadsFollowTheDisplaySlotsOfTheDescription) {
    DM model;
    model.Diameter = 0.015;
    model.Actuators = 2;
    model.Actuator[0].X = 0.002;
    model.Actuator[0].Dpad = 0.001;
    model.Actuator[1].X = -0.003;
    model.Actuator[1].Dpad = 0.002;
    TActuatorPlot plot;
    plot.SetActuatorCount(2);
    // Slot 0 takes record 1 and slot 1 takes record 0, so code that ignored the slots would return
    // the pads in the wrong order.
    const int slots[] = {1, 0};
    PlaceShapes(plot, model, 2, slots);
    const SurfaceMirror m = SurfaceMirrorOf(model, plot);
    ASSERT_EQ(m.Pads.size(), 2u);
    // Actuator 0 is the position the display-slot file gave slot 0: the second record.
    EXPECT_FLOAT_EQ(static_cast<float>(m.Pads[0].X), -0.003f);
    EXPECT_FLOAT_EQ(static_cast<float>(m.Pads[0].Size1), 0.002f);
    EXPECT_FLOAT_EQ(static_cast<float>(m.Pads[1].X), 0.002f);
    EXPECT_EQ(m.Diameter, 0.015);
}

TEST(SurfaceModelMirror, PadAreasAreThoseOfTheDrawnShapes) {
    auto area = [](const SurfacePad& pad) {
        double sum = 0.0;
        for (const PadPiece& piece : PadPieces(pad))
            sum += piece.Sign * PolygonArea(piece.Polygon);
        return sum;
    };
    const double pi = std::numbers::pi;
    // A Circ pad is a hexagon here: size 2 is its corner-to-corner width, the side is 1 and the
    // area 3 sqrt(3) / 2 = 2.598, not pi.
    EXPECT_NEAR(area({Circ, 0.1, 0.2, 2.0, 0.0, 0.0}), 3.0 * std::sqrt(3.0) / 2.0, 1e-12);
    EXPECT_NEAR(area({Rect, 0.1, 0.2, 2.0, 3.0, 0.0}), 6.0, 1e-12);
    // Diameters 2 and 4 give pi (4 - 1). The tight tolerance needs outlines that keep the circle's
    // area; a 64-sided polygon inscribed in the circle would fall short by about 0.16 %.
    EXPECT_NEAR(area({Ring, 0.1, 0.2, 2.0, 4.0, 0.0}), pi * 3.0, 1e-9);
    // A quarter annulus less the two half-gap strips along its straight edges.
    const double g = 0.25 * 0.4;
    // 2.356 - 0.2 = 2.156. The strips are counted as straight pieces of length 1, and the looser
    // tolerance absorbs what the curved ends change.
    const double expected = pi / 4.0 * 3.0 - 2.0 * g * 1.0 + 0.0;
    EXPECT_NEAR(area({QuarterRing, 1.0, 1.0, 2.0, 4.0, 0.4}), expected, 0.01);
    // The quadrant comes from the signs of X and Y, as the display draws it (zeros: +x, -y).
    struct Quadrant {
        double X, Y;
        int Sx, Sy;
    };
    for (const Quadrant q : {Quadrant{1, 1, 1, 1}, Quadrant{-1, 1, -1, 1}, Quadrant{-1, -1, -1, -1},
                             Quadrant{1, -1, 1, -1}, Quadrant{0, 1, 1, -1}, Quadrant{-1, 0, 1, -1}}) {
        // With no hole and no gap the first piece is a full quarter disk. The sums of its corner
        // coordinates carry the signs of the quadrant it lies in.
        const PadPiece outer = PadPieces({QuarterRing, q.X, q.Y, 0.0, 2.0, 0.0})[0];
        double cx = 0.0, cy = 0.0;
        for (const PlanePoint& p : outer.Polygon) {
            cx += p.X;
            cy += p.Y;
        }
        EXPECT_GT(cx * q.Sx, 0.0) << q.X << "," << q.Y;
        EXPECT_GT(cy * q.Sy, 0.0) << q.X << "," << q.Y;
    }
}

TEST(SurfaceModelMirror, MirrorsThatCannotBeModelledAreRefusedWithAReason) {
    struct Case {
        const char* Change;
        std::function<void(SurfaceMirror&)> Apply;
        const char* Error;
    };
    // Each change spoils one property of an otherwise valid mirror, so the expected message can
    // only come from that property. Messages count actuators from 1: Pads[1] is reported as
    // Actuator 2.
    const Case cases[] = {
        {"diameter 0", [](SurfaceMirror& m) { m.Diameter = 0.0; },
         "The mirror diameter must be a positive length."},
        {"no gap", [](SurfaceMirror& m) { m.Separation = 0.0; },
         "The electrode separation must be a positive length."},
        {"compressed", [](SurfaceMirror& m) { m.Stress = -1.0; },
         "A face sheet under compression (negative stress) is not modelled."},
        {"no stiffness", [](SurfaceMirror& m) { m.Stress = 0.0, m.Youngs = 0.0; },
         "The face sheet has neither tension nor bending stiffness: check its thickness, stress and Young's "
         "modulus."},
        {"poisson", [](SurfaceMirror& m) { m.Poissons = 1.0; }, "Poisson's ratio must lie between -1 and 1."},
        {"pull-up gap", [](SurfaceMirror& m) { m.PullUpVoltage = 10.0, m.PullUpSep = 0.0; },
         "The pull-up electrode needs a positive separation."},
        {"ring", [](SurfaceMirror& m) { m.Pads[1] = {Ring, 0.0, 0.0, 0.003, 0.002, 0.0}; },
         "Actuator 2 has a ring whose outer diameter is not larger than its inner one."},
        {"nan", [](SurfaceMirror& m) { m.Pads[0].X = std::nan(""); },
         "Actuator 1 has a position or size that is not a number."},
    };
    for (const Case& c : cases) {
        // A fresh mirror for each case keeps one change from leaking into the next.
        SurfaceMirror m = HexagonalMembrane(7);
        c.Apply(m);
        const SurfaceModel::BuildResult built = SurfaceModel::Build(m, {32});
        EXPECT_EQ(built.Model, nullptr) << c.Change;
        EXPECT_EQ(built.Error, c.Error) << c.Change;
    }
    // The mirror itself is valid, so the refusal is due to the 8-point grid, which lies below the
    // minimum of 16.
    EXPECT_EQ(SurfaceModel::Build(HexagonalMembrane(7), {8}).Error,
              "The surface grid must have between 16 and 256 points across.");
}
