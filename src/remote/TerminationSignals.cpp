// TerminationSignals: the self-pipe and its handler.
#include "remote/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Read by the handler: plain values written before the handlers are installed.
volatile std::sig_atomic_t WriteFd = -1;
// The first signal that came, 0 before any.
volatile std::sig_atomic_t Count = 0;

// SIGHUP too: the end of a login session sends it right after SIGTERM.
constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnTerminationSignal(int signal) {
    const int saved = errno;
    const bool again = Count == signal;
    if (Count == 0)
        Count = signal;
    if (again) {
        // The same signal twice: the loop is stuck (a driver not answering); end now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(WriteFd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, Fds) != 0)
        return;
    WriteFd = Fds[1];
    Count = 0;
    Notifier = std::make_unique<QSocketNotifier>(Fds[0], QSocketNotifier::Read);
    connect(Notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::Drain);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    Ready = true;
    for (int signal : Handled) {
        struct sigaction before {};
        // A program started with SIGHUP ignored (nohup) keeps ignoring it.
        if (signal == SIGHUP && ::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        const bool set = ::sigaction(signal, &action, nullptr) == 0;
        Ready = set && Ready;
        if (set)
            Caught.push_back(signal);
    }
}

TerminationSignals::~TerminationSignals() {
    // Once a signal is ending the program, another one (the SIGHUP that follows SIGTERM at logout)
    // must not kill it in the last steps of a clean exit.
    for (int signal : Caught)
        std::signal(signal, Count != 0 ? SIG_IGN : SIG_DFL);
    WriteFd = -1;
    Notifier.reset();
    for (int& fd : Fds)
        if (fd >= 0)
            ::close(fd);
}

bool TerminationSignals::Requested() const {
    return Ready && Count != 0;
}

const char* TerminationSignals::Name(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : "SIGTERM";
}

void TerminationSignals::Drain() {
    unsigned char byte = 0;
    // The first signal is the one that ended the loop.
    while (::read(Fds[0], &byte, 1) == 1)
        if (Signal == 0)
            Signal = byte;
    // exit, not quit: quit asks every window to close first, and a window may ask the operator.
    QCoreApplication::exit(0);
}
