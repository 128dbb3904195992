// SingleInstance: lock-file based guard against a second running copy.
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(std::filesystem::path folder) {
    if (folder.empty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        folder = (runtime && *runtime) ? std::filesystem::path(runtime) : std::filesystem::path("/tmp");
    }
    Path = folder / (std::string(MarkerName) + ".lock");
}

SingleInstance::~SingleInstance() {
    if (Fd >= 0)
        ::close(Fd);
}

SingleInstance::Result SingleInstance::Acquire() {
    if (Fd >= 0)
        return Result::Acquired;
    // O_NOFOLLOW: in a shared /tmp a planted symbolic link must not redirect the open.
    int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EACCES)
        fd =
            ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // another user's file: flock still works
    if (fd < 0) {
        ErrorText = Path.string() + ": " + std::strerror(errno);
        return Result::CannotCreate;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        ::close(fd);
        if (saved == EWOULDBLOCK)
            return Result::AlreadyRunning;
        ErrorText = Path.string() + ": " + std::strerror(saved);
        return Result::CannotCreate;
    }
    Fd = fd;
    return Result::Acquired;
}
