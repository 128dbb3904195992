// ClosedLoopTest: the adaptive-optics loop end to end on the simulated bench, through script requests.
#include "LoopBench.h"

#include "devices/PatternFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr double WavelengthNm = 633.0;
constexpr int Limit = 200; // the demo mirror's voltage limit
// Volts: the calibration's bias. At half the limit the demo mirror bows by 6.5 um RMS of defocus,
// which moves the outer spots out of their lenslets; at 40 V it is about 1 um.
constexpr double Bias = 40;

// Squared voltages by actuator number: bias + a spread of up to spread volts, seeded.
std::vector<double> AroundBias(int actuators, double spread, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-spread, spread);
    std::vector<double> u(static_cast<std::size_t>(actuators));
    for (double& v : u)
        v = std::pow(Bias + offset(random), 2.0);
    return u;
}

// Minus the Zernike fit Z2..Z<highest> of the bench wavefront of u, scaled to rms micrometres RMS.
std::vector<double> MinusFitScaled(const LoopModelSource& model, const std::vector<double>& u, double rms,
                                   int highest = 36) {
    std::vector<double> c = FitBenchZernike(ModelWavefront(model, u), highest);
    c[1] = 0.0;
    double sum = 0.0;
    for (std::size_t j = 2; j < c.size(); ++j)
        sum += c[j] * c[j];
    const double scale = rms / std::sqrt(sum);
    for (double& t : c)
        t *= -scale;
    return c;
}

double RmsOf(const std::vector<double>& terms) {
    double sum = 0.0;
    for (std::size_t j = 2; j < terms.size(); ++j)
        sum += terms[j] * terms[j];
    return std::sqrt(sum);
}

// A calibrated bench: reference on the flat mirror without aberration, then the aberration made
// of terms the mirror reaches, the mirror at 0 V, and a push-pull calibration about the bias of
// each actuator, or of each Zernike mode of the default PokeModes (Z2..Z15, so the aberration is
// made of those terms only).
struct CalibratedBench {
    explicit CalibratedBench(unsigned seed = 11, const std::string& basis = "actuators") {
        bench.Ok(R"({"cmd":"group_preset","preset":"one_to_one"})");
        bench.Ok(R"({"cmd":"zero"})");
        bench.WaitPublished();
        bench.Ok(R"({"cmd":"loop_open_camera","sensor":"shack-hartmann"})");
        const QJsonObject reference = bench.Ok(R"({"cmd":"loop_reference"})");
        EXPECT_GT(reference.value("subapertures").toInt(), 100);
        const LoopModelSource model = bench.Model();
        terms = MinusFitScaled(model, AroundBias(model.Model->Model->Actuators(), 15.0, seed), 0.5,
                               basis == "zernike" ? 15 : 36);
        bench.WriteCamera("", ZernikeLines(terms));
        bench.Ok(R"({"cmd":"loop_open_camera"})"); // the camera reads the new aberration when opened
        bench.Ok(R"({"cmd":"loop_calibrate","bias":40,"poke":20,"basis":")" + basis + R"("})");
        const QJsonObject done = bench.WaitOpen();
        EXPECT_TRUE(done.value("calibrated").toBool()) << done.value("reason").toString().toStdString();
    }
    LoopBench bench;
    std::vector<double> terms;
};

} // namespace

TEST(ClosedLoop, ShackHartmannLoopFlattensAReachableAberration) {
    CalibratedBench rig;
    LoopBench& bench = rig.bench;
    EXPECT_NEAR(RmsOf(rig.terms), 0.5, 1e-9);
    const QJsonObject calibrated = bench.State();
    EXPECT_EQ(calibrated.value("singular_values").toArray().size(), 37);

    // The measured interaction matrix against the model's (the bench uses the same physics).
    const QJsonObject compare = bench.Ok(R"({"cmd":"loop_compare_model"})");
    std::printf("model comparison: relative difference %.4f, scale %.4f, median column correlation %.4f, "
                "least %.4f (actuator %d)\n",
                compare.value("relative_difference").toDouble(), compare.value("scale").toDouble(),
                compare.value("median_correlation").toDouble(), compare.value("min_correlation").toDouble(),
                compare.value("worst_actuator").toInt());
    // The difference left is the centroids' noise in the single frame of each push and pull (a
    // mirrored or rotated model gives correlations near 0 and a difference above 1).
    EXPECT_LT(compare.value("relative_difference").toDouble(), 0.35);
    EXPECT_NEAR(compare.value("scale").toDouble(), 1.0, 0.1);
    EXPECT_GT(compare.value("median_correlation").toDouble(), 0.95);
    EXPECT_GT(compare.value("min_correlation").toDouble(), 0.9);

    const BenchWavefront before = bench.Published();
    const TruthFigures start = Truth(before, rig.terms, WavelengthNm);
    bench.Ok(R"({"cmd":"loop_close","gain":0.5,"leak":0})");
    ASSERT_TRUE(bench.PumpUntil([&] { return bench.State().value("iteration").toInt() >= 21; }));
    bench.Ok(R"({"cmd":"loop_open"})");
    const QJsonObject state = bench.WaitOpen();
    EXPECT_EQ(state.value("reason").toString(), "Opened by the operator");

    const std::vector<LoopPoint> history = bench.System->Loop->Status().History;
    ASSERT_GE(history.size(), 21u);
    const LoopPoint& first = history.front();
    const LoopPoint& twentieth = history[20];
    const TruthFigures end = Truth(bench.Published(), rig.terms, WavelengthNm);
    std::printf("closed loop: residual %.4f -> %.4f um (x %.4f) in 20 iterations, Strehl %.4f -> %.4f; "
                "truth: %.4f -> %.4f um, Strehl %.4f -> %.4f\n",
                first.ResidualRmsUm, twentieth.ResidualRmsUm, twentieth.ResidualRmsUm / first.ResidualRmsUm,
                first.Strehl, twentieth.Strehl, start.RmsUm, end.RmsUm, start.Strehl, end.Strehl);
    EXPECT_LT(first.Strehl, 0.1);
    EXPECT_LE(twentieth.ResidualRmsUm, 0.1 * first.ResidualRmsUm);
    EXPECT_GE(twentieth.Strehl, 0.8);
    EXPECT_LT(start.Strehl, 0.1);
    EXPECT_GE(end.Strehl, 0.8);

    // The slopes as arrays, one per registered sub-aperture.
    const QJsonObject slopes = bench.Ok(R"({"cmd":"loop_slopes"})");
    EXPECT_EQ(slopes.value("x").toArray().size(), slopes.value("lit").toArray().size());
    EXPECT_EQ(slopes.value("y").toArray().size(), slopes.value("lit").toArray().size());
    EXPECT_GT(slopes.value("lit").toArray().size(), 100);

    // The flat as a pattern of the pattern folder, with the voltages the loop left on the mirror.
    const QJsonObject saved = bench.Ok(R"({"cmd":"loop_save_flat","file":"Flat.pat"})");
    Result<PatternSetData> flat =
        ReadPatternSet(std::filesystem::path(saved.value("path").toString().toStdString()));
    ASSERT_TRUE(flat.Ok()) << flat.Error();
    ASSERT_EQ(flat->Patterns.size(), 1u);
    std::vector<int> present = bench.System->Groups.ActuatorVoltages();
    present.resize(37);
    EXPECT_EQ(flat->Patterns[0].Voltages, present);
    EXPECT_EQ(bench.Send(R"({"cmd":"loop_save_flat","file":"../Flat.pat"})").value("error").toString(),
              "\"file\" must be a file name in the pattern folder, not a path: \"../Flat.pat\"");
}

// The same loop through a calibration of the Zernike modes the mirror reaches, chosen by the script.
TEST(ClosedLoop, AZernikeModeCalibrationClosesTheLoopToo) {
    CalibratedBench rig(11, "zernike");
    LoopBench& bench = rig.bench;
    const QJsonObject calibrated = bench.State();
    EXPECT_EQ(calibrated.value("basis").toString(), "zernike");
    EXPECT_EQ(calibrated.value("singular_values").toArray().size(), 14);
    EXPECT_EQ(bench.Send(R"({"cmd":"loop_compare_model"})").value("error").toString(),
              "only a calibration of the actuators can be compared with the model");

    bench.Ok(R"({"cmd":"loop_close","gain":0.5,"leak":0})");
    ASSERT_TRUE(bench.PumpUntil([&] { return bench.State().value("iteration").toInt() >= 21; }));
    bench.Ok(R"({"cmd":"loop_open"})");
    bench.WaitOpen();
    const std::vector<LoopPoint> history = bench.System->Loop->Status().History;
    ASSERT_GE(history.size(), 21u);
    std::printf(
        "zernike-basis loop: residual %.4f -> %.4f um (x %.4f) in 20 iterations, Strehl %.4f -> %.4f\n",
        history.front().ResidualRmsUm, history[20].ResidualRmsUm,
        history[20].ResidualRmsUm / history.front().ResidualRmsUm, history.front().Strehl,
        history[20].Strehl);
    EXPECT_LE(history[20].ResidualRmsUm, 0.1 * history.front().ResidualRmsUm);
    EXPECT_GE(history[20].Strehl, 0.8);
}

TEST(ClosedLoop, OnTheFlatBenchTheDefaultBiasMeasuresTheModelsMatrixAndTooHighABiasIsRefused) {
    // No ZOLT.ini: the loop's own defaults, right after a flat reference, no bench aberration.
    LoopBench bench;
    bench.Ok(R"({"cmd":"group_preset","preset":"one_to_one"})");
    bench.Ok(R"({"cmd":"zero"})");
    bench.WaitPublished();
    bench.Ok(R"({"cmd":"loop_open_camera","sensor":"shack-hartmann"})");
    const int registered = bench.Ok(R"({"cmd":"loop_reference"})").value("subapertures").toInt();
    EXPECT_GT(registered, 100);

    // At half the limit the mirror bows by 6.5 um RMS of defocus: the outer spots leave their
    // lenslets, and a matrix of their slopes would send the loop away.
    bench.Ok(R"({"cmd":"loop_calibrate","bias":100,"poke":20})");
    QJsonObject done = bench.WaitOpen();
    EXPECT_FALSE(done.value("calibrated").toBool());
    const std::string refused = done.value("reason").toString().toStdString();
    EXPECT_TRUE(refused.starts_with("Calibration refused: only ")) << refused;
    EXPECT_NE(refused.find(" of " + std::to_string(registered) +
                           " sub-apertures were lit while poking about a bias of 100 V with 20 V"),
              std::string::npos)
        << refused;
    const std::vector<int> putBack = bench.System->Groups.ActuatorVoltages();
    EXPECT_EQ(*std::max_element(putBack.begin(), putBack.begin() + 37), 0);

    bench.Ok(R"({"cmd":"loop_calibrate"})");
    done = bench.WaitOpen();
    ASSERT_TRUE(done.value("calibrated").toBool()) << done.value("reason").toString().toStdString();
    const QJsonObject compare = bench.Ok(R"({"cmd":"loop_compare_model"})");
    std::printf("default bias on the flat bench: relative difference %.4f, scale %.4f, median column "
                "correlation %.4f, least %.4f\n",
                compare.value("relative_difference").toDouble(), compare.value("scale").toDouble(),
                compare.value("median_correlation").toDouble(), compare.value("min_correlation").toDouble());
    EXPECT_LT(compare.value("relative_difference").toDouble(), 0.35);
    EXPECT_NEAR(compare.value("scale").toDouble(), 1.0, 0.1);
    EXPECT_GT(compare.value("median_correlation").toDouble(), 0.95);
}

TEST(ClosedLoop, TurbulenceIsCorrectedByAMeasuredFactor) {
    CalibratedBench rig;
    LoopBench& bench = rig.bench;
    // The same aberration with a moving Kolmogorov screen on top (r0 at 633 nm, wind along x).
    bench.WriteCamera("", ZernikeLines(rig.terms) + "R0Mm=10\nWindMs=0.2\n");
    bench.Ok(R"({"cmd":"loop_open_camera"})");
    const auto meanResidual = [&](int iterations) {
        bench.Ok(R"({"cmd":"loop_close","gain":0.5,"leak":0})");
        EXPECT_TRUE(bench.PumpUntil([&] { return bench.State().value("iteration").toInt() >= iterations; }));
        bench.Ok(R"({"cmd":"loop_open"})");
        bench.WaitOpen();
        const std::vector<LoopPoint> history = bench.System->Loop->Status().History;
        double sum = 0.0;
        int n = 0;
        for (std::size_t i = 20; i < history.size() && i < static_cast<std::size_t>(iterations); ++i, ++n)
            sum += history[i].ResidualRmsUm;
        return n > 0 ? sum / n : NAN;
    };
    const double closed = meanResidual(60);
    // Open: the calibration's zero gain is not allowed, so the open loop is read with the mirror
    // held where the closed loop left it (a gain of the least value the integrator takes).
    bench.Ok(R"({"cmd":"loop_close","gain":0.000001,"leak":0})");
    ASSERT_TRUE(bench.PumpUntil([&] { return bench.State().value("iteration").toInt() >= 60; }));
    bench.Ok(R"({"cmd":"loop_open"})");
    bench.WaitOpen();
    const std::vector<LoopPoint> held = bench.System->Loop->Status().History;
    double sum = 0.0;
    int n = 0;
    for (std::size_t i = 20; i < held.size() && i < 60; ++i, ++n)
        sum += held[i].ResidualRmsUm;
    const double open = sum / n;
    std::printf("turbulence r0 10 mm, wind 0.2 m/s: mean residual closed %.4f um, open %.4f um, ratio %.3f\n",
                closed, open, closed / open);
    EXPECT_LT(closed, open);
}

TEST(ClosedLoop, ACalibrationOfAnotherMapOrMirrorIsRefused) {
    CalibratedBench rig;
    LoopBench& bench = rig.bench;
    bench.Ok(R"({"cmd":"loop_save_calibration","file":"bench.cal"})");
    bench.Ok(R"({"cmd":"loop_load_calibration","file":"bench.cal"})");
    // Other groups: the same mirror with its actuators in rings is another set-up.
    bench.Ok(R"({"cmd":"group_preset","preset":"rings"})");
    const QJsonObject refused = bench.Send(R"({"cmd":"loop_load_calibration","file":"bench.cal"})");
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_NE(refused.value("error").toString().indexOf("was calibrated for"), -1)
        << refused.value("error").toString().toStdString();
    bench.Ok(R"({"cmd":"group_preset","preset":"one_to_one"})");
    bench.Ok(R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})");
    bench.Ok(R"({"cmd":"group_preset","preset":"one_to_one"})");
    const QJsonObject other = bench.Send(R"({"cmd":"loop_load_calibration","file":"bench.cal"})");
    EXPECT_FALSE(other.value("ok").toBool());
    EXPECT_NE(other.value("error").toString().indexOf("MMDM_37ch_15mm.ini"), -1)
        << other.value("error").toString().toStdString();
    EXPECT_EQ(
        bench.Send(R"({"cmd":"loop_load_calibration","file":"../bench.cal"})").value("error").toString(),
        "\"file\" must be a file name, not a path: \"../bench.cal\"");
    EXPECT_EQ(bench.Send(R"({"cmd":"loop_load_calibration","file":"bench.txt"})").value("error").toString(),
              "\"file\" must name a .cal file, not \"bench.txt\"");
}

TEST(ClosedLoop, ACameraThatStopsAnsweringOpensTheLoopAndTheMirrorKeepsItsVoltages) {
    CalibratedBench rig;
    LoopBench& bench = rig.bench;
    // The device leaves the bus after a few hundred status queries: some iterations in.
    bench.WriteCamera("DetachAfterStatus=400\n", ZernikeLines(rig.terms));
    bench.Ok(R"({"cmd":"loop_open_camera"})");
    bench.Ok(R"({"cmd":"loop_close","gain":0.5,"leak":0})");
    const QJsonObject state = bench.WaitOpen();
    EXPECT_GT(state.value("iteration").toInt(), 0);
    EXPECT_FALSE(state.value("camera_open").toBool());
    const std::string reason = state.value("reason").toString().toStdString();
    std::printf("the loop opened: %s\n", reason.c_str());
    EXPECT_NE(reason.find("failed"), std::string::npos) << reason;
    // The voltages the loop set last stay on the mirror (not zeroed).
    const std::vector<double> flat = bench.System->Loop->FlatVolts();
    ASSERT_EQ(flat.size(), 37u);
    std::vector<int> volts = bench.System->Groups.ActuatorVoltages();
    volts.resize(37);
    for (std::size_t i = 0; i < 37; ++i)
        EXPECT_EQ(volts[i], static_cast<int>(std::lround(flat[i]))) << i;
    EXPECT_GT(*std::max_element(volts.begin(), volts.end()), 0);
    // Closing again needs the camera first.
    EXPECT_EQ(bench.Send(R"({"cmd":"loop_close"})").value("error").toString(),
              "the camera is not open: open it first");
}

TEST(ClosedLoop, ALimitLoweredWhileTheLoopRunsHoldsEveryCodeOnTheWire) {
    CalibratedBench rig;
    LoopBench& bench = rig.bench;
    constexpr int Lowered = 40;
    // The code of the lowered limit on this driver, read at the wire.
    bench.Ok(R"({"cmd":"set_all","volts":40})");
    const std::vector<int> atLimit = bench.Codes();
    const int highest = *std::max_element(atLimit.begin(), atLimit.begin() + 37);
    bench.Ok(R"({"cmd":"zero"})");
    bench.Ok(R"({"cmd":"loop_close","gain":0.5,"leak":0})");
    ASSERT_TRUE(bench.PumpUntil([&] { return bench.State().value("iteration").toInt() >= 5; }));
    bench.Ok(std::string(R"({"cmd":"set_limit","volts":)") + std::to_string(Lowered) + "}");
    int above = 0;
    long checks = 0;
    const int from = bench.State().value("iteration").toInt();
    ASSERT_TRUE(bench.PumpUntil([&] {
        const std::vector<int> codes = bench.Codes();
        for (std::size_t i = 0; i < 37 && i < codes.size(); ++i)
            above += codes[i] > highest ? 1 : 0;
        ++checks;
        return bench.State().value("iteration").toInt() >= from + 20;
    }));
    bench.Ok(R"({"cmd":"loop_open"})");
    bench.WaitOpen();
    EXPECT_EQ(above, 0) << "in " << checks << " reads of the channel table";
    EXPECT_GT(checks, 20);
    const std::vector<int> volts = bench.System->Groups.ActuatorVoltages();
    EXPECT_LE(*std::max_element(volts.begin(), volts.begin() + 37), Lowered);
    (void)Limit;
}

TEST(ClosedLoop, LoopRequestsRefuseBadInputWithExactTexts) {
    LoopBench bench;
    const struct {
        const char* Line;
        const char* Error;
    } cases[] = {
        {R"({"cmd":"loop_calibrate","bias":"x"})", "\"bias\" must be a number of volts"},
        {R"({"cmd":"loop_calibrate","bias":-3})", "\"bias\" must be a number of volts above 0"},
        {R"({"cmd":"loop_calibrate","basis":"modes"})",
         "unknown poke basis \"modes\" (one of actuators, zernike)"},
        {R"({"cmd":"loop_calibrate","basis":1})", "\"basis\" must be a string"},
        {R"({"cmd":"loop_close","gain":2})", "\"gain\" must be a number above 0 and at most 1"},
        {R"({"cmd":"loop_set","leak":1})", "\"leak\" must be a number from 0 to below 1"},
        {R"({"cmd":"loop_set","modes_kept":1.5})", "\"modes_kept\" must be a whole number, not 1.5"},
        {R"({"cmd":"loop_open_camera","sensor":"pyramid"})",
         "unknown sensor \"pyramid\" (one of shack-hartmann, focal-spot)"},
        {R"({"cmd":"loop_optimise","modes":[1]})", "\"modes\" must be a list of Zernike indices 2..36"},
        {R"({"cmd":"loop_optimise","images_per_mode":2})",
         "\"images_per_mode\" must be a whole number from 3 to 101"},
        {R"({"cmd":"loop_reference"})", "the camera is not open: open it first"},
        {R"({"cmd":"loop_close"})", "the camera is not open: open it first"},
        {R"({"cmd":"loop_compare_model"})", "there is no calibration to compare: calibrate first"},
        {R"({"cmd":"loop_save_flat","file":"Flat.pat"})",
         "there is no flat yet: close the loop (or optimise) first"},
        {R"({"cmd":"loop_save_calibration","file":"x.cal"})",
         "there is no calibration to save: calibrate first"},
        {R"({"cmd":"loop_state","gain":1})", "unknown member \"gain\" in a \"loop_state\" request"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bench.Send(c.Line).value("error").toString().toStdString(), c.Error) << c.Line;
    const QJsonObject state = bench.Ok(R"({"cmd":"loop_state"})");
    EXPECT_EQ(state.value("phase").toString(), "open");
    EXPECT_FALSE(state.value("camera_open").toBool());
    EXPECT_EQ(state.value("actuators").toInt(), 37);
}

TEST(ClosedLoop, SensorlessOptimisationSharpensTheFocalSpot) {
    LoopBench bench("psf");
    bench.Ok(R"({"cmd":"group_preset","preset":"one_to_one"})");
    bench.Ok(R"({"cmd":"set_all","volts":60})");
    bench.WaitPublished();
    const LoopModelSource model = bench.Model();
    // The best shape is the start plus a mix of the very modes optimised (0.5 um RMS in all):
    // the bench's aberration is minus the fit of that shape's wavefront.
    const std::vector<int> nolls{4, 5, 6, 7, 8};
    const std::vector<double> amplitudes{0.3, -0.25, 0.2, 0.15, -0.2};
    std::vector<std::vector<int>> members;
    for (int a = 0; a < 37; ++a)
        members.push_back({a});
    const std::vector<std::vector<double>> modes = ZernikeModes(model, members, nolls);
    const auto aberration = [&](double scale) {
        std::vector<double> best(37, 3600.0);
        for (std::size_t k = 0; k < modes.size(); ++k)
            for (std::size_t a = 0; a < 37; ++a)
                best[a] += scale * amplitudes[k] * modes[k][a];
        for (double u : best)
            EXPECT_TRUE(u > 0.0 && u < Limit * Limit) << u;
        std::vector<double> terms = FitBenchZernike(ModelWavefront(model, best), 36);
        terms[1] = 0.0;
        for (double& t : terms)
            t = -t;
        return terms;
    };
    // The modes are the mirror's reach of each term, not the pure term: scaled to 0.5 um RMS here.
    const double first = Truth(bench.Published(), aberration(1.0), WavelengthNm).RmsUm;
    const std::vector<double> terms = aberration(0.5 / first);
    bench.WriteCamera("", ZernikeLines(terms));
    const TruthFigures start = Truth(bench.Published(), terms, WavelengthNm);
    bench.Ok(R"({"cmd":"loop_open_camera","sensor":"focal-spot"})");
    int passes = 0;
    TruthFigures end = start;
    while (passes < 3 && end.Strehl < 0.7) {
        bench.Ok(R"({"cmd":"loop_optimise","modes":[4,5,6,7,8],"images_per_mode":7,"amplitude_um":0.5})");
        const QJsonObject done = bench.WaitOpen();
        std::printf("sensorless pass %d: %s\n", ++passes,
                    done.value("reason").toString().toStdString().c_str());
        bench.WaitPublished();
        end = Truth(bench.Published(), terms, WavelengthNm);
    }
    std::printf("sensorless: truth %.4f -> %.4f um, Strehl %.4f -> %.4f in %d passes of 5 modes x 7 images\n",
                start.RmsUm, end.RmsUm, start.Strehl, end.Strehl, passes);
    EXPECT_LT(start.Strehl, 0.1);
    EXPECT_GE(end.Strehl, 0.7);
}

TEST(ClosedLoop, AnotherSourceOrAnotherMirrorOpensTheLoopWithTheReason) {
    CalibratedBench rig;
    LoopBench& bench = rig.bench;
    const struct {
        const char* Line;
        const char* Reason;
    } cases[] = {
        {R"({"cmd":"set_run_mode","mode":"waveform","state":"running"})", "a waveform started"},
        {R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})",
         "the mirror, driver, map or control groups changed"},
    };
    for (const auto& c : cases) {
        bench.Ok(R"({"cmd":"loop_close","gain":0.5,"leak":0})");
        ASSERT_TRUE(bench.PumpUntil([&] { return bench.State().value("iteration").toInt() >= 3; }));
        bench.Ok(c.Line);
        const QJsonObject state = bench.WaitOpen();
        EXPECT_EQ(state.value("reason").toString().toStdString(), c.Reason) << c.Line;
        bench.Ok(R"({"cmd":"set_run_mode","mode":"manual"})");
    }
    // The calibration belongs to the 37-channel mirror: closing on the 19-channel one is refused.
    bench.Ok(R"({"cmd":"group_preset","preset":"one_to_one"})");
    const QJsonObject refused = bench.Send(R"({"cmd":"loop_close"})");
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_EQ(refused.value("error").toString().toStdString(),
              "There is no calibration: calibrate or load one before closing the loop");
}
