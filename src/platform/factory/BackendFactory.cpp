// BackendFactory: building the port and USB backends from the settings.
#include "platform/factory/BackendFactory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/DirectPort.h"
#include "platform/LibusbBackend.h"
#include "platform/Notices.h"
#include "platform/PpdevPort.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

namespace {
std::string FileOf(const HardwareSettings& settings) {
    return settings.SourceFile.empty() ? std::string(HardwareSettings::FileName)
                                       : settings.SourceFile.string();
}
} // namespace

PortBackendResult OpenPortBackend(const HardwareSettings& settings, int attempts) {
    PortBackendResult result;
    if (settings.PortBackend == HardwareSettings::PortKind::Simulated) {
        auto simulator = std::make_unique<SimulatedParallelDriver>(settings.SimulatedWriteDelayNs);
        result.Simulator = simulator.get();
        result.Backend = std::move(simulator);
        result.Attempts = 1;
        return result;
    }
    for (int i = 0; i < std::max(attempts, 1) && !result.Backend; ++i) {
        result.Error.clear();
        result.Attempts = i + 1;
        if (settings.PortBackend == HardwareSettings::PortKind::Direct)
            result.Backend = OpenDirectPort(result.Error);
        else
            result.Backend = OpenPpdevPort(settings.PortDevice, result.Error);
    }
    return result;
}

UsbBackendResult OpenUsbBackend(const HardwareSettings& settings) {
    UsbBackendResult result;
    if (settings.UsbBackend == HardwareSettings::UsbKind::Simulated) {
        auto simulator = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
        // Long unattended runs of the whole program inject faults through the environment.
        unsigned periodMs = 0;
        unsigned seed = 0;
        if (SimulatedUsbDriver::ParseFaultSchedule(std::getenv("ZOLT_SIMULATED_USB_FAULTS"), periodMs, seed))
            simulator->ScheduleFaults(periodMs, seed);
        result.Simulator = simulator.get();
        result.Backend = std::move(simulator);
        return result;
    }
    result.Backend = OpenLibusbBackend(settings.VendorID, settings.ProductID, result.Error);
    return result;
}

std::string ParallelUnavailableText(const HardwareSettings& settings, const std::string& error) {
    const bool ppdev = settings.PortBackend == HardwareSettings::PortKind::Ppdev;
    std::string text = "Parallel output is unavailable: the ";
    text += HardwareSettings::PortKindName(settings.PortBackend);
    text += " backend could not open the parallel port";
    if (ppdev)
        text += " " + settings.PortDevice;
    text += ".";
    if (!error.empty()) {
        text += " " + error;
        if (error.back() != '.')
            text += ".";
    }
    text += " Drivers on USB work as usual; a driver on the parallel port cannot be chosen. To use one, "
            "change Backend (ppdev, direct or simulated)";
    if (ppdev)
        text += " or Device";
    text += " in the [Parallel Port] section of " + FileOf(settings);
    std::error_code ec;
    if (!settings.SourceFile.empty() &&
        !std::filesystem::exists(std::filesystem::symlink_status(settings.SourceFile, ec)))
        text += " (the file does not exist yet)";
    text += ".";
    return text;
}

std::string ParallelUnavailableStatus(const HardwareSettings& settings) {
    std::string text = "Parallel output unavailable: the ";
    text += HardwareSettings::PortKindName(settings.PortBackend);
    text += " backend could not open the parallel port";
    if (settings.PortBackend == HardwareSettings::PortKind::Ppdev)
        text += " " + settings.PortDevice;
    return text;
}

std::string UsbNotAvailableMessage(const HardwareSettings& settings, const std::string& error) {
    std::string text = "USB could not be used with the ";
    text += HardwareSettings::UsbKindName(settings.UsbBackend);
    text += " backend";
    if (!error.empty())
        text += ": " + error;
    text += ". Change Backend (libusb or simulated) in the [USB] section of " + FileOf(settings) + ".";
    return text;
}

std::string PpdevAxWarningText(const HardwareSettings& settings) {
    return "The parallel port is reached through ppdev (" + settings.PortDevice +
           "). Each time ppdev claims the port, the kernel sets the control register to 0x0C, which an AX "
           "driver takes as all three strobes at once: it latches one spurious code into one of its channels "
           "at every program start. For AX drivers set Backend=direct in the [Parallel Port] section of " +
           FileOf(settings) + ".";
}

bool WarnIfPpdevWithAx(const HardwareSettings& settings, bool axDriver, Notices& notices) {
    if (settings.PortBackend != HardwareSettings::PortKind::Ppdev || !axDriver)
        return false;
    notices.ShowMessage(PortHazardCaption, PpdevAxWarningText(settings));
    return true;
}
