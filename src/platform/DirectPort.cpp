// DirectPort: register writes with outb after ioperm on the first parallel port.
#include "platform/DirectPort.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

#include <atomic>

namespace {

constexpr unsigned short DataRegister = 0x378;
constexpr unsigned short ControlRegister = 0x37A;

// Whether this process holds access to the three registers (ioperm needs the capability only to
// grant access, not to keep or use it).
std::atomic<bool> AccessGranted{false};

// The control register is left as it is at open: AX drivers latch a code on any strobe edge.
class DirectPort final : public PortBackend {
public:
    DirectPort() = default;
    ~DirectPort() override {
        ioperm(DataRegister, 3, 0);
        AccessGranted = false;
    }
    DirectPort(const DirectPort&) = delete;
    DirectPort& operator=(const DirectPort&) = delete;

    void WriteData(std::uint8_t value) override { outb(value, DataRegister); }
    void WriteControl(std::uint8_t value) override { outb(value, ControlRegister); }
    std::string Describe() const override { return "direct port I/O 0x378"; }
};

std::string AccessError(int err) {
    std::string error =
        std::string("Cannot access the parallel port registers 0x378-0x37A: ") + std::strerror(err) + ".";
    if (err == EPERM)
        error += " Direct port access needs the CAP_SYS_RAWIO capability (for example "
                 "\"sudo setcap cap_sys_rawio+ep zolt\").";
    else if (err == ENOSYS)
        error += " This system offers no direct port access.";
    return error;
}

} // namespace

bool GrantDirectPortAccess(std::string& error) {
    if (!AccessGranted && ioperm(DataRegister, 3, 1) != 0) {
        error = AccessError(errno);
        return false;
    }
    AccessGranted = true;
    error.clear();
    return true;
}

std::unique_ptr<PortBackend> OpenDirectPort(std::string& error) {
    if (!GrantDirectPortAccess(error))
        return nullptr;
    return std::make_unique<DirectPort>();
}

#else

bool GrantDirectPortAccess(std::string& error) {
    error = "Direct port access to 0x378 exists only on x86 PCs.";
    return false;
}

std::unique_ptr<PortBackend> OpenDirectPort(std::string& error) {
    GrantDirectPortAccess(error);
    return nullptr;
}

#endif
