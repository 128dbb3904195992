// Tests of the pupil, the weighted figures, the wavefront, the PSF and the inverse's range and bias.
#include "surface/SurfaceFigures.h"

#include "SurfaceTestMirrors.h"
#include "surface/SurfaceExport.h"
#include "surface/SurfaceInverse.h"
#include "surface/SurfacePsf.h"
#include "surface/SurfacePupil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

using namespace surface_test;

namespace {

constexpr double Pi = std::numbers::pi;

std::unique_ptr<SurfaceModel> Build(const SurfaceMirror& mirror, int grid) {
    SurfaceModel::BuildResult built = SurfaceModel::Build(mirror, {grid});
    EXPECT_EQ(built.Error, "");
    return std::move(built.Model);
}

// The surface of the uniformly loaded membrane disk (radius 1, p / T = 1) on a grid.
std::vector<double> UniformMembrane(const SurfaceGrid& g) {
    std::vector<double> w(g.Inside.size(), std::nan(""));
    for (int r = 0; r < g.Size; ++r)
        for (int c = 0; c < g.Size; ++c)
            if (g.Inside[static_cast<std::size_t>(r * g.Size + c)])
                w[static_cast<std::size_t>(r * g.Size + c)] =
                    MembraneUniform(std::hypot(g.Coordinate(c), g.Coordinate(r)), 1.0, 1.0, 1.0);
    return w;
}

} // namespace

TEST(SurfacePupil, RectangleInDiskIsTheExactArea) {
    struct Case {
        const char* Name;
        double X0, X1, Y0, Y1, Area;
    };
    const Case cases[] = {
        {"inside", -0.1, 0.2, 0.3, 0.5, 0.06},
        {"outside", 1.0, 2.0, 1.0, 2.0, 0.0},
        {"holds the disk", -2.0, 2.0, -3.0, 3.0, Pi},
        {"quarter", 0.0, 5.0, 0.0, 5.0, Pi / 4.0},
        {"half", -1.0, 1.0, 0.0, 1.0, Pi / 2.0},
        // The segment above y = 0.5: r^2 acos(d) - d sqrt(1 - d^2).
        {"segment", -1.0, 1.0, 0.5, 1.0, std::acos(0.5) - 0.5 * std::sqrt(0.75)},
        {"empty rectangle", 0.2, 0.2, 0.0, 1.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(RectangleInDisk(c.X0, c.X1, c.Y0, c.Y1, 1.0), c.Area, 1e-12) << c.Name;
}

TEST(SurfacePupil, WeightsCoverThePupilExactly) {
    const SurfaceGrid g = MakeSurfaceGrid(128, 0.015, false);
    const double a = g.HalfWidth;
    // Whole aperture: with the parts of the cells whose centre lies beyond the edge, given to their
    // neighbours inside.
    const PupilSampling whole = SamplePupil(g);
    EXPECT_TRUE(whole.WholeAperture);
    EXPECT_NEAR(whole.Area / (Pi * a * a), 1.0, 1e-9);
    const PupilSampling inner = SamplePupil(g, {0.6, 0.2 * a, -0.1 * a});
    EXPECT_FALSE(inner.WholeAperture);
    EXPECT_NEAR(inner.Area / (Pi * 0.36 * a * a), 1.0, 1e-12);
    EXPECT_LT(inner.Points, whole.Points / 2);

    struct Case {
        SurfacePupil Pupil;
        const char* Error;
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.0}, "The pupil diameter must be more than 0 and at most the aperture's."},
        {{1.2, 0.0, 0.0}, "The pupil diameter must be more than 0 and at most the aperture's."},
        {{0.6, 0.5 * a, 0.0}, "The pupil must lie inside the aperture."},
        {{0.6, 0.0, std::nan("")}, "The pupil must lie inside the aperture."},
        {{5.9 / 128.0, 0.0, 0.0}, "The pupil must be at least 6 grid points across."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PupilProblem(c.Pupil, g).value_or(""), c.Error);
        // Refused pupils measure the whole aperture.
        EXPECT_TRUE(SamplePupil(g, c.Pupil).WholeAperture);
    }
    EXPECT_FALSE(PupilProblem({0.6, 0.4 * a, 0.0}, g));
    EXPECT_FALSE(PupilProblem({6.0 / 128.0, 0.0, 0.0}, g));
    EXPECT_FALSE(PupilProblem(SurfacePupil::OfDiameter(0.009, 0.015), g));
    EXPECT_NEAR(SurfacePupil::OfDiameter(0.009, 0.015).Fraction, 0.6, 1e-15);
}

// PV and RMS of the uniformly loaded membrane, p R^2 / 4T and p R^2 / (4T sqrt 12), converge at
// second order. Equal weights inside r < R and the highest less the lowest point were off by 0.1
// to 0.2 % at 128 points, and by no clear order.
TEST(SurfaceFiguresTest, WeightedFiguresConvergeAtSecondOrder) {
    const double pv = MembraneUniform(0.0, 1.0, 1.0, 1.0);
    const double rms = pv / std::sqrt(12.0);
    struct Case {
        int Points;
        double Rms; // largest relative error
    };
    double previous = 0.0;
    for (const Case& c : {Case{32, 4e-3}, Case{64, 1.2e-3}, Case{128, 3e-4}, Case{256, 8e-5}}) {
        SCOPED_TRACE(c.Points);
        const SurfaceGrid g = MakeSurfaceGrid(c.Points, 2.0, false);
        const SurfaceStatistics s = MeasureSurface(g, SamplePupil(g), UniformMembrane(g));
        // The paraboloid's top lies between the points: the quadratic through them finds it.
        EXPECT_NEAR(s.PeakToValley, pv, 1e-9 * pv);
        EXPECT_NEAR(s.Highest, pv, 1e-9 * pv);
        EXPECT_EQ(s.Lowest, 0.0);
        const double error = std::abs(s.Rms - rms) / rms;
        EXPECT_LT(error, c.Rms);
        if (previous > 0.0) {
            EXPECT_GT(previous / error, 3.5);
        }
        previous = error;
    }
}

// A plane over a pupil has its extremes on the pupil's edge, between the points: PV = 2 r |slope|.
TEST(SurfaceFiguresTest, ExtremesOnThePupilsEdgeAreFound) {
    const SurfaceGrid g = MakeSurfaceGrid(64, 2.0, false);
    std::vector<double> plane(g.Inside.size(), std::nan(""));
    for (int r = 0; r < g.Size; ++r)
        for (int c = 0; c < g.Size; ++c)
            if (g.Inside[static_cast<std::size_t>(r * g.Size + c)])
                plane[static_cast<std::size_t>(r * g.Size + c)] = g.Coordinate(c) + 0.5 * g.Coordinate(r);
    const SurfacePupil pupil{0.5, 0.2, 0.1};
    const SurfaceStatistics s = MeasureSurface(g, SamplePupil(g, pupil), plane);
    EXPECT_NEAR(s.PeakToValley, 2.0 * 0.5 * std::sqrt(1.25), 2e-5);
    EXPECT_NEAR(s.Mean, 0.2 + 0.5 * 0.1, 1e-9);
    // The points inside the pupil alone stop short of the edge.
    const PupilSampling sampling = SamplePupil(g, pupil);
    double highest = -1e9, lowest = 1e9;
    for (std::size_t i = 0; i < sampling.Weights.size(); ++i) {
        const int p = sampling.GridIndex[i];
        const double x = g.Coordinate(p % g.Size), y = g.Coordinate(p / g.Size);
        if (sampling.Rho(x, y) <= 1.0) {
            highest = std::max(highest, plane[static_cast<std::size_t>(p)]);
            lowest = std::min(lowest, plane[static_cast<std::size_t>(p)]);
        }
    }
    EXPECT_GT(s.PeakToValley, highest - lowest + 1e-3);
}

// Over a pupil of radius f R about c, the membrane's (R^2 - r^2) / 4 is a defocus of
// -f^2 R^2 / (8 sqrt 3) and an X tilt of -c f R / 4 (Noll: 2 rho cos theta), nothing else.
TEST(SurfaceFiguresTest, TheFitIsNormalisedOverThePupil) {
    const SurfaceGrid g = MakeSurfaceGrid(128, 2.0, false);
    const std::vector<double> w = UniformMembrane(g);
    struct Case {
        double Fraction, X, Y;
    };
    for (const Case& c :
         {Case{1.0, 0.0, 0.0}, Case{0.6, 0.0, 0.0}, Case{0.5, 0.3, 0.0}, Case{0.5, 0.0, -0.3}}) {
        SCOPED_TRACE(c.Fraction + c.X + 10 * c.Y);
        const ZernikeFitter fitter(g, {c.Fraction, c.X, c.Y});
        const ZernikeCoefficients z = fitter.Fit(w);
        const double defocus = -c.Fraction * c.Fraction / (8.0 * std::sqrt(3.0));
        const double tolerance = 1e-4 * std::abs(defocus);
        EXPECT_NEAR(z.Terms[2], defocus, 2.0 * tolerance);
        EXPECT_NEAR(z.Terms[0], -c.X * c.Fraction / 4.0, tolerance);
        EXPECT_NEAR(z.Terms[1], -c.Y * c.Fraction / 4.0, tolerance);
        EXPECT_LT(z.ResidualRms, tolerance);
        for (int k = 3; k < ZernikeTermCount; ++k)
            EXPECT_NEAR(z.Terms[static_cast<std::size_t>(k)], 0.0, tolerance) << k;
    }
}

TEST(SurfaceFiguresTest, TheWavefrontIsTwiceTheSurfaceTimesTheCosine) {
    const std::unique_ptr<SurfaceModel> model = Build(HexagonalMembrane(7), 48);
    const std::vector<double> volts = {50, 80, 20, 0, 40, 60, 90};
    const std::vector<double> w = model->Surface(volts);
    const SurfaceFigures surface = SurfaceAnalysis(*model, {}).Measure(w);
    for (double degrees : {0.0, 60.0}) {
        SurfaceOptics optics;
        optics.Wavefront = true;
        optics.IncidenceDegrees = degrees;
        const SurfaceFigures wave = SurfaceAnalysis(*model, optics).Measure(w);
        const double factor = 2.0 * std::cos(degrees * Pi / 180.0);
        EXPECT_NEAR(wave.Statistics.Rms, factor * surface.Statistics.Rms, 1e-12 * surface.Statistics.Rms);
        EXPECT_NEAR(wave.Statistics.PeakToValley, factor * surface.Statistics.PeakToValley,
                    1e-12 * surface.Statistics.PeakToValley);
        EXPECT_NEAR(wave.Zernike.Terms[2], factor * surface.Zernike.Terms[2], 1e-12 * surface.Statistics.Rms);
        // The range is of the surface, whatever is shown.
        EXPECT_EQ(wave.Peak, surface.Peak);
    }
}

TEST(SurfacePsfTest, StrehlRatioOfFlatTiltedAndAberratedPupils) {
    const SurfaceGrid g = MakeSurfaceGrid(64, 0.015, false);
    const double lambda = 633e-9;
    for (const SurfacePupil& pupil : {SurfacePupil{}, SurfacePupil{0.6, 0.001, 0.0}}) {
        SCOPED_TRACE(pupil.Fraction);
        const SurfacePsf psf(g, pupil, 64, 256);
        const ZernikeFitter fitter(g, pupil);
        struct Case {
            const char* Name;
            int Term;
            double WavefrontRms; // in wavelengths
            double Strehl;       // expected; 0: Marechal's within its accuracy
        };
        const Case cases[] = {
            {"flat", 0, 0.0, 1.0}, {"tilt", 0, 0.3, 1.0}, {"defocus", 2, 0.04, 0.0}, {"coma", 5, 0.05, 0.0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            // A clamped sheet cannot tilt at its edge: tilt only over a pupil inside it.
            if (c.Term == 0 && c.WavefrontRms > 0.0 && pupil.WholeAperture())
                continue;
            ZernikeCoefficients z;
            // Surface terms: the reflected wavefront at normal incidence is twice the surface.
            z.Terms[static_cast<std::size_t>(c.Term)] = 0.5 * c.WavefrontRms * lambda;
            const PsfImage image = psf.Compute(fitter.Shape(z), 2.0, lambda);
            ASSERT_EQ(image.Size, 256);
            ASSERT_EQ(image.Intensity.size(), 256u * 256u);
            if (c.Strehl > 0.0) {
                EXPECT_NEAR(image.Strehl, c.Strehl, 2e-3);
                EXPECT_NEAR(image.Marechal, 1.0, 1e-9);
            } else {
                const double sigma = 2.0 * Pi * c.WavefrontRms;
                EXPECT_NEAR(image.WavefrontRms / lambda, c.WavefrontRms, 0.02 * c.WavefrontRms);
                EXPECT_NEAR(image.Marechal, std::exp(-sigma * sigma), 0.01);
                EXPECT_NEAR(image.Strehl, image.Marechal, 0.01);
                EXPECT_LT(image.Strehl, 0.97);
            }
            // The image's peak is the Strehl ratio's sample; the flat pupil peaks at the centre.
            float peak = 0.0f;
            for (float v : image.Intensity)
                peak = std::max(peak, v);
            EXPECT_LE(peak, image.Strehl + 1e-6);
            if (c.WavefrontRms == 0.0) {
                EXPECT_NEAR(image.Intensity[128 * 256 + 128], 1.0, 1e-6);
            }
        }
    }
}

// The 37-actuator demo membrane: its gap of 30 um makes 10 um the model's range.
class SurfaceRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Model = Build(HexagonalMembrane(37), 32);
        ASSERT_NE(Model, nullptr);
        Inverse = std::make_unique<SurfaceInverse>(*Model);
        Fitter = std::make_unique<ZernikeFitter>(Model->Grid());
    }
    std::unique_ptr<SurfaceModel> Model;
    std::unique_ptr<SurfaceInverse> Inverse;
    std::unique_ptr<ZernikeFitter> Fitter;
};

TEST_F(SurfaceRangeTest, DeflectionsBeyondAThirdOfTheGapAreFlagged) {
    EXPECT_DOUBLE_EQ(Model->RangeTowards(), 1e-5);
    const std::vector<double> limit(37, 250.0);
    const SurfaceFigures at = SurfaceAnalysis(*Model, {}).Measure(Model->Surface(limit));
    EXPECT_TRUE(at.OutOfRange);
    char expected[200];
    std::snprintf(
        expected, sizeof expected,
        "Predicted deflection %.1f \u00b5m exceeds the model's range of 10.0 \u00b5m (a third of the "
        "gap): the linear model does not hold there (pull-in).",
        at.Peak * 1e6);
    EXPECT_EQ(at.RangeWarning, expected);
    const std::vector<double> low(37, 50.0);
    const SurfaceFigures within = SurfaceAnalysis(*Model, {}).Measure(Model->Surface(low));
    EXPECT_FALSE(within.OutOfRange);
    EXPECT_EQ(within.RangeWarning, "");
}

TEST_F(SurfaceRangeTest, TheInverseStaysWithinTheModelsRange) {
    struct Case {
        const char* Name;
        int Term;
        double Micrometres;
        bool Limited;
    };
    const Case cases[] = {
        {"deep bowl", 2, -30.0, true}, {"strong tilt", 0, 8.0, true}, {"shallow bowl", 2, -0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ZernikeCoefficients target;
        target.Terms[static_cast<std::size_t>(c.Term)] = c.Micrometres * 1e-6;
        const InverseResult r = Inverse->Solve(*Fitter, target, 250);
        EXPECT_EQ(r.RangeLimited, c.Limited);
        std::vector<double> volts(r.Volts.begin(), r.Volts.end());
        const SurfaceFigures f = SurfaceAnalysis(*Model, {}).Measure(Model->Surface(volts));
        EXPECT_FALSE(f.OutOfRange) << f.RangeWarning;
        EXPECT_LE(r.Peak, Model->RangeTowards());
        EXPECT_NEAR(r.Peak, f.Peak, 1e-9 * f.Peak);
        EXPECT_LE(r.ResidualRms, r.RequestedRms);
    }
    EXPECT_GT(Inverse->RangeBound(250), 0.0);
    EXPECT_LT(Inverse->RangeBound(250), 250.0 * 250.0);
    EXPECT_EQ(Inverse->RangeBound(10), 100.0);
}

// A membrane only pulls: a defocus with the centre behind the clamped edge is out of reach from a
// flat sheet, and within reach from the bias, the sheet then moving both ways.
TEST_F(SurfaceRangeTest, ARequestThatNeedsAPushIsOfferedTheBias) {
    ZernikeCoefficients push;
    push.Terms[2] = 0.5e-6;
    const InverseResult flat = Inverse->Solve(*Fitter, push, 250);
    EXPECT_TRUE(flat.NeedsPush);
    ASSERT_EQ(flat.Bias.size(), 37u);
    const int middle = static_cast<int>(std::floor(std::sqrt(0.5 * Inverse->RangeBound(250))));
    for (int v : flat.Bias)
        EXPECT_EQ(v, middle);
    EXPECT_LT(flat.BiasResidualRms, 0.5 * flat.ResidualRms);
    const InverseResult biased = Inverse->Solve(*Fitter, InverseRequest{push, 250, flat.Bias});
    EXPECT_FALSE(biased.NeedsPush);
    EXPECT_DOUBLE_EQ(biased.ResidualRms, flat.BiasResidualRms);
    EXPECT_NEAR(biased.RequestedRms, flat.RequestedRms, 1e-12);

    ZernikeCoefficients pull;
    pull.Terms[2] = -0.5e-6;
    const InverseResult reachable = Inverse->Solve(*Fitter, pull, 250);
    EXPECT_FALSE(reachable.NeedsPush);
    EXPECT_TRUE(reachable.Bias.empty());
}

// Near the clamped edge the sheet barely moves: an astigmatism is far better made over a pupil
// inside the aperture than over the whole of it.
TEST_F(SurfaceRangeTest, TheInverseWorksOverThePupil) {
    const std::unique_ptr<SurfaceModel> fine = Build(HexagonalMembrane(37), 64);
    const SurfaceInverse inverse(*fine);
    ZernikeCoefficients astig;
    astig.Terms[3] = 0.2e-6;
    const InverseRequest request{astig, 250, {}};
    const InverseResult whole = inverse.Solve(ZernikeFitter(fine->Grid()), request);
    const InverseResult pupil = inverse.Solve(ZernikeFitter(fine->Grid(), {0.6, 0.0, 0.0}), request);
    EXPECT_GT(whole.ResidualRms, 0.5 * whole.RequestedRms);
    EXPECT_LT(pupil.ResidualRms, 0.2 * pupil.RequestedRms);
    // The request is the same size over either pupil: Noll's normalisation is over the pupil.
    EXPECT_NEAR(pupil.RequestedRms, 0.2e-6, 0.01e-6);
    EXPECT_NEAR(whole.RequestedRms, 0.2e-6, 0.01e-6);
}

TEST(SurfaceExportTest, TheWavefrontAndTheFiguresAreWrittenLabelled) {
    const std::unique_ptr<SurfaceModel> model = Build(HexagonalMembrane(7), 16);
    const std::vector<double> volts = {50, 80, 20, 0, 40, 60, 90};
    const std::vector<double> w = model->Surface(volts);
    SurfaceOptics optics;
    optics.Wavefront = true;
    optics.Pupil = {0.5, 0.001, 0.0};
    const SurfaceFigures f = SurfaceAnalysis(*model, optics).Measure(w);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zolt-surface-export";
    std::filesystem::create_directories(dir);
    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_FALSE(WriteSurfaceCsv(dir / "wave.csv", model->Grid(), w, optics));
    ASSERT_FALSE(WriteSurfaceCsv(dir / "surface.csv", model->Grid(), w));
    const std::string wave = read(dir / "wave.csv");
    const std::string surface = read(dir / "surface.csv");
    EXPECT_EQ(wave.rfind("y \\ x (mm); wavefront (um),", 0), 0u);
    EXPECT_EQ(surface.rfind("y \\ x (mm),", 0), 0u);
    // Row 8, column 8 (the cell after the row's y and eight values): twice the surface.
    const auto cell = [](const std::string& text, int row, int col) {
        std::istringstream lines(text);
        std::string line;
        for (int r = 0; r <= row; ++r)
            std::getline(lines, line);
        std::istringstream cells(line);
        std::string value;
        for (int c = 0; c <= col; ++c)
            std::getline(cells, value, ',');
        return std::stod(value);
    };
    EXPECT_NEAR(cell(wave, 9, 9), 2.0 * cell(surface, 9, 9), 1e-7 * std::abs(cell(wave, 9, 9)));

    ASSERT_FALSE(WriteFiguresCsv(dir / "figures.csv", f));
    const std::string csv = read(dir / "figures.csv");
    char defocus[80];
    std::snprintf(defocus, sizeof defocus, "\n4,2,0,defocus,%.9g\n", f.Zernike.Terms[2] * 1e6);
    EXPECT_NE(csv.find(defocus), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n6,2,2,90 astig,"), std::string::npos);
    EXPECT_NE(csv.find("\nquantity,,,,wavefront\n"), std::string::npos);
    EXPECT_NE(csv.find("\npupil_offset_mm,,,,1,0\n"), std::string::npos);
    ASSERT_FALSE(WriteFiguresJson(dir / "figures.json", f));
    const std::string json = read(dir / "figures.json");
    EXPECT_NE(json.find("\"quantity\": \"wavefront\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"noll\": 13, \"n\": 4, \"m\": -2, \"name\": \"45 sec astig\""), std::string::npos);
    EXPECT_TRUE(WriteFiguresJson(dir / "missing" / "figures.json", f).has_value());
    std::filesystem::remove_all(dir);
}
