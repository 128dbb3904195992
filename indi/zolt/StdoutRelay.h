// StdoutRelay: the driver's messages to indiserver through a pipe instead of its Unix socket.
#pragma once

#include <thread>

// libindidriver 1.9.9 writes to a Unix-socket stdout through a buffer that it frees, and then
// reuses, once a single message passes 64 KiB: the driver of a mirror with hundreds of actuators
// crashed defining its voltages. Messages written to a pipe take libindidriver's plain stdio path;
// a thread copies them on to the socket indiserver gave. Nothing changes when stdout is no socket.
class StdoutRelay {
public:
    StdoutRelay();
    StdoutRelay(const StdoutRelay&) = delete;
    StdoutRelay& operator=(const StdoutRelay&) = delete;

private:
    std::thread Copier;
};
