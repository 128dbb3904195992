// RemoteDispatcher: script requests give the driver codes clicks give, and bad requests change nothing.
#include "remote/RemoteDispatcher.h"

#include "RemoteRig.h"
#include "output/UsbTransport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Holds the script interface against the window's. ClickEquivalence loads the same mirror and
// driver into two rigs, drives one by clicks and the other by JSON requests, and compares the
// resulting driver codes. Dispatcher checks single commands, errors, replies and message routing
// on one loaded rig, and PatternScripts adds a temporary start directory for pattern files,
// cycling and Zernike coefficients. Requests enter through the rig's Ok or Send, and results are
// read back from the dispatcher's State and from the codes.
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
        // Calls the handlers on System directly, so the Window rig reaches its state without any
        // request being parsed.
        rig.System.Mirrors.LoadMirrorFile(GetParam().Mirror);
        rig.System.Drivers.OnDriverDblClick(std::string(GetParam().Driver));
    }
    void Click(RemoteRig& rig, int element, int volts) {
        // A voltage of 0 needs no click: the rig is fresh, so an element left alone must already
        // match the 0 that the script sends for it.
        if (volts == 0)
            return;
        // The click itself carries no voltage, so the step has to be set first. Each element is
        // clicked once, starting from 0 V, and one step of the wanted size lands on the wanted
        // voltage.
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
    // Guards the test data: if the map no longer named these extra channels, the loop below would
    // still pass but would not cover them.
    ASSERT_EQ(extras, GetParam().Extras);
    // Above the driver's maximum: the top voltages are cut to its full-scale code.
    const int limit = Window.System.DriverInfo.MaxVoltage + 20;
    Window.System.Mirrors.SetLimitVoltage(limit);
    Script.Ok(R"({"cmd":"set_limit","volts":)" + std::to_string(limit) + "}");

    std::string list;
    for (int e = 0; e < shapes + extras; ++e) {
        // Spreads the voltages over 0..limit. With a limit of 270, elements 1 to 5 get 60, 113,
        // 166, 219 and 272 % 271 = 1, while element 0 takes the limit itself so that the cut to
        // the driver's maximum is exercised.
        const int volts = e == 0 ? limit : (e * 53 + 7) % (limit + 1);
        Click(Window, e, volts);
        list += (e > 0 ? "," : "") + std::to_string(volts);
    }
    Script.Ok(R"({"cmd":"set_voltages","volts":[)" + list + "]}");

    const std::vector<int> codes = Script.Codes();
    // Two lists that were both empty or short would compare equal too, so the length is checked
    // against the driver first.
    ASSERT_EQ(static_cast<int>(codes.size()), Window.System.DriverInfo.ChannelCount);
    EXPECT_EQ(codes, Window.Codes());
    // Equal codes can hide different voltages, since all voltages above the driver's maximum share
    // one code. The stored voltages are therefore compared as well.
    EXPECT_EQ(Script.Dispatcher.State().value("voltages"), Window.Dispatcher.State().value("voltages"));
    EXPECT_EQ(Script.Dispatcher.State().value("extra_voltages"),
              Window.Dispatcher.State().value("extra_voltages"));
    // Element 0 asked for more than the driver's maximum and got the driver's full-scale code.
    const ZOLTdriverInfo& driver = Window.System.DriverInfo;
    // The product is cut to a whole code, not rounded: at 1.5 codes per volt, 101 V would give
    // 151.
    const int fullScale = static_cast<int>(driver.MaxVoltage * static_cast<double>(driver.CodesPerVolt));
    EXPECT_EQ(*std::max_element(codes.begin(), codes.end()), fullScale);
}

TEST_P(ClickEquivalence, SomeVoltagesByIndexGiveTheCodesOfClicksOnThoseElements) {
    LoadByWindow(Window);
    Script.Load(GetParam().Mirror, GetParam().Driver);
    // Extra channels are numbered after the actuators, so this is the last extra channel, or the
    // last actuator in the setup that has no extras.
    const int last = Window.System.Plot.ShapeCount() + Window.System.Plot.ExtraCount() - 1;
    Click(Window, 3, 120);
    Click(Window, 7, 80);
    Click(Window, last, 55);
    // The object form names only some elements. The others must keep their 0 V, as the elements
    // nobody clicked do in the window.
    Script.Ok(R"({"cmd":"set_voltages","volts":{"3":120,"7":80,")" + std::to_string(last) + R"(":55}})");
    EXPECT_EQ(Script.Codes(), Window.Codes());
}

// The driver's file name up to its first dot names each case, because gtest accepts only letters,
// digits and underscores there: USB_DI_20ch_8bit.ini gives USB_DI_20ch_8bit. Names must also
// differ, so a second setup with the same driver would need another scheme.
INSTANTIATE_TEST_SUITE_P(DemoSetups, ClickEquivalence, ::testing::ValuesIn(Setups), [](const auto& info) {
    const std::string driver = info.param.Driver;
    return driver.substr(0, driver.find('.'));
});

// Starts each test with a mirror and driver loaded and three elements away from 0 V, so that an
// unwanted change or zeroing shows. Actuators are 0..18 here, which makes index 19 the one extra
// channel.
class Dispatcher : public ::testing::Test {
protected:
    void SetUp() override {
        Rig.Load("MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini");
        Rig.Ok(R"({"cmd":"set_voltages","volts":{"2":30,"5":150,"19":12}})");
    }
    std::uint64_t UsbPackets() {
        // The simulator counts the packets it accepted for a device. Comparing two readings shows
        // whether anything was sent to the driver in between.
        return Rig.System.UsbSimulator->Accepted(Rig.System.UsbSimulator->OpenDevice());
    }

    RemoteRig Rig;
};

TEST_F(Dispatcher, GroupsHoldForScriptsAsForClicks) {
    RemoteRig window;
    window.System.Mirrors.LoadMirrorFile("MMDM_19ch_15mm.ini");
    window.System.Drivers.OnDriverDblClick(std::string("USB_DI_20ch_8bit.ini"));
    // Gives the window's extra channel the 12 V that SetUp gave the script's. The 30 V and 150 V
    // on actuators 2 and 5 need no clicks, because the group voltage below overwrites them.
    window.System.Display.SetVoltageStep(12);
    window.System.Display.ClickDisplayElement(19, ClickLeft);
    // "Clear Groups": every actuator unassigned, so one click sets them all.
    window.System.Groups.ClearGroups();
    Rig.Ok(R"({"cmd":"group_preset","preset":"clear"})");
    window.System.Display.SetVoltageStep(50);
    window.System.Display.ClickDisplayElement(3, ClickLeft);
    // After the clear all 19 actuators share control group 0, so naming actuator 3 alone is enough
    // to move them all to 50 V.
    Rig.Ok(R"({"cmd":"set_voltages","volts":{"3":50}})");
    EXPECT_EQ(Rig.Codes(), window.Codes());
    for (const QJsonValue& v : Rig.Dispatcher.State().value("voltages").toArray())
        EXPECT_EQ(v.toInt(), 50);
    // The extra channel keeps its voltage: it is a group of its own.
    EXPECT_EQ(Rig.Dispatcher.State().value("extra_voltages").toArray().at(0).toInt(), 12);

    // One group can hold only one voltage, so a request that gives two of its members different
    // values is refused instead of letting one of them win.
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
    // Asserted before the loop, because an empty ring would pass it without a single check.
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
    // The codes cover the extra channel as well, so its 12 V, which set_all left in place, must be
    // gone too.
    for (int code : Rig.Codes())
        EXPECT_EQ(code, 0);
}

TEST_F(Dispatcher, StateSaysWhileTheOutputIsFailing) {
    EXPECT_FALSE(Rig.Dispatcher.State().value("output_failing").toBool());
    SimulatedUsbDriver& usb = *Rig.System.UsbSimulator;
    usb.FailTransfers(usb.OpenDevice(), -1);
    Rig.Send(R"({"cmd":"set_all","volts":40})");
    EXPECT_TRUE(Rig.Dispatcher.State().value("output_failing").toBool());
    // The first write that goes through again ends it.
    usb.FailTransfers(usb.OpenDevice(), 0);
    Rig.Ok(R"({"cmd":"set_all","volts":41})");
    EXPECT_FALSE(Rig.Dispatcher.State().value("output_failing").toBool());
}

TEST_F(Dispatcher, TheLimitIsTheLimitBoxs) {
    const std::vector<int> map = Rig.System.Mirrors.LastChannelMap();
    const std::vector<int> before = Rig.Codes();
    Rig.Ok(R"({"cmd":"set_limit","volts":100})");
    const QJsonObject state = Rig.Dispatcher.State();
    EXPECT_EQ(state.value("limit").toInt(), 100);
    EXPECT_EQ(state.value("output_limit").toInt(), 100);
    // The stored 150 V is cut and written at once, not at the next write; 30 V stays as it was.
    EXPECT_EQ(state.value("voltages").toArray().at(5).toInt(), 100);
    EXPECT_EQ(Rig.Codes()[map.at(5) - 1],
              static_cast<int>(100.0 * static_cast<double>(Rig.System.DriverInfo.CodesPerVolt)));
    EXPECT_EQ(Rig.Codes()[map.at(2) - 1], before[map.at(2) - 1]);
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
        {R"({"cmd":"set_run_mode","mode":"zernike","state":"running"})",
         "the zernike mode has no running state"},
        {R"({"cmd":"load_pattern","file":"../run/ZOLT.pat"})",
         "\"file\" must be a file name in the pattern folder, not a path"},
        {R"({"cmd":"load_pattern","file":"/etc/passwd.vlt"})", "not a path"},
        {R"({"cmd":"save_pattern","file":"..\\up.pat"})", "not a path"},
        {R"({"cmd":"load_pattern","file":"ZOLT.ini"})",
         "\"file\" must name a .pat or .vlt file, not \"ZOLT.ini\""},
        {R"({"cmd":"save_pattern","file":"shape.vlt"})", "\"file\" must name a .pat file"},
        {R"({"cmd":"load_pattern","file":7})", "\"file\" must be a string"},
        {R"({"cmd":"load_pattern"})", "the request needs \"file\""},
        {R"({"cmd":"load_pattern","file":"missing.pat"})",
         "no pattern file \"missing.pat\" in the pattern folder"},
        {R"({"cmd":"load_pattern","file":"missing.vlt"})", "no pattern file \"missing.vlt\""},
        {R"({"cmd":"apply_pattern","index":1})", RemoteDispatcher::EmptySetText},
        {R"({"cmd":"apply_pattern","index":"1"})", "\"index\" must be a number"},
        {R"({"cmd":"apply_pattern","index":1.5})", "\"index\" must be a whole number, not 1.5"},
        {R"({"cmd":"apply_pattern","number":1})", "unknown member \"number\""},
        {R"({"cmd":"cycle_patterns"})", "the request needs \"state\""},
        {R"({"cmd":"cycle_patterns","state":"run"})",
         "unknown cycling state \"run\" (one of running, paused, stopped, step)"},
        {R"({"cmd":"cycle_patterns","state":"running"})", RemoteDispatcher::EmptySetText},
        {R"({"cmd":"cycle_patterns","state":"stopped","delay_ms":0})",
         "cycling delay 0 is outside 1..100000000 ms"},
        {R"({"cmd":"cycle_patterns","state":"stopped","delay_ms":100000001})", "is outside 1..100000000 ms"},
        {R"({"cmd":"cycle_patterns","state":"stopped","delay_ms":"5"})", "\"delay_ms\" must be a number"},
        {R"({"cmd":"set_zernike"})", "the request needs \"coefficients\""},
        {R"({"cmd":"set_zernike","coefficients":"1"})",
         "\"coefficients\" must be a list of numbers or an object"},
        {R"({"cmd":"set_zernike","coefficients":[0,0,0,0,0,0,0,0,0,0,0,0,0]})",
         "too many values in \"coefficients\" (at most 12)"},
        {R"({"cmd":"set_zernike","coefficients":{"12":1}})",
         "\"coefficients\" keys must be control numbers 0..11, not \"12\""},
        {R"({"cmd":"set_zernike","coefficients":{"2":1,"02":1}})", "coefficient 2 is given twice"},
        {R"({"cmd":"set_zernike","coefficients":[0.5]})", "coefficient 0 must be a whole number, not 0.5"},
        {R"({"cmd":"set_zernike","coefficients":[null]})", "coefficient 0 must be a number"},
        {R"({"cmd":"set_zernike","coefficients":[NaN]})", "request is not JSON"},
        {R"({"cmd":"set_zernike","coefficients":[1e400]})", "request is not JSON"},
        {R"({"cmd":"set_zernike","coefficients":[1e20]})", "coefficient 0 is out of range"},
        {R"({"cmd":"set_zernike","coefficients":{"3":201}})", "coefficient 3 value 201 is outside -200..200"},
        {R"({"cmd":"set_zernike","coefficients":[-201]})", "coefficient 0 value -201 is outside -200..200"},
        {std::string("{\"cmd\":\"zero\",\"pad\":\"") + std::string(70000, 'x') + "\"}",
         "request longer than 65536 bytes"},
        {R"({"cmd":"set_waveform","shape":"saw"})",
         "unknown waveform shape \"saw\" (one of sine, triangle, square)"},
        {R"({"cmd":"set_waveform","shape":2})", "\"shape\" must be a string"},
        {R"({"cmd":"set_waveform","frequency":"5"})", "\"frequency\" must be a number of hertz"},
        {R"({"cmd":"set_waveform","frequency":0.05})", "frequency 0.05 Hz is outside 0.1..1000 Hz"},
        {R"({"cmd":"set_waveform","frequency":1000.5})", "frequency 1000.5 Hz is outside 0.1..1000 Hz"},
        {R"({"cmd":"set_waveform","frequency":-3})", "frequency -3 Hz is outside 0.1..1000 Hz"},
        {R"({"cmd":"set_waveform","group":0})", "waveform group 0 is outside 1..20 (the control groups)"},
        {R"({"cmd":"set_waveform","group":21})", "waveform group 21 is outside 1..20"},
        {R"({"cmd":"set_waveform","group":1.5})", "\"group\" must be a whole number, not 1.5"},
        {R"({"cmd":"set_waveform","volts":221})",
         "waveform voltage 221 is outside 0..220 V (the voltage limit)"},
        // Nothing of a request is applied when one setting is refused.
        {R"({"cmd":"set_waveform","shape":"square","frequency":5,"volts":-1})",
         "waveform voltage -1 is outside 0..220 V"},
        {R"({"cmd":"set_waveform","channel":1})", "unknown member \"channel\" in a \"set_waveform\" request"},
        {R"({"cmd":"set_pulse_loop","volts":221})",
         "pulse voltage 221 is outside 0..220 V (the voltage limit)"},
        {R"({"cmd":"set_pulse_loop","time_ms":0})", "pulse time 0 is outside 1..2147483647 ms"},
        {R"({"cmd":"set_pulse_loop","time_ms":3000000000})",
         "pulse time 3000000000 is outside 1..2147483647 ms"},
        {R"({"cmd":"set_pulse_loop","skip_group":20})",
         "skip group 20 is outside 1..19 (the actuator groups)"},
        {R"({"cmd":"set_pulse_loop","group":0,"volts":50})", "pulse group 0 is outside 1..19"},
        {R"({"cmd":"set_pulse_loop","skip":1})", "\"skip\" must be true or false"},
        {R"({"cmd":"set_pulse_loop","time_ms":"5"})", "\"time_ms\" must be a number"},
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

TEST_F(Dispatcher, WaveformAndPulseSettingsGoThroughTheGeneratorToTheEngine) {
    const QJsonObject waveform =
        Rig.Ok(R"({"cmd":"set_waveform","shape":"triangle","frequency":12.345,"group":4,"volts":80})")
            .value("waveform")
            .toObject();
    // The frequency is held as its box shows it, to the hundredth.
    EXPECT_EQ(waveform.value("frequency").toDouble(), 12.35);
    EXPECT_EQ(waveform.value("shape").toString(), "triangle");
    const ZOLToutputThread& engine = *Rig.System.Output;
    EXPECT_EQ(engine.GetWaveType(), WaveShape::Triangle);
    EXPECT_FLOAT_EQ(engine.GetWaveFrequency(), 12.35f);
    EXPECT_EQ(engine.GetWaveTarget(), 4);
    EXPECT_EQ(engine.GetWaveAmplitude(), 80);
    // Settings not given keep theirs.
    Rig.Ok(R"({"cmd":"set_waveform","volts":0})");
    EXPECT_EQ(engine.GetWaveTarget(), 4);
    EXPECT_EQ(engine.GetWaveAmplitude(), 0);
    // The edges of the setters' ranges are taken.
    Rig.Ok(R"({"cmd":"set_waveform","frequency":0.1,"group":20})");
    Rig.Ok(R"({"cmd":"set_waveform","frequency":1000,"volts":220})");
    EXPECT_FLOAT_EQ(engine.GetWaveFrequency(), 1000.0f);

    const QJsonObject pulse =
        Rig.Ok(R"({"cmd":"set_pulse_loop","volts":60,"time_ms":250,"skip_group":3,"skip":true,"group":2})")
            .value("pulse_loop")
            .toObject();
    EXPECT_EQ(pulse, (QJsonObject{
                         {"volts", 60}, {"time_ms", 250}, {"skip_group", 3}, {"skip", true}, {"group", 2}}));
    const Generator& waves = Rig.System.Waves;
    EXPECT_EQ(waves.PulseVoltage(), 60);
    EXPECT_EQ(Rig.System.Modes.PulseTime, 250);
    EXPECT_TRUE(waves.PulseSkipIsEnabled());

    const QJsonObject state = Rig.Dispatcher.State();
    EXPECT_EQ(state.value("pulse_loop").toObject(), pulse);
    EXPECT_EQ(state.value("waveform").toObject().value("group").toInt(), 20);
    // No period is measured before a waveform has run.
    EXPECT_TRUE(state.value("waveform").toObject().value("measured_period").isNull());
}

TEST_F(Dispatcher, TheMeasuredPeriodIsReportedOnceTheEngineHasWrittenOne) {
    Rig.Ok(R"({"cmd":"set_waveform","frequency":50,"group":1,"volts":50})");
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"running"})");
    const auto periods = [&] { return Rig.System.Output->GetPeriodCount(); };
    for (int i = 0; i < 2000 && periods() < 2; ++i)
        usleep(5000);
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"stopped"})");
    const QJsonObject waveform = Rig.Dispatcher.State().value("waveform").toObject();
    ASSERT_GE(waveform.value("periods").toInt(), 2);
    EXPECT_GT(waveform.value("measured_period").toDouble(), 0.0);
    EXPECT_EQ(waveform.value("measured_period").toDouble(), Rig.System.Output->GetMeasuredPeriod());
}

// A paused or stopped waveform leaves its last code on its group, above any stored voltage; a
// lower limit must bring that channel under it as well.
TEST_F(Dispatcher, ALowerLimitAlsoCutsWhatAPausedOrStoppedWaveformLeft) {
    const int channel = Rig.System.Mirrors.LastChannelMap().at(0) - 1;
    for (const char* state : {"paused", "stopped"}) {
        // No stored voltage above the new limit, so that nothing but the waveform's code is cut.
        Rig.Ok(R"({"cmd":"zero"})");
        Rig.Ok(R"({"cmd":"set_limit","volts":200})");
        Rig.Ok(R"({"cmd":"set_waveform","shape":"square","frequency":0.1,"group":1,"volts":200})");
        Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"running"})");
        for (int i = 0; i < 2000 && Rig.Codes().at(channel) == 0; ++i)
            usleep(5000);
        Rig.Ok(std::string(R"({"cmd":"set_run_mode","mode":"waveform","state":")") + state + R"("})");
        ASSERT_GT(Rig.Codes().at(channel), 0) << state;
        Rig.Ok(R"({"cmd":"set_limit","volts":4})");
        const int cap = static_cast<int>(4.0f * Rig.System.DriverInfo.CodesPerVolt);
        for (int code : Rig.Codes())
            EXPECT_LE(code, cap) << state;
    }
}

// A mirror loaded under a running waveform: the old map's channels end at 0, even one the new map
// leaves out, and the waveform runs on afterwards.
TEST_F(Dispatcher, AMirrorLoadUnderARunningWaveformLeavesNoOldChannelDriven) {
    Rig.Load("MMDM_37ch_15mm.ini", "Parallel_DI_40ch_8bit.ini");
    // Group 38 is the first extra channel's, wired to channel 40; the 32-pad mirror maps no
    // channel above 32.
    Rig.Ok(R"({"cmd":"set_waveform","shape":"square","frequency":0.1,"group":38,"volts":100})");
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"running"})");
    for (int i = 0; i < 2000 && Rig.Codes().at(39) == 0; ++i)
        usleep(5000);
    ASSERT_GT(Rig.Codes().at(39), 0);
    Rig.Ok(R"({"cmd":"load_mirror","file":"Rect_32ch_10mm.ini"})");
    EXPECT_EQ(Rig.Codes().at(39), 0);
    EXPECT_EQ(Rig.System.Output->GetRequestedMode(), OutputMode::Waveform);
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"stopped"})");
}

TEST_F(Dispatcher, EveryReplyCarriesTheRequestsIdAndBlankLinesGetNone) {
    // The id comes back with its own type, here a number and then a string, and a refused request
    // carries it as well.
    EXPECT_EQ(Rig.Ok(R"({"cmd":"zero","id":7})").value("id").toInt(), 7);
    EXPECT_EQ(Rig.Send(R"({"cmd":"explode","id":"a1"})").value("id").toString(), "a1");
    // A line holding only white space, such as the carriage return left over from a CRLF ending,
    // gets no reply at all.
    EXPECT_TRUE(Rig.Dispatcher.HandleLine(" \r").isEmpty());
}

TEST_F(Dispatcher, WithoutAMirrorVoltagesAreRefused) {
    // The fixture's rig already has a mirror, so the refusals need one on which nothing was
    // loaded.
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
    EXPECT_EQ(Rig.System.Output->GetRequestedMode(), OutputMode::Waveform);
    Rig.Ok(R"({"cmd":"set_run_mode","mode":"waveform","state":"stopped"})");
    EXPECT_EQ(Rig.System.Output->GetRequestedMode(), OutputMode::Idle);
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
    // The expected entries are scanned into local vectors, which leaves the window's MirrorCatalog
    // alone for the check at the end.
    Rig.System.CurrentMirror.ScanCatalog(mirrorCatalog);
    std::vector<ZOLTdriverListEntry> driverCatalog;
    Rig.System.DriverInfo.ScanCatalog(driverCatalog);
    ASSERT_EQ(static_cast<std::size_t>(mirrors.size()), mirrorCatalog.size());
    ASSERT_EQ(static_cast<std::size_t>(drivers.size()), driverCatalog.size());
    EXPECT_TRUE(mirrors.contains(
        QJsonObject{{"file", "MMDM_19ch_15mm.ini"}, {"name", "Membrane mirror, 19 ch hexagonal, 15 mm"}}));
    // Compares the order as well: the first driver in the reply must be the first one of the scan.
    EXPECT_EQ(drivers.at(0).toObject().value("file").toString().toStdString(), driverCatalog[0].FileName);
    // The window's own catalogue (its list lines) is not touched.
    EXPECT_TRUE(Rig.System.MirrorCatalog.empty());
}

// A start directory with the demo pattern set where the Sequence page's dialogs open
// (run/patterns) and a voltage set where the File menu's Load Pattern opens (Patterns beside run).
class PatternScripts : public ::testing::Test {
protected:
    // Builds the whole folder tree from scratch and returns its root. It is static because it
    // initialises a member, at a time when the fixture is only partly built.
    static std::filesystem::path MakeFolders() {
        // The process id keeps test programs that run at the same time apart. Removing the folder
        // first clears what an earlier run with the same id may have left.
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / ("zolt-remote-patterns-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "run" / "patterns");
        std::filesystem::create_directories(root / "Patterns");
        std::filesystem::copy_file(ZOLT_SOURCE_DIR "/demo/run/patterns/Demo_H19.pat",
                                   root / "run" / "patterns" / "Demo_H19.pat");
        // One file covers three cases: V0 has a fraction, V5 lies above the limit, and most
        // actuators are not named and must come out as 0 V.
        std::ofstream(root / "Patterns" / "Tilt.vlt") << "[User]\nV0=10.9\nV1=20\nV5=300\nV18=7\n";
        // This one is a readable profile whose FileType is not that of a pattern set, so the
        // refusal has to come from its content.
        std::ofstream(root / "run" / "patterns" / "Broken.pat") << "[General]\nFileType=Mirror Info\n";
        return root;
    }
    void SetUp() override { Rig.Load("MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini"); }
    void TearDown() override { std::filesystem::remove_all(Root); }

    std::vector<int> Voltages() {
        std::vector<int> volts;
        for (const QJsonValue& v : Rig.Dispatcher.State().value("voltages").toArray())
            volts.push_back(v.toInt());
        return volts;
    }
    QJsonObject Patterns() { return Rig.Dispatcher.State().value("patterns").toObject(); }

    // The codes the driver must hold: each actuator's voltage cut to the limit, on its mapped channel.
    std::vector<int> ExpectedCodes(const std::vector<int>& volts, int limit) {
        const ZOLTdriverInfo& driver = Rig.System.DriverInfo;
        // Starting from the codes the driver holds now makes channels without an actuator compare
        // equal, so only the mapped channels are really checked.
        std::vector<int> codes = Rig.Codes();
        const QJsonArray map = Rig.Dispatcher.State().value("map").toArray();
        for (std::size_t i = 0; i < volts.size(); ++i) {
            // The map counts channels from 1, so entry 1 becomes index 0. An entry of 0 becomes
            // -1, which marks an actuator without a channel and is skipped.
            const int channel = map.at(static_cast<qsizetype>(i)).toInt() - 1;
            // The smallest of stored voltage, limit and driver maximum is converted: a stored 104
            // V under a 100 V limit gives the code of 100 V.
            if (channel >= 0)
                codes[static_cast<std::size_t>(channel)] =
                    static_cast<int>(std::min({volts[i], limit, driver.MaxVoltage}) *
                                     static_cast<double>(driver.CodesPerVolt));
        }
        return codes;
    }

    // Root has to stay declared before Rig: members are initialised in that order, and Rig takes
    // its start directory from Root.
    std::filesystem::path Root = MakeFolders();
    RemoteRig Rig{Root / "run"};
};

TEST_F(PatternScripts, EachPatternReachesTheMappedChannelsHeldToTheLimit) {
    const QJsonObject loaded = Rig.Ok(R"({"cmd":"load_pattern","file":"Demo_H19.pat"})");
    EXPECT_EQ(loaded.value("patterns").toObject().value("count").toInt(), 3);
    EXPECT_EQ(loaded.value("patterns").toObject().value("name").toString(), "Demo patterns, 19 ch hexagonal");
    Rig.Ok(R"({"cmd":"set_limit","volts":100})");
    // Pattern 1 comes last, so a current number stuck at 1 would be noticed. Pattern 2 rises by 13
    // V per actuator and passes the 100 V limit from actuator 8 on (8 * 13 = 104): the stored
    // voltages keep the full values while the codes are held to the limit.
    const struct {
        int Number;
        std::vector<int> Volts;
    } cases[] = {
        {2, {0, 13, 26, 39, 52, 65, 78, 91, 104, 117, 130, 143, 156, 169, 182, 195, 208, 221, 234}},
        {3, {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, std::vector<int>(19, 50)},
    };
    for (const auto& c : cases) {
        Rig.Ok(R"({"cmd":"apply_pattern","index":)" + std::to_string(c.Number) + "}");
        EXPECT_EQ(Patterns().value("current").toInt(), c.Number);
        EXPECT_EQ(Voltages(), c.Volts) << "pattern " << c.Number;
        EXPECT_EQ(Rig.Codes(), ExpectedCodes(c.Volts, 100)) << "pattern " << c.Number;
    }
    // Patterns count from 1, so the first number past the end and 0 are both refused.
    EXPECT_EQ(Rig.Send(R"({"cmd":"apply_pattern","index":4})").value("error").toString(),
              "pattern 4 does not exist (1..3)");
    EXPECT_EQ(Rig.Send(R"({"cmd":"apply_pattern","index":0})").value("error").toString(),
              "pattern 0 does not exist (1..3)");
}

TEST_F(PatternScripts, CyclingRunsPausesStepsAndStopsThroughTheRunModes) {
    Rig.Ok(R"({"cmd":"load_pattern","file":"Demo_H19.pat"})");
    Rig.Ok(R"({"cmd":"cycle_patterns","state":"running","delay_ms":250})");
    EXPECT_EQ(Rig.System.Modes.RunMode, rmPatternCycle);
    EXPECT_EQ(Rig.System.Modes.RunState, rsRunning);
    EXPECT_TRUE(Rig.Timer.Enabled);
    EXPECT_EQ(Rig.Timer.Interval, 250);
    EXPECT_EQ(Patterns().value("delay_ms").toInt(), 250);
    // Calling the tick by hand moves on one pattern, from 1 to 2, without waiting for the 250 ms.
    Rig.System.Modes.RunTimerTick();
    EXPECT_EQ(Patterns().value("current").toInt(), 2);

    Rig.Ok(R"({"cmd":"cycle_patterns","state":"paused"})");
    EXPECT_EQ(Rig.System.Modes.RunState, rsPaused);
    EXPECT_FALSE(Rig.Timer.Enabled);
    // A step works while paused and leaves the timer out of it: pattern 2 becomes 3.
    Rig.Ok(R"({"cmd":"cycle_patterns","state":"step"})");
    EXPECT_EQ(Patterns().value("current").toInt(), 3);
    Rig.Ok(R"({"cmd":"cycle_patterns","state":"step"})");
    EXPECT_EQ(Patterns().value("current").toInt(), 1); // past the last pattern: the first

    // Stop is the Stop button: back to pattern 1 and every actuator at 0 V.
    Rig.Ok(R"({"cmd":"cycle_patterns","state":"stopped"})");
    EXPECT_EQ(Rig.System.Modes.RunState, rsStopped);
    EXPECT_FALSE(Rig.Timer.Enabled);
    EXPECT_EQ(Voltages(), std::vector<int>(19, 0));
}

TEST_F(PatternScripts, VoltageSetsGoOntoTheMirrorAndSavedShapesLoadBack) {
    const QJsonObject reply = Rig.Ok(R"({"cmd":"load_pattern","file":"Tilt.vlt"})");
    std::vector<int> tilt(19, 0);
    tilt[0] = 10; // fractions are cut
    tilt[1] = 20;
    tilt[5] = 300; // stored as given; the output holds it to the limit
    tilt[18] = 7;
    EXPECT_EQ(Voltages(), tilt);
    EXPECT_EQ(Rig.Codes(), ExpectedCodes(tilt, Rig.System.CurrentMirror.LimitVoltage));
    EXPECT_EQ(Patterns().value("count").toInt(), 0); // the set is not touched

    const QJsonObject saved = Rig.Ok(R"({"cmd":"save_pattern","file":"Shape.pat"})");
    const std::filesystem::path file = Root / "run" / "patterns" / "Shape.pat";
    EXPECT_EQ(saved.value("path").toString().toStdString(), file.string());
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    // Zeroing first makes sure that the voltages seen after the load come from the saved file.
    Rig.Ok(R"({"cmd":"zero"})");
    Rig.Ok(R"({"cmd":"load_pattern","file":"Shape.pat"})");
    EXPECT_EQ(Patterns().value("count").toInt(), 1);
    EXPECT_EQ(Patterns().value("file").toString(), "Shape.pat");
    // Loading a set puts its first pattern on the mirror. Actuator 5 returns with 300 V, so the
    // file holds the stored voltages and not the limited output.
    EXPECT_EQ(Voltages(), tilt);
}

TEST_F(PatternScripts, AFileThatIsNoPatternSetIsRefusedWithTheWindowsMessageAndChangesNothing) {
    Rig.Ok(R"({"cmd":"load_pattern","file":"Demo_H19.pat"})");
    // Moving to pattern 2 gives the state a loaded set and a position other than the first, both
    // of which a failed load could disturb.
    Rig.Ok(R"({"cmd":"apply_pattern","index":2})");
    const QJsonObject before = Rig.Dispatcher.State();
    const QJsonObject reply = Rig.Send(R"({"cmd":"load_pattern","file":"Broken.pat"})");
    EXPECT_FALSE(reply.value("ok").toBool(true));
    ASSERT_EQ(reply.value("messages").toArray().size(), 1);
    // The message the window would have shown doubles as the error, so a script that reads only
    // "error" still learns the reason.
    EXPECT_EQ(reply.value("error"), reply.value("messages").toArray().at(0));
    EXPECT_NE(reply.value("error").toString().toStdString().find("Broken.pat"), std::string::npos);
    EXPECT_EQ(Rig.Dispatcher.State(), before);
    EXPECT_TRUE(Rig.Notice.Entries.empty());
}

TEST_F(PatternScripts, LinksOutOfThePatternFoldersAreRefusedAndLongNamesSave) {
    // A file two folders above the pattern folder, and links to it planted in both pattern folders.
    const std::filesystem::path victim = Root / "victim.pat";
    const std::string kept = "[General]\nFileType=Actuator Pattern Set\nPatternCount=0\n";
    std::ofstream(victim) << kept;
    std::filesystem::create_symlink("../../victim.pat", Root / "run" / "patterns" / "Planted.pat");
    std::filesystem::create_symlink(victim, Root / "Patterns" / "Planted.vlt");
    // The single-pattern save goes where the set dialogs open: run/patterns.
    std::filesystem::create_symlink(Root / "elsewhere.pat", Root / "run" / "patterns" / "Dangling.pat");
    const QJsonObject before = Rig.Dispatcher.State();
    const struct {
        const char* Request;
        const char* Link;
    } cases[] = {
        {R"({"cmd":"load_pattern","file":"Planted.pat"})", "Planted.pat"},
        {R"({"cmd":"load_pattern","file":"Planted.vlt"})", "Planted.vlt"},
        {R"({"cmd":"save_pattern","file":"Planted.pat"})", "Planted.pat"},
        {R"({"cmd":"save_pattern","file":"Dangling.pat"})", "Dangling.pat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        const QJsonObject reply = Rig.Send(c.Request);
        EXPECT_FALSE(reply.value("ok").toBool(true));
        const std::string error = reply.value("error").toString().toStdString();
        EXPECT_EQ(error.rfind('"' + std::string(c.Link) + "\" in the pattern folder", 0), 0u) << error;
        EXPECT_NE(error.find("is a symbolic link to"), std::string::npos) << error;
        EXPECT_EQ(Rig.Dispatcher.State(), before);
    }
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
    EXPECT_FALSE(std::filesystem::exists(Root / "elsewhere.pat"));

    // A name of the longest length a file system takes saves and loads back.
    const std::string longest = std::string(251, 'L') + ".pat";
    Rig.Ok(R"({"cmd":"save_pattern","file":")" + longest + R"("})");
    EXPECT_TRUE(std::filesystem::is_regular_file(Root / "run" / "patterns" / longest));
    Rig.Ok(R"({"cmd":"load_pattern","file":")" + longest + R"("})");
    EXPECT_EQ(Patterns().value("count").toInt(), 1);
}

TEST_F(PatternScripts, AMissingPatternFolderIsNamedSoThatItCanBeCreated) {
    std::filesystem::remove_all(Root / "run" / "patterns");
    const QJsonObject reply = Rig.Send(R"({"cmd":"save_pattern","file":"MyShape.pat"})");
    const std::filesystem::path folder = Root / "run" / "Patterns";
    EXPECT_EQ(reply.value("error").toString().toStdString(),
              "The pattern was not saved: Cannot save \"" + (folder / "MyShape.pat").string() +
                  "\": the folder \"" + folder.string() + "\" does not exist; create it first");
    EXPECT_EQ(
        Rig.Send(R"({"cmd":"load_pattern","file":"Demo_H19.pat"})").value("error").toString().toStdString(),
        "no pattern file \"Demo_H19.pat\" in the pattern folder \"" + (Root / "run" / "patterns").string() +
            "\", which does not exist: create it");
}

TEST_F(PatternScripts, ZernikeCoefficientsChangeVoltagesAsTheSlidersDo) {
    RemoteRig window{Root / "run"};
    window.Load("MMDM_19ch_15mm.ini", "USB_DI_20ch_8bit.ini");
    // Both rigs start from the same base of 100 V, which leaves room for voltages to fall as well
    // as to rise.
    window.Ok(R"({"cmd":"set_all","volts":100})");
    Rig.Ok(R"({"cmd":"set_all","volts":100})");
    // The window: Set takes the present voltages as the base, then each slider moves.
    window.System.Aberrations.ZernikeSetButtonClick();
    window.System.Aberrations.ZernikeControlChanged(2, 40, "0");
    window.System.Aberrations.ZernikeControlChanged(5, -25, "0");
    const QJsonObject reply = Rig.Ok(R"({"cmd":"set_zernike","coefficients":{"2":40,"5":-25}})");

    EXPECT_EQ(Voltages(), [&] {
        std::vector<int> volts;
        for (const QJsonValue& v : window.Dispatcher.State().value("voltages").toArray())
            volts.push_back(v.toInt());
        return volts;
    }());
    // Two rigs that both ignored the coefficients would also agree, so the voltages must have left
    // the base.
    EXPECT_NE(Voltages(), std::vector<int>(19, 100));
    EXPECT_EQ(Rig.Codes(), window.Codes());
    const QJsonObject zernike = reply.value("zernike").toObject();
    EXPECT_TRUE(zernike.value("active").toBool());
    // The reply lists all twelve controls, 0..11; those the request did not name stay at 0.
    EXPECT_EQ(zernike.value("coefficients").toArray(), (QJsonArray{0, 0, 40, 0, 0, -25, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Rig.System.Modes.RunMode, rmZernike);

    // A list sets the first controls; the others keep their values. Base stays: back to flat.
    Rig.Ok(R"({"cmd":"set_zernike","coefficients":[0,0,0,0,0,0]})");
    EXPECT_EQ(Voltages(), std::vector<int>(19, 100));
}

TEST_F(PatternScripts, ZernikeIsRefusedWhereTheSlidersDoNothing) {
    // Rings put several actuators into one group, while the Zernike controls need each actuator in
    // a group of its own.
    Rig.Ok(R"({"cmd":"group_preset","preset":"rings"})");
    QJsonObject before = Rig.Dispatcher.State();
    EXPECT_EQ(Rig.Send(R"({"cmd":"set_zernike","coefficients":[5]})").value("error").toString(),
              QString(Zernike::OneToOneText) + " Set it with group_preset \"one_to_one\".");
    EXPECT_EQ(Rig.Dispatcher.State(), before);

    Rig.Load("Rect_32ch_10mm.ini", "Parallel_AX_64ch_12bit.ini");
    // The state is taken again because the loads changed it; the refusal is measured against the
    // new setup.
    before = Rig.Dispatcher.State();
    EXPECT_EQ(Rig.Send(R"({"cmd":"set_zernike","coefficients":[5]})").value("error").toString(),
              Zernike::HexagonalOnlyText);
    EXPECT_EQ(Rig.Dispatcher.State(), before);
    EXPECT_TRUE(Rig.Notice.Entries.empty());
}

} // namespace
