// ZoltLauncher: starts `zolt --headless` when no zolt runs, and stops the copy it started.
#include "ZoltLauncher.h"

#include "ZoltSocketClient.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto StartTimeout = std::chrono::seconds(60);
constexpr auto StopTimeout = std::chrono::seconds(20);

std::string ExitText(int status) {
    if (WIFEXITED(status))
        return "it ended with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("it was ended by signal ") + strsignal(WTERMSIG(status));
    return "it ended";
}

} // namespace

ZoltLauncher::~ZoltLauncher() {
    Stop();
}

std::string ZoltLauncher::DefaultProgram() {
    const char* program = std::getenv("ZOLT_PROGRAM");
    if (program != nullptr && program[0] != '\0')
        return program;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        std::string beside(self, static_cast<std::size_t>(n));
        beside = beside.substr(0, beside.rfind('/') + 1) + "zolt";
        if (access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "zolt";
}

std::string ZoltLauncher::DefaultWorkingFolder() {
    const char* folder = std::getenv("ZOLT_WORKDIR");
    return folder != nullptr ? folder : "";
}

bool ZoltLauncher::Start(const std::string& program, const std::string& folder, const std::string& socketPath,
                         std::string& error) {
    Stop();
    int report[2]; // the child writes errno here when exec fails
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        // The driver's standard input and output carry the INDI protocol: zolt must not touch
        // them. Its output goes to the driver's standard error, which indiserver logs.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        // A driver that indiserver kills outright still takes its zolt with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        int code = 0;
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            code = errno;
        if (code == 0) {
            execlp(program.c_str(), program.c_str(), "--headless", static_cast<char*>(nullptr));
            code = errno;
        }
        const ssize_t ignored = write(report[1], &code, sizeof(code));
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int code = 0;
    const ssize_t got = read(report[0], &code, sizeof(code));
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof(code))) {
        waitpid(pid, nullptr, 0);
        error =
            "cannot start " + program + (folder.empty() ? "" : " in " + folder) + ": " + std::strerror(code);
        return false;
    }
    Child = pid;

    const auto deadline = std::chrono::steady_clock::now() + StartTimeout;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            Child = -1;
            error = program + " --headless did not start: " + ExitText(status) +
                    " (its messages are in the indiserver log)";
            return false;
        }
        ZoltSocketClient probe;
        std::string ignored;
        if (probe.Connect(socketPath, ignored))
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            Stop();
            error = program + " --headless did not open " + socketPath + " within 60 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ZoltLauncher::Stop() {
    if (Child <= 0)
        return;
    kill(Child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + StopTimeout;
    while (waitpid(Child, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(Child, SIGKILL);
            waitpid(Child, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Child = -1;
}
