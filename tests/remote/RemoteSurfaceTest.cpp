// RemoteSurfaceRequests: the surface and inverse as scripts see them, with the stored optics.
#include "remote/RemoteDispatcher.h"

#include "RemoteRig.h"
#include "app/SurfaceOpticsFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class SurfaceScripts : public ::testing::Test {
protected:
    static std::filesystem::path MakeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zolt-surface-XXXXXX").string();
        return mkdtemp(pattern.data());
    }
    void SetUp() override { Rig.Load("MMDM_37ch_15mm.ini", "Parallel_DI_40ch_8bit.ini"); }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::string VoltsList(int volts) const {
        std::string list = "[";
        for (int i = 0; i < Rig.System.Plot.ShapeCount(); ++i)
            list += (i ? "," : "") + std::to_string(volts);
        return list + "]";
    }
    static double Term(const QJsonObject& reply, int k) {
        return reply.value("terms_um").toArray()[k].toDouble();
    }

    std::filesystem::path Folder = MakeFolder();
    RemoteRig Rig{Folder};
};

TEST_F(SurfaceScripts, TheSurfaceOfTheCurrentOrGivenVoltagesWithItsFiguresAndGrid) {
    const QJsonObject flat = Rig.Ok(R"({"cmd":"surface"})");
    EXPECT_EQ(flat.value("quantity").toString(), "surface");
    EXPECT_EQ(flat.value("terms_um").toArray().size(), 12);
    EXPECT_DOUBLE_EQ(flat.value("pv_um").toDouble(), 0.0);
    EXPECT_TRUE(flat.value("pupil").toObject().value("whole_aperture").toBool());
    EXPECT_FALSE(flat.contains("grid"));

    Rig.Ok(R"({"cmd":"set_all","volts":120})");
    const QJsonObject current = Rig.Ok(R"({"cmd":"surface"})");
    const QJsonObject given = Rig.Ok(R"({"cmd":"surface","volts":)" + VoltsList(120) + R"(,"grid":true})");
    EXPECT_GT(current.value("pv_um").toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(given.value("pv_um").toDouble(), current.value("pv_um").toDouble());
    // Every actuator pulling: a defocus towards the electrodes, the peak at the centre.
    EXPECT_LT(Term(current, 2), 0.0);
    EXPECT_NEAR(current.value("peak_um").toDouble(), current.value("pv_um").toDouble(), 0.02)
        << current.value("peak_um").toDouble();
    const QJsonObject grid = given.value("grid").toObject();
    const int size = grid.value("size").toInt();
    ASSERT_GT(size, 0);
    EXPECT_EQ(grid.value("um").toArray().size(), size);
    EXPECT_TRUE(grid.value("um").toArray()[0].toArray()[0].isNull()); // a corner: outside the aperture
    EXPECT_TRUE(grid.value("um").toArray()[size / 2].toArray()[size / 2].isDouble());

    const QJsonObject wave = Rig.Ok(R"({"cmd":"surface","quantity":"wavefront"})");
    EXPECT_EQ(wave.value("quantity").toString(), "wavefront");
    EXPECT_NEAR(wave.value("pv_um").toDouble(), 2.0 * current.value("pv_um").toDouble(), 1e-5);
    // The peak is the surface's deflection whatever is shown.
    EXPECT_NEAR(wave.value("peak_um").toDouble(), current.value("peak_um").toDouble(), 1e-6);
}

TEST_F(SurfaceScripts, ThePupilAndAngleStoredForTheMirrorAreInForce) {
    Rig.Ok(R"({"cmd":"set_all","volts":150})");
    const QJsonObject whole = Rig.Ok(R"({"cmd":"surface"})");
    SurfaceOpticsChoice choice;
    choice.PupilDiameterMm = 9.0;
    choice.Wavefront = true;
    choice.IncidenceDegrees = 60.0;
    ASSERT_FALSE(
        SaveSurfaceOptics(Folder / SurfaceOpticsFileName, Rig.System.CurrentMirror.DeviceName, choice));
    const QJsonObject pupil = Rig.Ok(R"({"cmd":"surface"})");
    EXPECT_EQ(pupil.value("quantity").toString(), "wavefront");
    EXPECT_DOUBLE_EQ(pupil.value("incidence_deg").toDouble(), 60.0);
    EXPECT_DOUBLE_EQ(pupil.value("pupil").toObject().value("diameter_mm").toDouble(), 9.0);
    EXPECT_FALSE(pupil.value("pupil").toObject().value("whole_aperture").toBool());
    // 2 cos 60 = 1: the wavefront equals the surface, but over the inner pupil the edge is cut away.
    EXPECT_LT(pupil.value("pv_um").toDouble(), 0.9 * whole.value("pv_um").toDouble());
    // The request may still ask for the surface.
    EXPECT_EQ(Rig.Ok(R"({"cmd":"surface","quantity":"surface"})").value("quantity").toString(), "surface");

    choice.PupilDiameterMm = 40.0; // larger than the 15 mm aperture
    ASSERT_FALSE(
        SaveSurfaceOptics(Folder / SurfaceOpticsFileName, Rig.System.CurrentMirror.DeviceName, choice));
    const QJsonObject refused = Rig.Ok(R"({"cmd":"surface"})").value("pupil").toObject();
    EXPECT_TRUE(refused.value("whole_aperture").toBool());
    EXPECT_EQ(refused.value("problem").toString(),
              "The pupil diameter must be more than 0 and at most the aperture's.");
}

TEST_F(SurfaceScripts, FindVoltagesProposesAndAppliesOnlyWhenAsked) {
    const std::vector<int> before = Rig.Codes();
    const QJsonObject pull = Rig.Ok(R"({"cmd":"find_voltages","terms":{"2":-0.5}})");
    EXPECT_FALSE(pull.value("applied").toBool());
    EXPECT_EQ(Rig.Codes(), before);
    EXPECT_EQ(pull.value("volts").toArray().size(), Rig.System.Plot.ShapeCount());
    EXPECT_FALSE(pull.value("needs_push").toBool());
    EXPECT_LT(pull.value("residual_rms_um").toDouble(), 0.5 * pull.value("requested_rms_um").toDouble());
    EXPECT_NEAR(pull.value("predicted").toObject().value("terms_um").toArray()[2].toDouble(), -0.5, 0.2);

    const QJsonObject applied = Rig.Ok(R"({"cmd":"find_voltages","terms":[0,0,-0.5],"apply":true})");
    EXPECT_TRUE(applied.value("applied").toBool());
    const QJsonObject now = Rig.Ok(R"({"cmd":"surface"})");
    EXPECT_EQ(now.value("volts").toArray(), applied.value("volts").toArray());
}

TEST_F(SurfaceScripts, AShapeThatNeedsAPushSaysSoAndStartsFromTheBiasWhenAsked) {
    const QJsonObject push = Rig.Ok(R"({"cmd":"find_voltages","terms":{"2":0.5}})");
    ASSERT_TRUE(push.value("needs_push").toBool());
    EXPECT_TRUE(push.contains("hint"));
    const QJsonArray bias = push.value("bias_volts").toArray();
    ASSERT_EQ(bias.size(), Rig.System.Plot.ShapeCount());
    EXPECT_GT(bias[0].toInt(), 0);
    EXPECT_EQ(bias[0].toInt(), bias[bias.size() - 1].toInt());
    const QJsonObject fromBias = Rig.Ok(R"({"cmd":"find_voltages","terms":{"2":0.5},"bias":true})");
    EXPECT_TRUE(fromBias.value("from_bias").toBool());
    EXPECT_LT(fromBias.value("residual_rms_um").toDouble(), 0.5 * push.value("residual_rms_um").toDouble());
    // The terms are added to the bias's own surface (which pulls the sheet in).
    std::string biasList = "[";
    for (qsizetype i = 0; i < bias.size(); ++i)
        biasList += (i ? "," : "") + std::to_string(bias[i].toInt());
    const QJsonObject biased = Rig.Ok(R"({"cmd":"surface","volts":)" + biasList + "]}");
    EXPECT_NEAR(Term(fromBias.value("predicted").toObject(), 2) - Term(biased, 2), 0.5, 0.15);
}

TEST_F(SurfaceScripts, BadSurfaceRequestsSayWhyAndChangeNothing) {
    const std::vector<int> before = Rig.Codes();
    const struct {
        std::string Line;
        const char* Error;
    } cases[] = {
        {R"({"cmd":"surface","volts":[1,2]})", "expected 37 voltages, one per actuator, got 2"},
        {R"({"cmd":"surface","volts":)" + VoltsList(999) + "}",
         "voltage 999 for actuator 0 is outside 0..200 V (the voltage limit)"},
        {R"({"cmd":"surface","volts":{"1":3}})", "\"volts\" must be a list of voltages, one per actuator"},
        {R"({"cmd":"surface","quantity":"phase"})", "unknown quantity \"phase\" (one of surface, wavefront)"},
        {R"({"cmd":"surface","grid":1})", "\"grid\" must be true or false"},
        {R"({"cmd":"find_voltages"})", "the request needs \"terms\""},
        {R"({"cmd":"find_voltages","terms":[1,2,3,4,5,6,7,8,9,10,11,12,13]})",
         "too many values in \"terms\" (at most 12)"},
        {R"({"cmd":"find_voltages","terms":{"12":1}})",
         "\"terms\" keys must be term numbers 0..11, not \"12\""},
        {R"({"cmd":"find_voltages","terms":{"2":1,"02":1}})", "term 2 is given twice"},
        {R"({"cmd":"find_voltages","terms":[0,"a"]})", "term 1 must be a number of micrometres"},
        {R"({"cmd":"find_voltages","terms":[5000]})", "term 0 is outside -1000..1000 um"},
        {R"({"cmd":"find_voltages","terms":[1],"apply":"yes"})", "\"apply\" must be true or false"},
        {R"({"cmd":"find_voltages","terms":[1],"base":[]})",
         "unknown member \"base\" in a \"find_voltages\" request"},
    };
    for (const auto& c : cases) {
        const QJsonObject reply = Rig.Send(c.Line);
        EXPECT_FALSE(reply.value("ok").toBool()) << c.Line;
        EXPECT_EQ(reply.value("error").toString().toStdString(), c.Error) << c.Line;
    }
    EXPECT_EQ(Rig.Codes(), before);
}

TEST(SurfaceScriptsWithoutMirror, AreRefused) {
    RemoteRig rig;
    for (const char* line : {R"({"cmd":"surface"})", R"({"cmd":"find_voltages","terms":[1]})"})
        EXPECT_EQ(rig.Send(line).value("error").toString(), RemoteDispatcher::NoMirrorText) << line;
}

} // namespace
