// PpdevPort: register writes through the Linux parport device (ppdev ioctls).
#include "platform/PpdevPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace {

// Owns the open, claimed parport device. The claim is held for the object's whole life: every
// new claim makes the kernel load the control register, which would disturb a driver between
// two channel writes.
class PpdevPort final : public PortBackend {
public:
    PpdevPort(int fd, std::string devicePath) : fd_(fd), devicePath_(std::move(devicePath)) {}
    ~PpdevPort() override {
        ioctl(fd_, PPRELEASE);
        close(fd_);
    }
    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void WriteData(std::uint8_t value) override {
        unsigned char byte = value;
        ioctl(fd_, PPWDATA, &byte);
    }
    void WriteControl(std::uint8_t value) override {
        unsigned char byte = value;
        ioctl(fd_, PPWCONTROL, &byte);
    }
    std::string Describe() const override { return "ppdev " + devicePath_; }

private:
    int fd_;
    std::string devicePath_;
};

std::string OpenHint(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return " Give your user access to the port: add it to the group that owns the device "
               "(usually \"lp\") and log in again, or add a udev rule.";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return " If this PC has a parallel port, load its device driver (\"modprobe ppdev\").";
    default:
        return {};
    }
}

} // namespace

std::unique_ptr<PortBackend> OpenPpdevPort(const std::string& devicePath, std::string& error) {
    const int fd = open(devicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = "Cannot open the parallel port device " + devicePath + ": " + std::strerror(err) + "." +
                OpenHint(err);
        return nullptr;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        const int err = errno;
        close(fd);
        error = "Cannot claim the parallel port " + devicePath + ": " + std::strerror(err) + ".";
        if (err == ENOTTY || err == EINVAL)
            error += " The device is not a ppdev parallel port.";
        else if (err == EBUSY)
            error += " Another program or driver holds the port.";
        return nullptr;
    }
    error.clear();
    return std::make_unique<PpdevPort>(fd, devicePath);
}
