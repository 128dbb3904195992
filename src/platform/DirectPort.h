// DirectPort: the first parallel port reached with direct port I/O (0x378 / 0x37A).
#pragma once

#include "platform/PortBackend.h"

#include <memory>
#include <string>

// Gains access to the port registers with ioperm (needs CAP_SYS_RAWIO; x86 only). Leaves the
// control register untouched. Returns nullptr and sets error when access is refused.
std::unique_ptr<PortBackend> OpenDirectPort(std::string& error);
