// MirrorSystem: start-up order of the control program's core objects.
#include "app/MirrorSystem.h"

#include "app/LoopControl.h"
#include "app/SimulatedDriverCodes.h"
#include "devices/DeviceFolder.h"

namespace {

// Uses the error_code overload, so a current directory that cannot be read gives an empty path
// instead of an exception.
std::filesystem::path CurrentDirectory() {
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

// Absolute, so that the folder stays the same whatever the current directory becomes later.
std::filesystem::path FolderOrDefault(const std::filesystem::path& folder) {
    const std::filesystem::path chosen = folder.empty() ? DefaultDeviceFolder() : folder;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(chosen, ec);
    // If the absolute path cannot be formed, the folder is used as given. Otherwise dot segments
    // are removed by text alone: from /opt/app, ../devices becomes /opt/devices.
    return ec ? chosen : absolute.lexically_normal();
}

// Keeps settings the caller already supplied and otherwise stores only a pointer, so the object
// passed here has to outlive the loader. The constructor passes the Settings member, which is
// declared before Drivers and therefore does.
DriverLoaderOptions WithSettings(DriverLoaderOptions options, const HardwareSettings& settings) {
    if (!options.Settings)
        options.Settings = &settings;
    return options;
}

// The output engine with the configured backends; reports whether the port could be opened.
std::unique_ptr<ZOLToutputThread> MakeOutput(Notices& notices, const HardwareSettings& settings,
                                             const std::filesystem::path& folder,
                                             const OutputThreadOptions& options, bool& portOpen,
                                             std::string& portError, SimulatedParallelDriver*& portSimulator,
                                             SimulatedUsbDriver*& usbSimulator) {
    PortBackendResult port = OpenPortBackend(settings);
    // Has to be tested before port.Backend is moved below. A null backend still goes to the
    // engine, so the engine is built either way. The simulator pointers are borrowed and usable
    // only while the engine keeps the backends.
    portOpen = port.Backend != nullptr;
    portError = port.Error;
    portSimulator = port.Simulator;
    UsbBackendResult usb = OpenUsbBackend(settings);
    usbSimulator = usb.Simulator;
    return std::make_unique<ZOLToutputThread>(notices, folder, std::move(port.Backend),
                                              std::move(usb.Backend), settings.MakerName, options);
}

} // namespace

MirrorSystem::MirrorSystem(Notices& notices, const HardwareSettings& settings, RunTimerControl& runTimer,
                           RunModeView& runView, MirrorSystemOptions options)
    : Notice(notices), Settings(settings),
      StartDirectory(options.StartDirectory.empty() ? CurrentDirectory() : options.StartDirectory),
      DeviceFolder(FolderOrDefault(options.DeviceFolder)), CurrentMirror(notices, DeviceFolder),
      DriverInfo(notices, DeviceFolder),
      Output(MakeOutput(notices, settings, DeviceFolder, options.Output, PortOpen, PortErrorText,
                        PortSimulator, UsbSimulator)),
      GroupOutput(Output.get()), Groups(CurrentMirror, Plot, &GroupOutput),
      Requests(CurrentMirror, Plot, Groups), Display(CurrentMirror, Plot, Groups, Output.get()),
      Modes(*Output, runTimer, runView, [this](int volts) { Groups.SetAllVoltages(volts); }),
      Waves(CurrentMirror, Groups, Modes, Output.get()),
      Patterns(CurrentMirror, Plot, Groups, Modes, runTimer, notices, StartDirectory),
      Mirrors(CurrentMirror, DriverInfo, Plot, Groups, *Output, notices, DeviceFolder),
      Drivers(DriverInfo, *Output, Mirrors, Groups, notices, WithSettings(options.Drivers, Settings)),
      Aberrations(
          CurrentMirror, Groups, Modes, Plot, [this] { return MirrorDescriptionPath(); },
          ReadZernikeInfluenceFile) {
    Plot.SetMirrorModel(CurrentMirror.Model.get());
    Plot.SetGroupLookup(&Groups);
    Modes.PulseStep = [this] { Waves.PulseStep(); };
    // Every source that replaces the voltages tells the groups; the Zernike controls hear it there,
    // with a window or without.
    Groups.SetChangeListener(&Aberrations);
    Modes.SetRunMode(rmManual, rsStopped);
    if (Settings.BenchPublish) {
        const std::filesystem::path file =
            Settings.BenchFile.empty() ? DefaultBenchFilePath() : Settings.BenchFile;
        Result<std::unique_ptr<BenchPublisher>> bench = BenchPublisher::Open(CurrentMirror, Plot, file);
        if (bench) {
            Bench = std::move(*bench);
            GroupOutput.SetListener([this](std::span<const int> volts) { Bench->VoltagesWritten(volts); });
        } else {
            BenchError = bench.Error() + " The simulated camera shows a flat wavefront.";
            notices.ShowMessage(BenchCaption, BenchError);
        }
    }
    if (!PortOpen) {
        ParallelUnavailableNotice = ParallelUnavailableText(Settings, PortErrorText);
        Drivers.SetParallelUnavailable(ParallelUnavailableNotice);
        if (!options.ViewShowsParallelUnavailable)
            notices.ShowMessage(ParallelPortCaption, ParallelUnavailableNotice);
    }
    std::vector<std::string> loopProblems;
    LoopConfig loop = LoopConfig::Load(StartDirectory / HardwareSettings::FileName, &loopProblems);
    if (!loopProblems.empty()) {
        std::string text;
        for (const std::string& problem : loopProblems)
            text += (text.empty() ? "" : "\n") + problem;
        notices.ShowMessage(LoopSettingsCaption, text);
    }
    Loop = std::make_unique<LoopControl>(*this, std::move(loop));
}

std::filesystem::path MirrorSystem::MirrorDescriptionPath() const {
    const std::string& file = Mirrors.CurrentMirrorFile();
    return file.empty() ? std::filesystem::path() : DeviceFolder / file;
}

std::optional<std::vector<int>> MirrorSystem::DriverCodes() const {
    return SimulatedDriverCodes(Output->Driver(), PortSimulator, UsbSimulator);
}

std::string MirrorSystem::ParallelUnavailableStatusText() const {
    return PortOpen ? std::string() : ParallelUnavailableStatus(Settings);
}

MirrorSystem::~MirrorSystem() {
    Loop.reset();
    GroupOutput.SetListener({});
    Groups.SetChangeListener(nullptr);
}
