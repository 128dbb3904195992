// StdoutRelay: the driver's messages to indiserver through a pipe instead of its Unix socket.
#include "StdoutRelay.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool StdoutIsUnixSocket() {
    int domain = 0;
    socklen_t size = sizeof domain;
    return getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, static_cast<std::size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

StdoutRelay::StdoutRelay() {
    if (!StdoutIsUnixSocket())
        return;
    int ends[2];
    const int socket = dup(STDOUT_FILENO);
    if (socket < 0 || pipe(ends) != 0) {
        std::perror("indi_zolt: stdout relay");
        return;
    }
    dup2(ends[1], STDOUT_FILENO);
    close(ends[1]);
    const int source = ends[0];
    Copier = std::thread([source, socket] {
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = read(source, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            // indiserver gone: the driver has no one to answer.
            if (got <= 0 || !WriteAll(socket, buffer, got))
                std::_Exit(got == 0 ? 0 : 1);
        }
    });
    // Runs until the program ends; the copies still buffered then go with it.
    Copier.detach();
}
