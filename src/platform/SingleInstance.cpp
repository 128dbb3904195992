// SingleInstance: lock-file based guard against a second running copy.
#include "platform/SingleInstance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Picks the lock file's path, then opens, checks and locks that file when Acquire is called. The
// constructor touches no file, so failures show only in Acquire's result and error text. The
// descriptor kept in Fd is the lock: it is held until the destructor closes it.
SingleInstance::SingleInstance(std::filesystem::path folder) {
    if (!folder.empty()) {
        Path = folder / (std::string(MarkerName) + ".lock");
        return;
    }
    // secure_getenv: a privileged start (file capabilities) ignores the caller's environment.
    const char* runtime = ::secure_getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        Path = std::filesystem::path(runtime) / (std::string(MarkerName) + ".lock");
    else
        Path = std::filesystem::path("/tmp") /
               (std::string(MarkerName) + "-" + std::to_string(::geteuid()) + ".lock");
}

SingleInstance::~SingleInstance() {
    // Closing releases the lock. The file stays behind and the next start simply locks it again.
    if (Fd >= 0)
        ::close(Fd);
}

SingleInstance::Result SingleInstance::Acquire() {
    // A repeated call must not open the file again: flock treats a second open as a rival, so the
    // object would find itself already running.
    if (Fd >= 0)
        return Result::Acquired;
    // O_NOFOLLOW: in a shared /tmp a planted symbolic link must not redirect the open.
    const int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        ErrorText = Path.string() + ": " + std::strerror(errno);
        return Result::CannotCreate;
    }
    struct stat info {};
    // Checks the opened descriptor, not the path, so the file examined is the one locked below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ErrorText = Path.string() + ": " +
                    (S_ISREG(info.st_mode) ? "belongs to user " + std::to_string(info.st_uid) +
                                                 ", not to user " + std::to_string(::geteuid())
                                           : std::string("is not a plain file"));
        ::close(fd);
        return Result::CannotCreate;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so it is saved first.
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
