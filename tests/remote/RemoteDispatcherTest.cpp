// RemoteDispatcher: script requests give the driver codes clicks give, and bad requests change nothing.
#include "remote/RemoteDispatcher.h"

#include "RemoteRig.h"
#include "output/UsbTransport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Setup {
    const char* Mirror;
    const char* Driver;
    int Extras; // extra channels the demo map names
};

// Every driver kind of the demo, with maps that skip channels and maps with extra channels.
const Setup Setups[] = {
    {"MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini", 1},
    {"MMDM_37ch_15mm.ini", "Parallel_DI_40ch_8bit.ini", 3},
    {"Rect_32ch_10mm.ini", "Parallel_AX_64ch_12bit.ini", 0},
    {"MMDM_61ch_30mm.ini", "USB_AX_80ch_12bit.ini", 2},
};

class ClickEquivalence : public ::testing::TestWithParam<Setup> {
protected:
    // The window's way: double clicks on the setup pages, the limit box, clicks on the display.
    void LoadByWindow(RemoteRig& rig) {
        rig.System.Mirrors.LoadMirrorFile(GetParam().Mirror);
        rig.System.Drivers.OnDriverDblClick(std::string(GetParam().Driver));
    }
    void Click(RemoteRig& rig, int element, int volts) {
        if (volts == 0)
            return;
        rig.System.Display.SetVoltageStep(volts);
        rig.System.Display.ClickDisplayElement(element, ClickLeft);
    }

    RemoteRig Window;
    RemoteRig Script;
};

TEST_P(ClickEquivalence, EveryVoltageGivesTheCodesOfAClickThroughMapLimitAndExtraChannels) {
    LoadByWindow(Window);
    Script.Load(GetParam().Mirror, GetParam().Driver);
    const int shapes = Window.System.Plot.ShapeCount();
    const int extras = Window.System.Plot.ExtraCount();
    ASSERT_EQ(extras, GetParam().Extras);
    // Above the driver's maximum: the top voltages are cut to its full-scale code.
    const int limit = Window.System.DriverInfo.MaxVoltage + 20;
    Window.System.Mirrors.SetLimitVoltage(limit);
    Script.Ok(R"({"cmd":"set_limit","volts":)" + std::to_string(limit) + "}");

    std::string list;
    for (int e = 0; e < shapes + extras; ++e) {
        const int volts = e == 0 ? limit : (e * 53 + 7) % (limit + 1);
        Click(Window, e, volts);
        list += (e > 0 ? "," : "") + std::to_string(volts);
    }
    Script.Ok(R"({"cmd":"set_voltages","volts":[)" + list + "]}");

    const std::vector<int> codes = Script.Codes();
    ASSERT_EQ(static_cast<int>(codes.size()), Window.System.DriverInfo.ChannelCount);
    EXPECT_EQ(codes, Window.Codes());
    EXPECT_EQ(Script.Dispatcher.State().value("voltages"), Window.Dispatcher.State().value("voltages"));
    EXPECT_EQ(Script.Dispatcher.State().value("extra_voltages"),
              Window.Dispatcher.State().value("extra_voltages"));
    // Element 0 asked for more than the driver's maximum and got the driver's full-scale code.
    const ZOLTdriverInfo& driver = Window.System.DriverInfo;
    const int fullScale = static_cast<int>(driver.MaxVoltage * static_cast<double>(driver.CodesPerVolt));
    EXPECT_EQ(*std::max_element(codes.begin(), codes.end()), fullScale);
}

TEST_P(ClickEquivalence, SomeVoltagesByIndexGiveTheCodesOfClicksOnThoseElements) {
    LoadByWindow(Window);
    Script.Load(GetParam().Mirror, GetParam().Driver);
    const int last = Window.System.Plot.ShapeCount() + Window.System.Plot.ExtraCount() - 1;
    Click(Window, 3, 120);
    Click(Window, 7, 80);
    Click(Window, last, 55);
    Script.Ok(R"({"cmd":"set_voltages","volts":{"3":120,"7":80,")" + std::to_string(last) + R"(":55}})");
    EXPECT_EQ(Script.Codes(), Window.Codes());
}

INSTANTIATE_TEST_SUITE_P(DemoSetups, ClickEquivalence, ::testing::ValuesIn(Setups), [](const auto& info) {
    const std::string driver = info.param.Driver;
    return driver.substr(0, driver.find('.'));
});

class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        Rig.Load("MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini");
        Rig.Ok(R"({"cmd":"set_voltages","volts":{"2":30,"5":150,"19":12}})");
    }
    std::uint64_t UsbPackets() {
        return Rig.System.UsbSimulator->Accepted(Rig.System.UsbSimulator->OpenDevice());
    }

    RemoteRig Rig;
};

TEST_F(Dispatcher, GroupsHoldForScriptsAsForClicks) {
    RemoteRig window;
    window.System.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    window.System.Drivers.OnDriverDblClick(std::string("USB_DI_20ch_8bit.ini"));
    window.System.Display.SetVoltageStep(12);
    window.System.Display.ClickDisplayElement(19, ClickLeft);
    // "Clear Groups": every actuator unassigned, so one click sets them all.
    window.System.Groups.ClearGroups();
    Rig.Ok(R"({"cmd":"group_preset","preset":"clear"})");
    window.System.Display.SetVoltageStep(50);
    window.System.Display.ClickDisplayElement(3, ClickLeft);
    Rig.Ok(R"({"cmd":"set_voltages","volts":{"3":50}})");
    EXPECT_EQ(Rig.Codes(), window.Codes());
    for (const QJsonValue& v : Rig.Dispatcher.State().value("voltages").toArray())
        EXPECT_EQ(v.toInt(), 50);
    // The extra channel keeps its voltage: it is a group of its own.
    EXPECT_EQ(Rig.Dispatcher.State().value("extra_voltages").toArray().at(0).toInt(), 12);

    const QJsonObject conflict = Rig.Send(R"({"cmd":"set_voltages","volts":{"3":50,"4":60}})");
    EXPECT_EQ(conflict.value("error").toString(),
              "actuators 3 and 4 are both in control group 0 but were given 50 V and 60 V");
}

TEST_F(Dispatcher, GroupVoltagesReachEveryMemberAndTheExtraChannelGroups) {
    Rig.Ok(R"({"cmd":"group_preset","preset":"rings"})");
    // Rings on the 19-actuator hexagon: group 2 is the first ring of six.
    Rig.Ok(R"({"cmd":"set_group_voltages","groups":{"2":90,"20":40}})");
    const QJsonObject state = Rig.Dispatcher.State();
    const QJsonArray ring = state.value("groups").toArray().at(2).toArray();
    ASSERT_EQ(ring.size(), 6);
    for (const QJsonValue& member : ring)
        EXPECT_EQ(state.value("voltages").toArray().at(member.toInt()).toInt(), 90);
    // Group N + 1 + j (here 20) holds extra channel j alone.
    EXPECT_EQ(state.value("extra_voltages").toArray().at(0).toInt(), 40);
}

TEST_F(Dispatcher, ZeroAllAndSetAllAreTheButtons) {
    Rig.Ok(R"({"cmd":"set_all","volts":70})");
    QJsonObject state = Rig.Dispatcher.State();
    for (const QJsonValue& v : state.value("voltages").toArray())
        EXPECT_EQ(v.toInt(), 70);
    EXPECT_EQ(state.value("extra_voltages").toArray().at(0).toInt(), 12); // Set All leaves extras
    Rig.Ok(R"({"cmd":"zero"})");
    for (int code : Rig.Codes())
        EXPECT_EQ(code, 0);
}

TEST_F(Dispatcher, TheLimitIsTheLimitBoxs) {
    Rig.Ok(R"({"cmd":"set_limit","volts":100})");
    const QJsonObject state = Rig.Dispatcher.State();
    EXPECT_EQ(state.value("limit").toInt(), 100);
    EXPECT_EQ(state.value("output_limit").toInt(), 100);
    // The stored 150 V stays; the output cuts it to the new limit when it is written next.
    EXPECT_EQ(state.value("voltages").toArray().at(5).toInt(), 150);
    Rig.Ok(R"({"cmd":"set_voltages","volts":{"1":100}})");
    EXPECT_EQ(Rig.Codes()[5], Rig.Codes()[1]);
}

// Each bad request gets its error and leaves the state, the driver and the operator alone.
TEST_F(Dispatcher, BadRequestsAreAnsweredWithTheirErrorAndChangeNothing) {
    const std::string tooMany = [] {
        std::string list = "[";
        for (int i = 0; i < 21; ++i)
            list += (i > 0 ? ",1" : "1");
        return list + "]";
    }();
    const struct {
        std::string Line;
        std::string Error;
    } cases[] = {
        {"not json", "request is not JSON"},
        {R"({"cmd":"zero")", "request is not JSON"},
        {R"([1,2])", "request must be a JSON object"},
        {R"({"volts":[1]})", "the request needs \"cmd\""},
        {R"({"cmd":5})", "\"cmd\" must be a string"},
        {R"({"cmd":"explode"})", "unknown command \"explode\""},
        {R"({"cmd":"zero","volts":1})", "unknown member \"volts\" in a \"zero\" request"},
        {R"({"cmd":"state","id":[1]})", "\"id\" must be a number or a string"},
        {R"({"cmd":"set_voltages"})", "the request needs \"volts\""},
        {R"({"cmd":"set_voltages","volts":"120"})", "\"volts\" must be a list of voltages"},
        {R"({"cmd":"set_voltages","volts":["a"]})", "the voltage for index 0 must be a number"},
        {R"({"cmd":"set_voltages","volts":{"x":1}})", "\"volts\" keys must be index numbers, not \"x\""},
        {R"({"cmd":"set_voltages","volts":{"-1":1}})", "\"volts\" keys must be index numbers"},
        {R"({"cmd":"set_voltages","volts":{"3":1,"03":2}})", "index 3 is given twice"},
        {R"({"cmd":"set_voltages","volts":{"3":12.5}})", "must be a whole number of volts, not 12.5"},
        {R"({"cmd":"set_voltages","volts":{"3":true}})", "the voltage for index 3 must be a number"},
        {R"({"cmd":"set_voltages","volts":{"3":NaN}})", "request is not JSON"},
        {R"({"cmd":"set_voltages","volts":{"3":Infinity}})", "request is not JSON"},
        {R"({"cmd":"set_voltages","volts":{"3":1e300}})", "the voltage for index 3 is out of range"},
        {R"({"cmd":"set_voltages","volts":)" + tooMany + "}",
         "expected 19 voltages (20 with the extra channels), got 21"},
        {R"({"cmd":"set_voltages","volts":[1,2,3]})",
         "expected 19 voltages (20 with the extra channels), got 3"},
        {R"({"cmd":"set_voltages","volts":{"3":221}})",
         "voltage 221 for actuator 3 is outside 0..220 V (the voltage limit)"},
        {R"({"cmd":"set_voltages","volts":{"3":-1}})", "voltage -1 for actuator 3 is outside 0..220 V"},
        {R"({"cmd":"set_voltages","volts":{"19":500}})",
         "voltage 500 for extra channel 19 is outside 0..220 V"},
        {R"({"cmd":"set_voltages","volts":{"1":10,"20":1}})",
         "index 20 does not exist (actuators are 0..18, extra channels 19..19)"},
        {R"({"cmd":"set_group_voltages","groups":{"21":1}})", "control group 21 does not exist (0..20)"},
        {R"({"cmd":"set_group_voltages","groups":{"1":300}})",
         "voltage 300 for control group 1 is outside 0..220 V"},
        {R"({"cmd":"set_all","volts":221})", "voltage 221 is outside 0..220 V"},
        {R"({"cmd":"set_limit","volts":0})", "voltage limit 0 is outside 1..1000 V"},
        {R"({"cmd":"set_limit","volts":1001})", "voltage limit 1001 is outside 1..1000 V"},
        {R"({"cmd":"set_limit","volts":"100"})", "\"volts\" must be a number"},
        {R"({"cmd":"load_mirror","file":"../run/ZOLT.ini"})",
         "no mirror description \"../run/ZOLT.ini\" in the device folder"},
        {R"({"cmd":"load_mirror","file":"USB_DI_20ch_8bit.ini"})", "no mirror description"},
        {R"({"cmd":"load_driver","file":"MMDM_19ch_15mm.ini"})",
         "no driver description \"MMDM_19ch_15mm.ini\""},
        {R"({"cmd":"load_driver","file":""})", "\"file\" must not be empty"},
        {R"({"cmd":"set_run_mode","mode":"flying"})", "unknown run mode \"flying\""},
        {R"({"cmd":"set_run_mode","mode":"manual","state":"running"})",
         "the manual mode has no running state"},
        {R"({"cmd":"group_preset","preset":"spiral"})", "unknown group preset \"spiral\""},
        {R"({"cmd":"load_pattern","file":"a.pat"})", "patterns are not built yet"},
        {R"({"cmd":"cycle_patterns"})", "patterns are not built yet"},
        {R"({"cmd":"set_zernike","coefficients":[1]})", "Zernike control is not built yet"},
        {std::string("{\"cmd\":\"zero\",\"pad\":\"") + std::string(70000, 'x') + "\"}",
         "request longer than 65536 bytes"},
    };
    const QJsonObject before = Rig.Dispatcher.State();
    const std::uint64_t packets = UsbPackets();
    for (const auto& c : cases) {
        const QJsonObject reply = Rig.Send(c.Line);
        EXPECT_FALSE(reply.value("ok").toBool(true)) << c.Line.substr(0, 80);
        EXPECT_NE(reply.value("error").toString().toStdString().find(c.Error), std::string::npos)
            << c.Line.substr(0, 80) << " -> " << reply.value("error").toString().toStdString();
        EXPECT_EQ(Rig.Dispatcher.State(), before) << c.Line.substr(0, 80);
    }
    EXPECT_EQ(UsbPackets(), packets);
    EXPECT_TRUE(Rig.Notice.Entries.empty());
}

TEST_F(Dispatcher, EveryReplyCarriesTheRequestsIdAndBlankLinesGetNone) {
    EXPECT_EQ(Rig.Ok(R"({"cmd":"zero","id":7})").value("id").toInt(), 7);
    EXPECT_EQ(Rig.Send(R"({"cmd":"explode","id":"a1"})").value("id").toString(), "a1");
    EXPECT_TRUE(Rig.Dispatcher.HandleLine(" \r").isEmpty());
}

TEST_F(Dispatcher, WithoutAMirrorVoltagesAreRefused) {
    RemoteRig fresh;
    for (const char* line : {R"({"cmd":"set_voltages","volts":{"0":1}})", R"({"cmd":"zero"})",
                             R"({"cmd":"set_all","volts":1})", R"({"cmd":"group_preset","preset":"clear"})"})
        EXPECT_EQ(fresh.Send(line).value("error").toString(), RemoteDispatcher::NoMirrorText) << line;
    const QJsonObject state = fresh.Dispatcher.State();
    EXPECT_FALSE(state.value("mirror").toObject().value("loaded").toBool());
    EXPECT_TRUE(state.value("codes").isNull()); // no driver chosen yet
}

TEST_F(Dispatcher, MessagesOfARequestGoIntoItsReplyNotToTheOperator) {
    // The USB driver is gone: the driver load asks Retry or Cancel, which a script cannot answer.
    Rig.System.UsbSimulator->Unplug(1);
    const QJsonObject reply = Rig.Ok(R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini"})");
    const QJsonArray messages = reply.value("messages").toArray();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_NE(messages.at(0).toString().toStdString().find(UsbTransport::NoUsbText), std::string::npos);
    EXPECT_TRUE(Rig.Notice.Entries.empty());
    // Outside a request the operator hears again.
    Rig.System.Drivers.OnDriverDblClick(std::string("USB_DI_20ch_8bit.ini"));
    EXPECT_FALSE(Rig.Notice.Entries.empty());
}

TEST_F(Dispatcher, RunModesSwitchAndStoppingIsAlwaysPossible) {
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"manual"})");
    EXPECT_EQ(Rig.System.Modes.RunMode, rmManual);
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"running"})");
    EXPECT_EQ(Rig.System.Output->GetRequestedMode(), OutputWaveform);
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"stopped"})");
    EXPECT_EQ(Rig.System.Output->GetRequestedMode(), OutputIdle);
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"pulse_loop","state":"running"})");
    EXPECT_EQ(Rig.System.Modes.RunState, rsRunning);
    EXPECT_TRUE(Rig.Timer.Enabled);
    EXPECT_EQ(Rig.Dispatcher.State().value("run_mode").toString(), "pulse_loop");
    Rig.System.Modes.PulseStep = nullptr;
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"pulse_loop","state":"stopped"})");
    EXPECT_EQ(Rig.System.Modes.RunState, rsStopped);
    EXPECT_FALSE(Rig.Timer.Enabled);
}

TEST_F(Dispatcher, CataloguesListWhatTheSetupPagesList) {
    const QJsonArray mirrors = Rig.Ok(R"({"cmd":"list_mirrors"})").value("mirrors").toArray();
    const QJsonArray drivers = Rig.Ok(R"({"cmd":"list_drivers"})").value("drivers").toArray();
    std::vector<MirrorListEntry> mirrorCatalog;
    Rig.System.CurrentMirror.ScanCatalog(mirrorCatalog);
    std::vector<ZOLTdriverListEntry> driverCatalog;
    Rig.System.DriverInfo.ScanCatalog(driverCatalog);
    ASSERT_EQ(static_cast<std::size_t>(mirrors.size()), mirrorCatalog.size());
    ASSERT_EQ(static_cast<std::size_t>(drivers.size()), driverCatalog.size());
    EXPECT_TRUE(mirrors.contains(
        QJsonObject{{"file", "MMDM_19ch_15mm.ini"}, {"name", "Membrane mirror, 19 ch hexagonal, 15 mm"}}));
    EXPECT_EQ(drivers.at(0).toObject().value("file").toString().toStdString(), driverCatalog[0].FileName);
    // The window's own catalogue (its list lines) is not touched.
    EXPECT_TRUE(Rig.System.MirrorCatalog.empty());
}

} // namespace
