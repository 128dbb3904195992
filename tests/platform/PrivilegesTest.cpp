// Privileges: the environment a privileged start ignores, dropping capabilities, and the direct
// port access that outlives them.
#include "platform/Privileges.h"

#include "platform/DirectPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The four capability sets of this process from /proc, e.g. "CapEff:\t0000000000000000".
std::vector<std::string> CapabilityLines() {
    std::ifstream status("/proc/self/status");
    std::vector<std::string> lines;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapInh:", 0) == 0 || line.rfind("CapPrm:", 0) == 0 || line.rfind("CapEff:", 0) == 0 ||
            line.rfind("CapAmb:", 0) == 0)
            lines.push_back(line);
    return lines;
}

bool NoCapabilities() {
    const std::vector<std::string> lines = CapabilityLines();
    return lines.size() == 4 && std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
               return line.substr(line.find('\t') + 1) == "0000000000000000";
           });
}

// Runs body in a child process (privileges dropped there stay there); its exit code.
int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PrivilegesTest, CodeLoadingVariablesGoAndTheOthersStay) {
    for (const char* name : CodeLoadingVariables())
        ::setenv(name, "/tmp/planted", 1);
    const char* kept[] = {"QT_QPA_PLATFORM", "HOME", "PATH"};
    std::vector<std::string> before;
    for (const char* name : kept)
        before.emplace_back(std::getenv(name) ? std::getenv(name) : "(unset)");
    RemoveCodeLoadingVariables();
    for (const char* name : CodeLoadingVariables())
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    for (size_t i = 0; i < std::size(kept); ++i)
        EXPECT_EQ(std::getenv(kept[i]) ? std::getenv(kept[i]) : "(unset)", before[i]) << kept[i];
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME",
                             "QT_STYLE_OVERRIDE", "QT_DEBUG_PLUGINS"})
        EXPECT_NE(std::find_if(CodeLoadingVariables().begin(), CodeLoadingVariables().end(),
                               [&](const char* n) { return std::string(n) == name; }),
                  CodeLoadingVariables().end())
            << name;
}

TEST(PrivilegesTest, APlainStartIsNoSecureExecution) {
    EXPECT_FALSE(SecureExecution());
}

// Whatever this process holds (root in a container holds nearly everything), nothing remains.
TEST(PrivilegesTest, DroppingLeavesNoCapability) {
    EXPECT_EQ(InChild([] {
                  std::string error;
                  return DropCapabilities(error) && error.empty() && NoCapabilities() ? 0 : 1;
              }),
              0);
}

// The access granted while CAP_SYS_RAWIO was held keeps the port usable once every capability is
// gone, and cannot be gained again without it. No register is written.
TEST(PrivilegesTest, TheDirectPortOutlivesTheCapability) {
    constexpr int NoAccessHere = 77;
    const int result = InChild([] {
        std::string error;
        if (!GrantDirectPortAccess(error))
            return NoAccessHere;
        if (!DropCapabilities(error) || !NoCapabilities())
            return 1;
        std::unique_ptr<PortBackend> port = OpenDirectPort(error);
        if (!port || !error.empty())
            return 2;
        port.reset(); // gives the access back
        port = OpenDirectPort(error);
        return !port && error.find("Operation not permitted") != std::string::npos ? 0 : 3;
    });
    if (result == NoAccessHere)
        GTEST_SKIP() << "this process may not use port I/O (needs CAP_SYS_RAWIO on an x86 kernel)";
    EXPECT_EQ(result, 0);
}

} // namespace
