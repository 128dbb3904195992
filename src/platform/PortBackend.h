// PortBackend: the two parallel-port registers a mirror driver listens to.
#pragma once

#include <cstdint>
#include <string>

// One parallel port as the output engine sees it: the data register (0x378) and the control
// register (0x37A). Control values are raw register values; the transport applies any inversion.
// Implementations: the Linux ppdev device, direct port I/O, and the simulated driver.
// Writes report no errors, like the port itself: a port that could not be opened is "not
// installed" and is never handed to the transport.
class PortBackend {
public:
    virtual ~PortBackend() = default;

    virtual void WriteData(std::uint8_t value) = 0;
    virtual void WriteControl(std::uint8_t value) = 0;

    // A short human-readable name, e.g. "ppdev /dev/parport0", for messages.
    virtual std::string Describe() const = 0;
};
