// SingleInstance: the machine-wide marker that lets only one copy of the program run.
#pragma once

#include <filesystem>
#include <string>

// Holds an exclusive flock on a lock file for the life of the object. The kernel drops the lock
// when the process ends, a crash or kill -9 included, so a stale file never blocks the next start.
//
// The lock is per user, like the Windows section it stands for (a name without "Global\\" is per
// session): "ZOLTMap.lock" in the user's own $XDG_RUNTIME_DIR, or "/tmp/ZOLTMap-<uid>.lock"
// without one. The file is created with mode 0600, and a file of that name that belongs to another
// user is refused: in the shared /tmp anyone could otherwise create it first and, holding it,
// keep everyone else from starting.
class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, CannotCreate };

    // folder empty: the per-user lock above; otherwise "ZOLTMap.lock" in folder.
    explicit SingleInstance(std::filesystem::path folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Result Acquire();
    const std::filesystem::path& LockPath() const { return Path; }
    // Why creation failed, for the message's details.
    const std::string& Error() const { return ErrorText; }

    static constexpr const char* MarkerName = "ZOLTMap";

private:
    std::filesystem::path Path;
    std::string ErrorText;
    int Fd = -1;
};
