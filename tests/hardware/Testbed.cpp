// Testbed: wrapper around UMockdevTestbed for the hardware backend tests.
#include "Testbed.h"

#include <gtest/gtest.h>

#include <filesystem>

// Owns one umockdev test bed and turns its C calls into methods taking C++ strings. A refused
// device or ioctl handler is recorded as a test failure and also returned as false, so the caller
// can stop. DenyNode works on the bed's files directly, and opens only sockets that exist when it
// is called.
Testbed::Testbed() : testbed_(umockdev_testbed_new()) {}

Testbed::~Testbed() = default;

bool Testbed::AddFromString(const std::string& description) {
    GError* error = nullptr;
    if (umockdev_testbed_add_from_string(testbed_.get(), description.c_str(), &error))
        return true;
    ADD_FAILURE() << "umockdev rejected the device: " << (error ? error->message : "?");
    if (error)
        g_error_free(error);
    return false;
}

bool Testbed::AttachIoctl(const std::string& deviceNode, UMockdevIoctlBase* handler) {
    GError* error = nullptr;
    if (umockdev_testbed_attach_ioctl(testbed_.get(), deviceNode.c_str(), handler, &error))
        return true;
    ADD_FAILURE() << "umockdev cannot emulate " << deviceNode << ": " << (error ? error->message : "?");
    if (error)
        g_error_free(error);
    return false;
}

void Testbed::RemoveDevice(const std::string& sysfsPath) {
    umockdev_testbed_remove_device(testbed_.get(), sysfsPath.c_str());
}

void Testbed::Uevent(const std::string& sysfsPath, const std::string& action) {
    umockdev_testbed_uevent(testbed_.get(), sysfsPath.c_str(), action.c_str());
}

std::string Testbed::RootDir() const {
    // The returned string belongs to the caller, so it is copied before being freed.
    gchar* root = umockdev_testbed_get_root_dir(testbed_.get());
    std::string text = root ? root : "";
    g_free(root);
    return text;
}

bool InMockEnvironment() {
    return umockdev_in_mock_environment();
}

void Testbed::DenyNode(const std::string& deviceNode) {
    namespace fs = std::filesystem;
    const fs::path root = RootDir();
    std::error_code error;
    // The leading slash is cut off because joining an absolute path would discard root and name
    // the real device node.
    fs::permissions(root / deviceNode.substr(1), fs::perms::none, fs::perm_options::replace, error);
    EXPECT_FALSE(error) << error.message();
    fs::permissions(root, fs::perms::others_exec, fs::perm_options::add, error);
    for (const fs::path& socket : {root / "ioctl" / deviceNode.substr(1), root / "ioctl" / "_default"}) {
        if (!fs::exists(socket, error))
            continue;
        fs::permissions(socket, fs::perms::others_read | fs::perms::others_write, fs::perm_options::add,
                        error);
        // Reaching a socket needs execute permission on each directory above it: for
        // ioctl/dev/parport0 this opens ioctl/dev, then ioctl, and stops at root, which was opened
        // above.
        for (fs::path dir = socket.parent_path(); dir != root && dir.has_relative_path();
             dir = dir.parent_path())
            fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add, error);
    }
}
