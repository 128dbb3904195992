// Privileges: the capabilities and environment zolt gives up before it loads Qt or any plugin.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Whether the kernel started the program in secure-execution mode: set-user-ID, or file
// capabilities (`setcap cap_sys_rawio+ep zolt`) that raised its privileges. The environment then
// comes from a less privileged caller.
bool SecureExecution();

// The environment variables that make Qt, or a library it loads while it starts (a GTK platform
// theme, the OpenGL drivers), load code from a path the caller chooses, or report which code it
// loads. The dynamic loader already ignores LD_* in secure-execution mode.
const std::vector<const char*>& CodeLoadingVariables();

// Removes CodeLoadingVariables() from the environment.
void RemoveCodeLoadingVariables();

// Gives up every capability: the effective, permitted and inheritable sets (the ambient set goes
// with them). A process that holds none is left alone. Returns false with the reason in error
// when one remains.
bool DropCapabilities(std::string& error);

// What zolt does first, before Qt exists: in secure-execution mode it removes the code-loading
// variables; when settingsFile chooses the direct parallel-port backend it opens the port while
// CAP_SYS_RAWIO is still held; then it drops every capability. Problems with the settings file or
// the port are not reported here (the normal start-up reports them). Returns false with the
// reason in error when a capability could not be dropped: the program must not go on then.
bool SettleStartPrivileges(const std::filesystem::path& settingsFile, std::string& error);
