// TerminationSignals: SIGTERM and SIGINT end the event loop instead of the process.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// While it exists, SIGTERM and SIGINT quit the application's event loop, so that the program
// ends the way it ends normally (the socket file removed, the single-instance lock released,
// nothing written to the driver). The handler only writes a byte into a pipe that the event loop
// watches: nothing else is safe in a signal handler. A second signal before the loop has ended
// ends the process at once, with the signal's default action.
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

private:
    void Drain();

    int Fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> Notifier;
    bool Ready = false;
    int Signal = 0;
};
