// HeadlessMain: single instance, core, endpoint and event loop, without widgets.
#include "remote/HeadlessMain.h"

#include "app/MirrorSystem.h"
#include "output/OutputView.h"
#include "platform/HardwareSettings.h"
#include "platform/Notices.h"
#include "platform/SingleInstance.h"
#include "platform/factory/BackendFactory.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteEndpoint.h"
#include "remote/RoutedNotices.h"
#include "remote/TerminationSignals.h"
#include "timing/PacedRunTimer.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr const char* Caption = "ZOLT";
constexpr int OutputPollMs = 100;

// An exception escaping an event handler is reported and the event loop goes on, as in the window.
class HeadlessApplication final : public QCoreApplication {
public:
    HeadlessApplication(int& argc, char** argv, Notices& notices)
        : QCoreApplication(argc, argv), Notice(notices) {}
    // Catches here because Qt delivers events through notify, so one failing handler does not
    // unwind out of exec. The event then counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            Notice.ShowMessage(Caption, error.what());
        } catch (...) {
            Notice.ShowMessage(Caption, "Unknown error");
        }
        return false;
    }

private:
    Notices& Notice;
};

// Nothing shows the run mode.
class NoRunModeView final : public RunModeView {
public:
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};

// A waveform the engine stopped because its USB writes failed shows stopped, as in the window.
class HeadlessOutputView final : public OutputView {
public:
    explicit HeadlessOutputView(RunModes& modes) : Modes(modes) {}
    void WaveformStopped() override {
        if (Modes.RunMode == rmWaveform && Modes.RunState == rsRunning)
            Modes.SetRunMode(rmWaveform, rsStopped);
    }

private:
    RunModes& Modes;
};

} // namespace

bool HeadlessRequested(int argc, char** argv) {
    // Starts at 1 to skip the program name. Only the exact argument matches, so "--headless=1"
    // does not.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    return false;
}

int HeadlessMain(int argc, char** argv, Notices& notices) {
    HeadlessApplication app(argc, argv, notices);

    SingleInstance guard;
    switch (guard.Acquire()) {
    case SingleInstance::Result::CannotCreate:
        notices.ShowMessage(Caption, "Error creating ZOLT mapping.");
        return 1;
    case SingleInstance::Result::AlreadyRunning:
        notices.ShowMessage(Caption, "ZOLT is already executing.");
        return 1;
    case SingleInstance::Result::Acquired:
        break;
    }

    const HardwareSettings settings = HardwareSettings::Load(HardwareSettings::FileName, notices);
    RoutedNotices routed(notices);
    QTimer timer;
    MirrorSystem* running = nullptr;
    PacedRunTimer runTimer(timer, [&running] {
        if (running)
            running->Modes.RunTimerTick();
    });
    NoRunModeView view;
    MirrorSystem system(routed, settings, runTimer, view);
    running = &system;
    // A parallel port that cannot be opened does not end start-up: the system has said why once,
    // and drivers on USB work as usual.

    RemoteDispatcher dispatcher(system, &routed);
    RemoteEndpoint endpoint(dispatcher);
    if (!endpoint.Listen(RemoteEndpoint::DefaultPath())) {
        notices.ShowMessage(Caption, "The script endpoint cannot start: " + endpoint.Error().toStdString());
        return 1;
    }
    TerminationSignals termination;
    if (!termination.Installed()) {
        notices.ShowMessage(Caption, "Cannot watch for SIGTERM and SIGINT.");
        return 1;
    }
    // A signal ends the queue of requests: only the one being applied finishes.
    endpoint.SetStopWhen([&termination] { return termination.Requested(); });
    std::printf("ZOLT without a window; scripts connect to %s\n", endpoint.Path().c_str());
    std::fflush(stdout);

    // As the window's idle pass does: what the output loop met (a waveform or write-rate test that
    // a failing USB write stopped) is told, on standard error between requests; unpolled, the
    // failure went untold and every later write to the closed device was skipped unseen.
    HeadlessOutputView outputView(system.Modes);
    system.Output->SetView(&outputView);
    QTimer outputPoll;
    QObject::connect(&outputPoll, &QTimer::timeout, [&system] { system.Output->PollOutput(); });
    outputPoll.start(OutputPollMs);

    const int code = app.exec();
    outputPoll.stop();
    system.Output->SetView(nullptr);
    if (termination.Received() != 0) {
        std::fprintf(stderr, "ZOLT: ending on %s; every channel keeps the code it was last written\n",
                     TerminationSignals::Name(termination.Received()));
    }
    return code;
}
