// Tests of the direct port backend: only its refusal can be tested without touching real ports.
#include "platform/DirectPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

namespace {

// Runs in a child process that has given up every privilege, so that ioperm must fail and no
// register of this machine is ever written.
TEST(DirectPortDeathTest, WithoutRawIoCapabilityOpeningFailsWithAHint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            std::string error;
            std::unique_ptr<PortBackend> port = OpenDirectPort(error);
            std::cerr << error << std::endl;
            _exit(port ? 2 : 0);
        },
        ::testing::ExitedWithCode(0),
#if defined(__x86_64__) || defined(__i386__)
        // Kernels without port I/O (some virtual machines) refuse it altogether.
        "0x378-0x37A: (Operation not permitted\\. .*CAP_SYS_RAWIO.*setcap cap_sys_rawio\\+ep"
        "|Function not implemented\\. This system offers no direct port access\\.)"
#else
        "only on x86 PCs"
#endif
    );
}

} // namespace
