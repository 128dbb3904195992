// MirrorSystem: start-up order of the control program's core objects.
#include "shell/MirrorSystem.h"

#include "devices/DeviceFolder.h"
#include "platform/SimulatedParallelDriver.h"
#include "platform/SimulatedUsbDriver.h"

namespace {

// Settles the folders, opens the port and USB backends, and wires mirror, output engine, groups,
// display and run modes to one another. The objects hold on to each other by reference or pointer,
// so construction order matters. The constructor body then makes the links that need finished
// objects and sets the first run mode.
std::filesystem::path CurrentDirectory() {
    // The error_code overload gives an empty path on failure instead of throwing during start-up.
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

std::filesystem::path FolderOrDefault(const std::filesystem::path& folder) {
    return folder.empty() ? DefaultDeviceFolder() : folder;
}

// The output engine with the configured backends; reports whether the port could be opened.
std::unique_ptr<ZOLToutputThread> MakeOutput(Notices& notices, const HardwareSettings& settings,
                                             const std::filesystem::path& folder, const OutputThreadOptions& options,
                                             bool& portOpen, std::string& portError,
                                             SimulatedParallelDriver*& portSimulator,
                                             SimulatedUsbDriver*& usbSimulator) {
    PortBackendResult port = OpenPortBackend(settings);
    // Tested before the std::move below, which hands the backend to the output engine.
    portOpen = port.Backend != nullptr;
    portError = port.Error;
    portSimulator = port.Simulator;
    UsbBackendResult usb = OpenUsbBackend(settings);
    usbSimulator = usb.Simulator;
    return std::make_unique<ZOLToutputThread>(notices, folder, std::move(port.Backend), std::move(usb.Backend),
                                              settings.MakerName, options);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here.
// MakeOutput fills PortOpen, PortErrorText and the two simulator pointers by reference, so they
// must be declared before Output, or their own initialisers would run later and overwrite the
// results.
MirrorSystem::MirrorSystem(Notices& notices, const HardwareSettings& settings, RunTimerControl& runTimer,
                           RunModeView& runView, MirrorSystemOptions options)
    : Notice(notices), Settings(settings), StartDirectory(CurrentDirectory()),
      DeviceFolder(FolderOrDefault(options.DeviceFolder)), CurrentMirror(notices, DeviceFolder),
      DriverInfo(notices, DeviceFolder),
      Output(MakeOutput(notices, settings, DeviceFolder, options.Output, PortOpen, PortErrorText, PortSimulator,
                        UsbSimulator)),
      Groups(CurrentMirror, Plot, Output.get()), Display(CurrentMirror, Plot, Groups, Output.get()),
      Modes(*Output, runTimer, runView, [this](int volts) { Groups.SetAllVoltages(volts); }) {
    Plot.SetMirrorModel(CurrentMirror.Model.get());
    Plot.SetGroupLookup(&Groups);
    // Comes last because Modes can call back into Groups, which by now is built and linked to
    // Plot.
    Modes.SetRunMode(rmManual, rsStopped);
}

MirrorSystem::~MirrorSystem() = default;
