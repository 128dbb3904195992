// TerminationSignals: SIGTERM, SIGINT and SIGHUP end the event loop instead of the process.
#pragma once

#include <QObject>

#include <memory>
#include <vector>

class QSocketNotifier;

// While it exists, SIGTERM, SIGINT and SIGHUP (unless it was ignored at the start) end the
// application's event loops, so that the program ends the way it ends normally (the socket file
// removed, the single-instance lock released, nothing written to the driver); no window is asked
// to close, so nobody is asked anything. The handler only writes a byte into a pipe that the
// event loop watches: nothing else is safe in a signal handler. The same signal a second time
// before the loop has ended ends the process at once, with the signal's default action; a
// different one (the SIGHUP that follows a session's SIGTERM) does not.
class TerminationSignals final : public QObject {
public:
    TerminationSignals();
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up.
    bool Installed() const { return Ready; }
    // The signal that ended the loop, 0 when none did.
    int Received() const { return Signal; }
    // True from the moment a signal arrives, before the event loop has seen it: work queued
    // behind the request that runs now (the next script request) is not started.
    bool Requested() const;
    // "SIGTERM", "SIGINT" or "SIGHUP".
    static const char* Name(int signal);

private:
    void Drain();

    int Fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;
    bool Ready = false;
    int Signal = 0;
    std::vector<int> Caught; // the signals whose handler was set
};
