// The main window follows what scripts change: names, memo, limit box, display, run indicator.
#include "ui/shell/MainForm.h"

#include "RecordedNotices.h"
#include "RemoteRig.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RoutedNotices.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <string>

namespace {

class MainFormRemote : public ::testing::Test {
protected:
    QJsonObject Send(const std::string& line) {
        return QJsonDocument::fromJson(Dispatcher.HandleLine(QByteArray::fromStdString(line))).object();
    }
    template <typename T> T* Find(const char* name) {
        T* found = Form.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    RecordedNotices Notice;
    RoutedNotices Routed{Notice};
    TMainForm Form{Routed, SimulatedSettings(), RemoteRig::Options(ZOLT_SOURCE_DIR "/demo/run"),
                   ZOLT_SOURCE_DIR "/demo/run"};
    RemoteDispatcher Dispatcher{Form.System(), &Routed};
};

TEST_F(MainFormRemote, TheWindowShowsWhatARequestChanged) {
    ASSERT_TRUE(Form.StartupError().isEmpty()) << Form.StartupError().toStdString();
    ASSERT_TRUE(Send(R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})").value("ok").toBool());
    ASSERT_TRUE(Send(R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini"})").value("ok").toBool());
    EXPECT_EQ(Form.System().MirrorName, "Membrane mirror, 19 ch hexagonal, 15 mm");
    EXPECT_EQ(Form.System().DriverName, "USB DI driver, 20 channels, 8 bit, 250 V");
    EXPECT_TRUE(
        Find<QPlainTextEdit>("CurrentMirrorMemoBox")->toPlainText().contains("Membrane mirror, 19 ch"));

    ASSERT_TRUE(Send(R"({"cmd":"set_limit","volts":150})").value("ok").toBool());
    EXPECT_EQ(Find<QLineEdit>("LimitVoltageBox")->text(), "150");

    Form.IdlePass();
    ASSERT_TRUE(Send(R"({"cmd":"set_voltages","volts":{"3":120}})").value("ok").toBool());
    EXPECT_EQ(Form.System().Plot.GetActuatorVoltage(3), 120);
    EXPECT_TRUE(Form.System().Plot.NeedsRedraw); // the next idle pass repaints both views
    Form.IdlePass();
    EXPECT_FALSE(Form.System().Plot.NeedsRedraw);

    Form.System().Modes.PulseStep = [] {};
    ASSERT_TRUE(Send(R"({"cmd":"set_run_mode","mode":"pulse_loop","state":"running"})").value("ok").toBool());
    EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), "Running");
    ASSERT_TRUE(Send(R"({"cmd":"set_run_mode","mode":"pulse_loop","state":"stopped"})").value("ok").toBool());
    EXPECT_EQ(Find<QLabel>("RunningLabel")->text(), "Stopped");
}

TEST_F(MainFormRemote, TheSequencePageAndTheZernikeSlidersFollowScripts) {
    ASSERT_TRUE(Send(R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})").value("ok").toBool());
    // The demo's pattern folder: demo/run/patterns.
    ASSERT_TRUE(Send(R"({"cmd":"load_pattern","file":"Demo_H19.pat"})").value("ok").toBool());
    EXPECT_EQ(Find<QLineEdit>("PatternSequenceFileNameEdit")->text(), "Demo_H19.pat");
    EXPECT_EQ(Find<QLineEdit>("PatternTotalBox")->text(), "3");
    EXPECT_EQ(Find<QListWidget>("PatternListBox")->count(), 3);
    ASSERT_TRUE(Send(R"({"cmd":"apply_pattern","index":2})").value("ok").toBool());
    EXPECT_EQ(Find<QLineEdit>("PatternNumberBox")->text(), "2");
    EXPECT_EQ(Find<QListWidget>("PatternListBox")->currentRow(), 1);
    ASSERT_TRUE(Send(R"({"cmd":"cycle_patterns","state":"stopped","delay_ms":300})").value("ok").toBool());
    EXPECT_EQ(Find<QLineEdit>("PatternCyclingDelayBox")->text(), "300");

    ASSERT_TRUE(Send(R"({"cmd":"set_zernike","coefficients":{"2":40}})").value("ok").toBool());
    EXPECT_EQ(Find<QScrollBar>("FocusScrollBar")->value(), 40);
    EXPECT_EQ(Find<QLineEdit>("FocusEditBox")->text(), "40");
    EXPECT_NE(Form.System().Plot.GetActuatorVoltage(0), 0);
}

TEST_F(MainFormRemote, TheGeneratorPageFollowsWaveformAndPulseSettings) {
    ASSERT_TRUE(Send(R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})").value("ok").toBool());
    ASSERT_TRUE(Send(R"({"cmd":"set_waveform","shape":"square","frequency":7.5,"group":3,"volts":90})")
                    .value("ok")
                    .toBool());
    EXPECT_TRUE(Find<QRadioButton>("WaveformGroupItem2")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("WaveformGroupItem0")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("WaveFreqBox")->text(), "7.50");
    EXPECT_EQ(Find<QLineEdit>("WaveChanBox")->text(), "3");
    EXPECT_EQ(Find<QLineEdit>("WaveVoltageBox")->text(), "90");
    EXPECT_FLOAT_EQ(Form.System().Modes.GeneratorFrequency, 7.5f);

    ASSERT_TRUE(
        Send(R"({"cmd":"set_pulse_loop","volts":40,"time_ms":300,"skip_group":2,"skip":true,"group":5})")
            .value("ok")
            .toBool());
    EXPECT_EQ(Find<QLineEdit>("PulseVoltageBox")->text(), "40");
    EXPECT_EQ(Find<QLineEdit>("PulseTimeBox")->text(), "300");
    EXPECT_EQ(Find<QLineEdit>("PulseSkipChannelBox")->text(), "2");
    EXPECT_TRUE(Find<QCheckBox>("PulseSkipEnable")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("PulseLoopGroupEditBox")->text(), "5");

    // A refused request leaves the page as it was.
    EXPECT_FALSE(Send(R"({"cmd":"set_waveform","shape":"sine","volts":5000})").value("ok").toBool());
    EXPECT_TRUE(Find<QRadioButton>("WaveformGroupItem2")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("WaveVoltageBox")->text(), "90");
}

TEST_F(MainFormRemote, ARequestsMessagesGoToItsReplyNotIntoAMessageBox) {
    Form.System().UsbSimulator->Unplug(1);
    const QJsonObject reply = Send(R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini"})");
    EXPECT_FALSE(reply.value("messages").toArray().isEmpty());
    EXPECT_TRUE(Notice.Entries.empty());
}

} // namespace
