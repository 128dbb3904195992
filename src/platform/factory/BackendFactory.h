// BackendFactory: the parallel-port and USB backends that ZOLT.ini chooses.
#pragma once

#include <memory>
#include <string>

#include "platform/HardwareSettings.h"
#include "platform/PortBackend.h"
#include "platform/UsbBackend.h"

class Notices;
class SimulatedParallelDriver;
class SimulatedUsbDriver;

// An opened port backend. Backend is null when it could not be opened (no parallel port, or no
// access to it); Error then says why, without advice about ZOLT.ini. Simulator borrows Backend when it is the
// simulated port, so that tests and the demo can read the channel tables after handing Backend over.
struct PortBackendResult {
    std::unique_ptr<PortBackend> Backend;
    SimulatedParallelDriver* Simulator = nullptr;
    std::string Error;
    int Attempts = 0;
};

struct UsbBackendResult {
    std::unique_ptr<UsbBackend> Backend;
    SimulatedUsbDriver* Simulator = nullptr;
    std::string Error;
};

// How many times opening the port is tried before it counts as not installed (another program
// may hold the parport device for a moment).
inline constexpr int PortOpenAttempts = 21;

// Opens the configured port backend, trying up to attempts times.
PortBackendResult OpenPortBackend(const HardwareSettings& settings, int attempts = PortOpenAttempts);
// Opens the configured USB backend (the simulated one with SimulatedUsbDriver::DefaultDevices).
UsbBackendResult OpenUsbBackend(const HardwareSettings& settings);

// Without a parallel port the program still starts: USB drivers work, parallel drivers are refused.
// The notice for that: names the backend, the cause, what still works, and the file and keys to
// change. error is PortBackendResult::Error.
std::string ParallelUnavailableText(const HardwareSettings& settings, const std::string& error);
// The same in one short line, for the status line.
std::string ParallelUnavailableStatus(const HardwareSettings& settings);
inline constexpr const char* ParallelPortCaption = "ZOLT -- Parallel Port";
std::string UsbNotAvailableMessage(const HardwareSettings& settings, const std::string& error);

// Each claim of a ppdev port makes the kernel load the control register with 0x0C, which an AX
// driver reads as all three strobes at once: it latches one spurious code into some channel at
// every program start. The application calls this after loading a driver, with axDriver true for
// a "Parallel, AX" driver; on the ppdev backend it then shows the warning below and returns true.
bool WarnIfPpdevWithAx(const HardwareSettings& settings, bool axDriver, Notices& notices);
inline constexpr const char* PortHazardCaption = ParallelPortCaption;
std::string PpdevAxWarningText(const HardwareSettings& settings);
