// ZoltLauncher: starts `zolt --headless` when no zolt runs, and stops the copy it started.
#pragma once

#include <string>
#include <sys/types.h>

class ZoltLauncher {
public:
    ZoltLauncher() = default;
    ~ZoltLauncher();
    ZoltLauncher(const ZoltLauncher&) = delete;
    ZoltLauncher& operator=(const ZoltLauncher&) = delete;

    // The program to start: $ZOLT_PROGRAM, else a zolt beside this driver, else zolt on PATH.
    static std::string DefaultProgram();
    // The folder to start it in ($ZOLT_WORKDIR); empty: the driver's own working folder.
    static std::string DefaultWorkingFolder();

    // Starts program --headless in folder and waits until its script socket accepts a
    // connection. False with the reason when it cannot start or ends first.
    bool Start(const std::string& program, const std::string& folder, const std::string& socketPath,
               std::string& error);
    // Ends the copy this launcher started (SIGTERM, then SIGKILL if it does not end); harmless
    // when none runs.
    void Stop();
    bool Started() const { return Child > 0; }
    pid_t Pid() const { return Child; }

private:
    pid_t Child = -1;
};
