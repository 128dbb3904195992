// AtomicSave: temporary file, fsync, rename, folder fsync; symbolic links followed, leftovers removed.
#include "platform/AtomicSave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Linux gives up on symbolic link chains at 40 links too.
constexpr int MaxLinks = 40;
// The longest file name the Linux file systems take, and the unique part mkostemp fills in.
constexpr size_t MaxNameBytes = 255;
constexpr size_t TemporaryUniqueBytes = 6;

// The file a save replaces: path itself, or the end of its chain of symbolic links (which need
// not exist yet: a link to a missing file gets that file).
std::optional<std::filesystem::path> SaveTarget(const std::filesystem::path& path, int& err) {
    std::filesystem::path target = path;
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return target;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec) {
            err = ec.value();
            return std::nullopt;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    err = ELOOP;
    return std::nullopt;
}

// Removes the temporary files that killed saves of target left behind. A file whose save is still
// running is locked by it and stays.
void RemoveLeftovers(const std::filesystem::path& folder, const std::string& prefix) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + TemporaryUniqueBytes ||
            name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(entry.path().c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev && S_ISREG(named.st_mode))
            ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

bool WriteAll(int fd, std::string_view text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

// Flushes the folder entry of a rename; file systems that cannot sync a folder say EINVAL.
bool SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return synced;
}

} // namespace

std::string SaveTemporaryPrefix(const std::filesystem::path& target) {
    static constexpr std::string_view suffix = ".zolt-save-";
    std::string name = target.filename().string();
    const size_t room = MaxNameBytes - TemporaryUniqueBytes - suffix.size();
    if (name.size() > room) {
        name.resize(room);
        // Cut before a whole character, not inside one of several UTF-8 bytes.
        size_t lead = name.size();
        while (lead > 0 && (static_cast<unsigned char>(name[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0 && static_cast<unsigned char>(name[lead - 1]) >= 0xC0) {
            const unsigned char first = static_cast<unsigned char>(name[lead - 1]);
            const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
            if (name.size() - (lead - 1) < length)
                name.resize(lead - 1);
        }
    }
    return name + std::string(suffix);
}

bool SaveAtomically(const std::filesystem::path& path, std::string_view text, std::string* error) {
    auto fail = [&](const std::string& what, int err) {
        if (error)
            *error = what + " \"" + path.string() + "\": " + std::strerror(err);
        return false;
    };
    int err = 0;
    const std::optional<std::filesystem::path> target = SaveTarget(path, err);
    if (!target)
        return fail("Cannot follow the link", err);
    const std::filesystem::path folder = target->parent_path();
    const std::string prefix = SaveTemporaryPrefix(*target);
    RemoveLeftovers(folder.empty() ? "." : folder, prefix);

    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("Cannot create a temporary file for", errno);
    const std::string temp(name.data());
    // Every failure from here on removes the temporary file and closes the descriptor.
    auto abandon = [&](const std::string& what) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(what, saved);
    };
    if (::flock(fd, LOCK_EX) != 0 || !WriteAll(fd, text))
        return abandon("Cannot write");
    // Keep the permissions of the file being replaced; a new file gets the usual 0666 less umask.
    struct stat old {};
    if (::stat(target->c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::fsync(fd) != 0)
        return abandon("Cannot write");
    if (::rename(temp.c_str(), target->c_str()) != 0)
        return abandon("Cannot replace");
    // The lock goes with the descriptor; after a successful fsync a close has nothing to report.
    ::close(fd);
    if (!SyncFolder(folder))
        return fail("Cannot flush the folder entry of", errno);
    return true;
}
