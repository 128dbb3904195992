// Scripts get the same voltages from the program with a window and without one.
#include "ui/shell/MainForm.h"

#include "RecordedNotices.h"
#include "RemoteRig.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RoutedNotices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const DemoRun = ZOLT_SOURCE_DIR "/demo/run";

// A part of the state reply as compact JSON, so that a difference reads as text.
std::string Json(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// The main window with its script dispatcher, as the program starts it with a window.
struct Windowed {
    RecordedNotices Notice;
    RoutedNotices Routed{Notice};
    TMainForm Form{Routed, SimulatedSettings(), RemoteRig::Options(DemoRun), DemoRun};
    RemoteDispatcher Dispatcher{Form.System(), &Routed};
};

// Both programs, sent every request in turn.
class HeadlessAndWindowed : public ::testing::Test {
protected:
    HeadlessAndWindowed() { EXPECT_TRUE(Window.Form.StartupError().isEmpty()); }

    QJsonObject Send(RemoteDispatcher& dispatcher, const std::string& line) {
        const QJsonObject reply =
            QJsonDocument::fromJson(dispatcher.HandleLine(QByteArray::fromStdString(line))).object();
        EXPECT_TRUE(reply.value("ok").toBool())
            << line << " -> " << reply.value("error").toString().toStdString();
        return reply;
    }
    void SendBoth(const std::string& line) {
        Send(Window.Dispatcher, line);
        Send(Headless.Dispatcher, line);
    }
    std::string StateOf(RemoteDispatcher& dispatcher, const char* part) {
        return Json(dispatcher.State().value(part));
    }
    static std::vector<int> FirstVoltages(RemoteDispatcher& dispatcher, int n) {
        std::vector<int> volts;
        const QJsonArray all = dispatcher.State().value("voltages").toArray();
        for (int i = 0; i < n && i < all.size(); ++i)
            volts.push_back(all.at(i).toInt());
        return volts;
    }
    void LoadAndShape() {
        SendBoth(R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})");
        SendBoth(R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini"})");
        SendBoth(R"({"cmd":"group_preset","preset":"one_to_one"})");
        SendBoth(R"({"cmd":"set_zernike","coefficients":{"2":40}})");
    }

    Windowed Window;
    RemoteRig Headless{DemoRun};
};

TEST_F(HeadlessAndWindowed, SetAllEndsZernikeControlSoTheNextShapeStartsFromThePresentVoltages) {
    LoadAndShape();
    SendBoth(R"({"cmd":"set_all","volts":10})");
    SendBoth(R"({"cmd":"set_zernike","coefficients":{"2":41}})");
    const std::vector<int> expected{51, 49, 51, 51, 49};
    EXPECT_EQ(FirstVoltages(Window.Dispatcher, 5), expected);
    EXPECT_EQ(FirstVoltages(Headless.Dispatcher, 5), expected);
    EXPECT_EQ(StateOf(Headless.Dispatcher, "codes"), StateOf(Window.Dispatcher, "codes"));
}

struct Replacement {
    const char* Name;
    const char* Request;
    // Focus as the controls show it after the request: a reset leaves it, a shape returns it to 0.
    int FocusAfter;
};

// Every way voltages are replaced from elsewhere ends Zernike control in both programs alike.
const Replacement Replacements[] = {
    {"SetAll", R"({"cmd":"set_all","volts":10})", 40},
    {"Zero", R"({"cmd":"zero"})", 40},
    {"MirrorLoad", R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})", 40},
    {"DriverLoad", R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini"})", 40},
    {"Voltages", R"({"cmd":"set_voltages","volts":{"3":20}})", 0},
    {"GroupVoltages", R"({"cmd":"set_group_voltages","groups":{"4":30}})", 0},
    {"PatternSet", R"({"cmd":"load_pattern","file":"Demo_H19.pat"})", 0},
};

TEST_F(HeadlessAndWindowed, EveryReplacementEndsZernikeControlAsWithAWindow) {
    for (const Replacement& r : Replacements) {
        SCOPED_TRACE(r.Name);
        LoadAndShape();
        SendBoth(r.Request);
        const QJsonObject zernike = Window.Dispatcher.State().value("zernike").toObject();
        EXPECT_FALSE(zernike.value("active").toBool(true));
        EXPECT_EQ(zernike.value("coefficients").toArray().at(2).toInt(), r.FocusAfter);
        EXPECT_EQ(StateOf(Headless.Dispatcher, "zernike"), StateOf(Window.Dispatcher, "zernike"));

        SendBoth(R"({"cmd":"set_zernike","coefficients":{"2":41}})");
        EXPECT_EQ(StateOf(Headless.Dispatcher, "voltages"), StateOf(Window.Dispatcher, "voltages"));
        EXPECT_EQ(StateOf(Headless.Dispatcher, "codes"), StateOf(Window.Dispatcher, "codes"));
        // Put back flat for the next case.
        SendBoth(R"({"cmd":"zero"})");
    }
}

} // namespace
