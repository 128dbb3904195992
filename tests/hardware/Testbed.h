// Testbed: an umockdev test bed whose emulated device nodes the real backends open.
#pragma once

#include <umockdev.h>

#include <memory>
#include <string>

// Releases a GObject reference (umockdev objects and ioctl data).
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The process must run with libumockdev-preload (ctest sets LD_PRELOAD); without it the device
// paths would reach the real /dev and /sys.
class Testbed {
public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // A device in umockdev's text format. An "N:" line is needed for the /dev node to exist.
    bool AddFromString(const std::string& description);
    bool AttachIoctl(const std::string& deviceNode, UMockdevIoctlBase* handler);
    void RemoveDevice(const std::string& sysfsPath);
    void Uevent(const std::string& sysfsPath, const std::string& action);
    std::string RootDir() const;

    // Makes the emulated node unreadable, for a test that opens it as an unprivileged user.
    // umockdev's preload connects to the node's ioctl socket even after a failed open and ends
    // the process when it cannot, so the way to that socket is opened to every user.
    void DenyNode(const std::string& deviceNode);

private:
    GObjectPtr<UMockdevTestbed> testbed_;
};

// Whether the umockdev preload library is active in this process.
bool InMockEnvironment();
