// LibusbBackend: the mirror's USB driver devices reached through libusb-1.0.
#pragma once

#include "platform/UsbBackend.h"

#include <cstdint>
#include <memory>
#include <string>

// Candidates are the devices with the given vendor and product IDs, in bus order. Returns nullptr
// and sets error when libusb cannot be initialised.
std::unique_ptr<UsbBackend> OpenLibusbBackend(std::uint16_t vendorId, std::uint16_t productId,
                                              std::string& error);
