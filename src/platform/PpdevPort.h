// PpdevPort: the parallel port reached through the Linux parport device (ppdev).
#pragma once

#include "platform/PortBackend.h"

#include <memory>
#include <string>

// Opens devicePath (e.g. "/dev/parport0") and claims the port for the life of the returned
// object. Returns nullptr and sets error (naming the device and the cause) when that fails.
std::unique_ptr<PortBackend> OpenPpdevPort(const std::string& devicePath, std::string& error);
