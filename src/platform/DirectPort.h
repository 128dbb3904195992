// DirectPort: the first parallel port reached with direct port I/O (0x378 / 0x37A).
#pragma once

#include "platform/PortBackend.h"

#include <memory>
#include <string>

// Gains access to the port registers with ioperm (needs CAP_SYS_RAWIO; x86 only). Leaves the
// control register untouched. Returns nullptr and sets error when access is refused. After
// GrantDirectPortAccess succeeded it needs no privilege: it uses the access already granted.
std::unique_ptr<PortBackend> OpenDirectPort(std::string& error);

// Gains access to the port registers now, while the process still holds CAP_SYS_RAWIO, so that
// the program can drop the capability before it loads any other code; the access stays with the
// process and the threads it starts afterwards. Returns false and sets error (the text
// OpenDirectPort would give) when access is refused.
bool GrantDirectPortAccess(std::string& error);
