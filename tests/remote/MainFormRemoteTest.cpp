// The main window follows what scripts change: names, memo, limit box, display, run indicator; a
// dialog of the window keeps scripts out and tells them so.
#include "ui/shell/MainForm.h"

#include "RecordedNotices.h"
#include "RemoteRig.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteEndpoint.h"
#include "remote/RoutedNotices.h"
#include "ui/shell/OpenDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// Runs the event loop until done holds; the bound only stops a broken test from hanging.
bool WaitUntilProcessed(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Sends JSON request lines through a RemoteDispatcher that works on the main window's own System,
// then looks up widgets by object name to see that the window followed. The form and the
// dispatcher share one RoutedNotices, so a message raised during a request ends up in the reply,
// and the recorded notices show what would have reached the operator.
class MainFormRemote : public ::testing::Test {
protected:
    QJsonObject Send(const std::string& line) {
        // A reply that is not a JSON object becomes an empty one, whose missing "ok" reads as
        // false, so the caller's assertion fails.
        return QJsonDocument::fromJson(Dispatcher.HandleLine(QByteArray::fromStdString(line))).object();
    }
    template <typename T> T* Find(const char* name) {
        T* found = Form.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    RecordedNotices Notice;
    // The member order matters: Routed wraps Notice, Form takes Routed and Dispatcher takes Form's
    // System, so each has to be built after the ones it uses.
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

    // This pass clears a redraw flag left by the loads, so the flag checked below can only come
    // from set_voltages.
    Form.IdlePass();
    ASSERT_TRUE(Send(R"({"cmd":"set_voltages","volts":{"3":120}})").value("ok").toBool());
    EXPECT_EQ(Form.System().Plot.GetActuatorVoltage(3), 120);
    EXPECT_TRUE(Form.System().Plot.NeedsRedraw); // the next idle pass repaints both views
    Form.IdlePass();
    EXPECT_FALSE(Form.System().Plot.NeedsRedraw);

    // A step that does nothing is enough, since only the start, the stop and the label matter
    // here.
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
    // Requests and the number box count patterns from 1, list rows from 0, so pattern 2 is row 1.
    EXPECT_EQ(Find<QListWidget>("PatternListBox")->currentRow(), 1);
    // Sending the state as stopped sets the delay without starting to cycle.
    ASSERT_TRUE(Send(R"({"cmd":"cycle_patterns","state":"stopped","delay_ms":300})").value("ok").toBool());
    EXPECT_EQ(Find<QLineEdit>("PatternCyclingDelayBox")->text(), "300");

    ASSERT_TRUE(Send(R"({"cmd":"set_zernike","coefficients":{"2":40}})").value("ok").toBool());
    EXPECT_EQ(Find<QScrollBar>("FocusScrollBar")->value(), 40);
    EXPECT_EQ(Find<QLineEdit>("FocusEditBox")->text(), "40");
    // The slider and its box could move on their own; a voltage other than 0 shows that the
    // coefficient reached the actuators.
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
    // With the simulated device unplugged, the driver load has something to complain about.
    Form.System().UsbSimulator->Unplug(1);
    const QJsonObject reply = Send(R"({"cmd":"load_driver","file":"USB_DI_20ch_8bit.ini"})");
    EXPECT_FALSE(reply.value("messages").toArray().isEmpty());
    EXPECT_TRUE(Notice.Entries.empty());
}

// A message box of the window runs its own event loop, and the operator may leave it open for
// minutes: a script's request is answered while it is open, with its title, and changes nothing.
TEST_F(MainFormRemote, ARequestWhileADialogIsOpenIsAnsweredAtOnceWithItsTitle) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "zolt.sock";
    RemoteEndpoint endpoint(Dispatcher);
    endpoint.SetOpenDialog(OpenDialogTitle);
    ASSERT_TRUE(endpoint.Listen(path)) << endpoint.Error().toStdString();
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(path.string()));
    ASSERT_TRUE(client.waitForConnected(2000));

    QByteArray inside;
    bool openWhenAnswered = false;
    // The program's own event loop, and the box's loop inside it.
    QEventLoop program;
    QTimer::singleShot(0, &Form, [&] {
        QMessageBox box(QMessageBox::Warning, "ZOLT -- Parallel port", "Parallel output is unavailable.",
                        QMessageBox::Ok, &Form);
        QObject::connect(&client, &QLocalSocket::readyRead, &box, [&] {
            if (!client.canReadLine())
                return;
            inside = client.readLine();
            openWhenAnswered = box.isVisible();
            box.accept();
        });
        QTimer::singleShot(0, &box, [&] {
            client.write(R"({"cmd":"set_all","volts":50,"id":7})"
                         "\n");
        });
        // Only a broken test gets here: the reply never came.
        QTimer::singleShot(20000, &box, &QMessageBox::reject);
        box.exec();
        program.quit();
    });
    program.exec();
    ASSERT_FALSE(inside.isEmpty());
    EXPECT_TRUE(openWhenAnswered);
    const QJsonObject reply = QJsonDocument::fromJson(inside).object();
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("id").toInt(), 7);
    EXPECT_EQ(reply.value("dialog").toString(), "ZOLT -- Parallel port");
    EXPECT_EQ(
        reply.value("error").toString(),
        "a dialog is open in the window (\"ZOLT -- Parallel port\"): close it, then send the request again");
    EXPECT_EQ(Form.System().Plot.GetActuatorVoltage(0), 0);

    // Once it is closed, requests run again.
    client.write(R"({"cmd":"state","id":8})"
                 "\n");
    ASSERT_TRUE(WaitUntilProcessed([&] { return client.canReadLine(); }));
    EXPECT_TRUE(QJsonDocument::fromJson(client.readLine()).object().value("ok").toBool());
}

} // namespace
