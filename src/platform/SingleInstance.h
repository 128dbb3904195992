// SingleInstance: the machine-wide marker that lets only one copy of the program run.
#pragma once

#include <filesystem>
#include <string>

// Holds an exclusive flock on the lock file "ZOLTMap.lock" for the life of the object. The kernel
// drops the lock when the process ends, a crash or kill -9 included, so a stale file never blocks
// the next start.
class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, CannotCreate };

    // folder empty: $XDG_RUNTIME_DIR, or /tmp when that is not set.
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
