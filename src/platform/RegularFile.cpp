// RegularFile: non-blocking, size-checked opens and reads of plain files.
#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a path that is no plain file names, in the words of the system's own error texts.
std::string KindReason(mode_t mode) {
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "Is a FIFO, not a plain file";
    if (S_ISSOCK(mode))
        return "Is a socket, not a plain file";
    return "Is a device, not a plain file";
}

} // namespace

RegularFile::RegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes) : Limit(maxBytes) {
    // A look before the open: a device is never opened (opening some has effects of its own).
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        const int err = errno;
        Problem = {err == ENOENT ? FileError::Missing : FileError::Unreadable, std::strerror(err), 0};
        return;
    }
    if (!S_ISREG(before.st_mode)) {
        Problem = {FileError::Unreadable, KindReason(before.st_mode), 0};
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        Problem = {err == ENOENT ? FileError::Missing : FileError::Unreadable, std::strerror(err), 0};
        return;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        Problem = {FileError::Unreadable, std::strerror(errno), 0};
        ::close(fd);
        return;
    }
    if (!S_ISREG(opened.st_mode)) {
        Problem = {FileError::Unreadable, KindReason(opened.st_mode), 0};
        ::close(fd);
        return;
    }
    if (static_cast<std::uintmax_t>(opened.st_size) > maxBytes) {
        Problem = {FileError::TooLarge, {}, static_cast<std::uintmax_t>(opened.st_size)};
        ::close(fd);
        return;
    }
    Fd = fd;
}

RegularFile::~RegularFile() {
    if (Fd >= 0)
        ::close(Fd);
}

long RegularFile::Read(char* buffer, std::size_t size) {
    if (Fd < 0)
        return -1;
    // One byte more than the limit allows tells a file that grew past it from one that ends there.
    if (Limit - Taken < size)
        size = static_cast<std::size_t>(Limit - Taken + 1);
    ssize_t got;
    do
        got = ::read(Fd, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        Problem = {FileError::Unreadable, std::strerror(errno), 0};
        return -1;
    }
    Taken += static_cast<std::uintmax_t>(got);
    if (Taken > Limit) {
        struct stat now {};
        Problem = {FileError::TooLarge,
                   {},
                   ::fstat(Fd, &now) == 0 ? static_cast<std::uintmax_t>(now.st_size) : Taken};
        return -1;
    }
    return static_cast<long>(got);
}

std::optional<std::string> RegularFile::ReadAll(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                                FileError* error) {
    RegularFile file(path, maxBytes);
    std::string text;
    if (file.IsOpen()) {
        struct stat info {};
        // The size is a hint; the loop takes what is really there.
        const std::size_t hint = ::fstat(file.Fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
        const std::size_t most = maxBytes < SIZE_MAX ? static_cast<std::size_t>(maxBytes) + 1 : SIZE_MAX;
        text.resize(std::min(hint + 1, most));
        std::size_t used = 0;
        for (;;) {
            if (used == text.size())
                text.resize(std::min(2 * text.size(), most));
            const long got = file.Read(text.data() + used, text.size() - used);
            if (got < 0)
                break;
            if (got == 0) {
                text.resize(used);
                return text;
            }
            used += static_cast<std::size_t>(got);
        }
    }
    if (error)
        *error = file.Error();
    return std::nullopt;
}
