// SimulatedDriverCodes: the codes a simulated driver decoded at its wire, read back channel by channel.
#pragma once

#include <optional>
#include <vector>

class SimulatedParallelDriver;
class SimulatedUsbDriver;
class ZOLTdriverInfo;

// The code of every channel of driver as the simulator of its interface decoded it, not what the
// engine meant to send; nothing when that interface has no simulator (port or usb null, no USB
// device open) or the driver writes nothing. Real drivers cannot be read back.
std::optional<std::vector<int>> SimulatedDriverCodes(const ZOLTdriverInfo& driver,
                                                     SimulatedParallelDriver* port, SimulatedUsbDriver* usb);
