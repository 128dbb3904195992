// Privileges: capability sets through capget/capset, the secure-execution flag, environment clean-up.
#include "platform/Privileges.h"

#include "platform/DirectPort.h"
#include "platform/HardwareSettings.h"
#include "platform/Notices.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct CapabilitySets {
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3]{};

    bool Read() { return ::syscall(SYS_capget, &Header, Data) == 0; }
    bool Empty() const {
        for (const auto& d : Data)
            if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0)
                return false;
        return true;
    }
};

} // namespace

bool SecureExecution() {
    return ::getauxval(AT_SECURE) != 0;
}

const std::vector<const char*>& CodeLoadingVariables() {
    static const std::vector<const char*> names = {
        // Qt: plugin folders, plugins chosen by name (themes, styles, input methods, integrations)
        // and the report of every plugin it loads.
        "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_PLATFORMTHEME", "QT_QPA_GENERIC_PLUGINS",
        "QT_STYLE_OVERRIDE", "QT_IM_MODULE", "QT_XCB_GL_INTEGRATION", "QT_QPA_EGLFS_INTEGRATION",
        "QT_DEBUG_PLUGINS", "QML_IMPORT_PATH", "QML2_IMPORT_PATH",
        // GTK, which the gtk3 platform theme loads, and its modules.
        "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_IM_MODULE", "GTK_EXE_PREFIX", "GIO_EXTRA_MODULES",
        // OpenGL drivers (Mesa trusts them whenever the user IDs agree, as they do under setcap).
        "LIBGL_DRIVERS_PATH", "LIBGL_DRIVERS_DIR", "GBM_BACKENDS_PATH", "__EGL_VENDOR_LIBRARY_DIRS",
        "__EGL_VENDOR_LIBRARY_FILENAMES", "__GLX_VENDOR_LIBRARY_NAME"};
    return names;
}

void RemoveCodeLoadingVariables() {
    for (const char* name : CodeLoadingVariables())
        ::unsetenv(name);
}

bool DropCapabilities(std::string& error) {
    CapabilitySets sets;
    if (sets.Read() && sets.Empty())
        return true;
    CapabilitySets none;
    if (::syscall(SYS_capset, &none.Header, none.Data) != 0) {
        error = std::string("Cannot give up the process capabilities: ") + std::strerror(errno);
        return false;
    }
    if (!sets.Read() || !sets.Empty()) {
        error = "Cannot give up the process capabilities: some remain after capset";
        return false;
    }
    return true;
}

bool SettleStartPrivileges(const std::filesystem::path& settingsFile, std::string& error) {
    if (SecureExecution())
        RemoveCodeLoadingVariables();
    SilentNotices silent; // the settings are read again at start-up, with the messages
    if (HardwareSettings::Load(settingsFile, silent).PortBackend == HardwareSettings::PortKind::Direct) {
        std::string portError; // OpenDirectPort gives the same reason again at start-up
        GrantDirectPortAccess(portError);
    }
    return DropCapabilities(error);
}
