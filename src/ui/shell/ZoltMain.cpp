// ZoltMain: single instance, application object, windows in start-up order, event loop.
#include "ui/shell/ZoltMain.h"

#include "platform/HardwareSettings.h"
#include "platform/Privileges.h"
#include "platform/SingleInstance.h"
#include "remote/HeadlessMain.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteEndpoint.h"
#include "remote/RoutedNotices.h"
#include "remote/TerminationSignals.h"
#include "ui/display/TActuatorPlotForm.h"
#include "ui/shell/AboutBox.h"
#include "ui/shell/MainForm.h"
#include "ui/shell/MessageBoxNotices.h"
#include "ui/shell/OpenDialog.h"
#include "ui/shell/Version.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// An exception escaping an event handler is shown and the event loop goes on.
class ZoltApplication final : public QApplication {
public:
    // QApplication keeps argc by reference, so the variable must outlive this object; ZoltMain
    // passes its own parameter, which lives until exec has returned. The notices are held by
    // reference under the same condition.
    ZoltApplication(int& argc, char** argv, Notices& notices) : QApplication(argc, argv), Notice(notices) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            Notice.ShowMessage(ApplicationTitle().toStdString(), error.what());
        } catch (...) {
            Notice.ShowMessage(ApplicationTitle().toStdString(), "Unknown error");
        }
        // Reached only after an exception: tells Qt that the event was not handled.
        return false;
    }

private:
    Notices& Notice;
};

// Watches the main window for its first paint.
class FirstPaintWatcher final : public QObject {
public:
    // Keeps a reference to the options, not a copy, so the caller's object must live as long as
    // the watcher. The default argument of ZoltMain does, since that temporary lasts until the
    // call returns.
    FirstPaintWatcher(const ZoltMainOptions& options, std::chrono::steady_clock::time_point start)
        : Options(options), Start(start) {}
    // An event filter runs before the watched window gets the event, so the time reported is that
    // of the paint event's arrival, not of the finished picture.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !Seen) {
            Seen = true;
            if (Options.ReportStartupTime) {
                const auto ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start);
                std::printf("first paint after %.1f ms\n", ms.count());
                // Flushed at once so that a test reading through a pipe gets the line while the
                // program is still running.
                std::fflush(stdout);
            }
            // The zero timer fires from the event loop, after this paint event has gone on to the
            // window; the window therefore does paint before the program quits.
            if (Options.QuitWhenPainted)
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const ZoltMainOptions& Options;
    std::chrono::steady_clock::time_point Start;
    bool Seen = false;
};

} // namespace

int ZoltMain(int argc, char** argv, const ZoltMainOptions& options) {
    if (HeadlessRequested(argc, argv)) {
        StderrNotices stderrNotices;
        return HeadlessMain(argc, argv, options.MessageSink ? *options.MessageSink : stderrNotices);
    }
    const auto start = std::chrono::steady_clock::now();
    // Before Qt loads any code: the direct port is opened while CAP_SYS_RAWIO is held, then every
    // capability goes, and a privileged start ignores the variables that choose code for Qt.
    std::string privilegeError;
    if (!SettleStartPrivileges(HardwareSettings::FileName, privilegeError)) {
        std::fprintf(stderr, "ZOLT: %s\n", privilegeError.c_str());
        return 1;
    }
    MessageBoxNotices boxes;
    Notices& notices = options.MessageSink ? *options.MessageSink : boxes;
    ZoltApplication app(argc, argv, notices);

    SingleInstance guard;
    switch (guard.Acquire()) {
    case SingleInstance::Result::CannotCreate:
        notices.ShowMessage("ZOLT", "Error creating ZOLT mapping.\n" + guard.Error());
        return 1;
    case SingleInstance::Result::AlreadyRunning:
        notices.ShowMessage("ZOLT", "ZOLT is already executing.");
        return 1;
    case SingleInstance::Result::Acquired:
        break;
    }

    SetApplicationTitle(Version::DefaultTitle);
    const HardwareSettings settings = HardwareSettings::Load(HardwareSettings::FileName, notices);
    // Notices of a script's request go into its reply, not into message boxes.
    RoutedNotices routed(notices);
    TMainForm form(routed, settings);
    if (!form.StartupError().isEmpty()) {
        notices.ShowMessage("ZOLT", form.StartupError().toStdString());
        return 1;
    }
    RemoteDispatcher dispatcher(form.System(), &routed);
    RemoteEndpoint endpoint(dispatcher);
    // A script is told at once which dialog keeps it from running, instead of waiting for it.
    endpoint.SetOpenDialog(OpenDialogTitle);
    if (!endpoint.Listen(RemoteEndpoint::DefaultPath()))
        notices.ShowMessage("ZOLT", "Scripts cannot connect: " + endpoint.Error().toStdString());
    TAboutBox about(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName(), BuiltInVersion(), &form);
    form.SetAboutBox(&about);
    TActuatorPlotForm plotWindow(form.System().Display);
    plotWindow.OnFormClose = [&form] { form.PlotWindowClosed(); };
    form.SetPlotWindow(&plotWindow);

    // SIGTERM (also at the end of the session) ends the program as Exit does, without a question.
    TerminationSignals termination;
    if (!termination.Installed())
        std::fprintf(stderr, "ZOLT: cannot watch for SIGTERM and SIGINT; they end the program at once\n");

    FirstPaintWatcher watcher(options, start);
    form.installEventFilter(&watcher);
    form.show();
    const int code = app.exec();
    if (termination.Received() != 0)
        std::fprintf(stderr, "ZOLT: ending on %s; every channel keeps the code it was last written\n",
                     TerminationSignals::Name(termination.Received()));
    return code;
}
