// MirrorSystem: everything the main window owns that is not a widget, built in start-up order.
#pragma once

#include "app/BenchPublisher.h"
#include "app/DriverLoader.h"
#include "app/MirrorDisplayControl.h"
#include "app/MirrorLoader.h"
#include "app/VoltageTap.h"
#include "devices/MirrorCtrl.h"
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/HardwareSettings.h"
#include "platform/factory/BackendFactory.h"
#include "shaping/ControlGroups.h"
#include "shaping/Generator.h"
#include "shaping/PatternSequence.h"
#include "shaping/RunModes.h"
#include "shaping/VoltageRequests.h"
#include "shaping/Zernike.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LoopControl;
class Notices;
class SimulatedParallelDriver;
class SimulatedUsbDriver;

struct MirrorSystemOptions {
    // The device folder ("../devices" from the start directory when empty).
    std::filesystem::path DeviceFolder;
    // The directory the program was started in (the current directory when empty); the pattern
    // folders are found from it.
    std::filesystem::path StartDirectory;
    // The driver choice's write-rate wait (the hardware settings are filled in by the system).
    DriverLoaderOptions Drivers;
    OutputThreadOptions Output;
    // The window says itself why parallel output is unavailable (status line and a notice in the
    // window), so the start-up notice is not raised; headless runs print it.
    bool ViewShowsParallelUnavailable = false;
};

// The state of the control program: the current mirror and driver descriptions with their
// catalogues, the output engine with its hardware backends, the display model, the control
// groups and voltages, and the run modes. The window implements the timer and the indicator
// views; tests use fakes and run the whole system without widgets.
class MirrorSystem {
public:
    // Opens the port backend chosen by settings (PortOpenAttempts tries) and the USB backend,
    // loads the placeholder descriptions, starts the output thread idle and sets the run mode to
    // manual, stopped. Absent hardware never stops the start: when the port backend cannot be
    // opened, PortInstalled() is false, the notice ParallelUnavailable() is shown once, USB
    // drivers work and a parallel driver choice is refused with that reason.
    MirrorSystem(Notices& notices, const HardwareSettings& settings, RunTimerControl& runTimer,
                 RunModeView& runView, MirrorSystemOptions options = {});
    ~MirrorSystem();
    MirrorSystem(const MirrorSystem&) = delete;
    MirrorSystem& operator=(const MirrorSystem&) = delete;

    bool PortInstalled() const { return PortOpen; }
    const std::string& PortError() const { return PortErrorText; }
    // Why parallel output is unavailable and what to change (empty while it works), and the
    // same in one line for the status line.
    const std::string& ParallelUnavailable() const { return ParallelUnavailableNotice; }
    std::string ParallelUnavailableStatusText() const;
    // The loaded mirror's description file (empty before the first mirror choice).
    std::filesystem::path MirrorDescriptionPath() const;
    // The code of every channel of the current driver as the simulated driver decoded it at its
    // wire, not what the engine meant to send; nothing when the driver is no simulated one (real
    // drivers cannot be read back).
    std::optional<std::vector<int>> DriverCodes() const;

private:
    // Filled while the output engine is built, so declared before it.
    bool PortOpen = false;
    std::string PortErrorText;
    std::string ParallelUnavailableNotice;

public:
    Notices& Notice;
    const HardwareSettings Settings;
    const std::filesystem::path StartDirectory;
    const std::filesystem::path DeviceFolder;

    MirrorCtrl CurrentMirror;
    std::vector<MirrorListEntry> MirrorCatalog;
    std::string MirrorName = "Deformable Mirror";

    ZOLTdriverInfo DriverInfo;
    std::vector<ZOLTdriverListEntry> DriverCatalog;
    std::string DriverName = "Mirror Driver";

    // The simulated drivers when ZOLT.ini selects them (borrowed from the output engine).
    SimulatedParallelDriver* PortSimulator = nullptr;
    SimulatedUsbDriver* UsbSimulator = nullptr;

    std::unique_ptr<ZOLToutputThread> Output;
    TActuatorPlot Plot;
    // What the groups write goes to the engine, and to the bench when it publishes.
    VoltageTap GroupOutput;
    ControlGroups Groups;
    // Voltages a script names, checked whole and set as clicks set them.
    VoltageRequests Requests;
    // What clicks on either mirror view do, and the values both views share.
    MirrorDisplayControl Display;
    RunModes Modes;
    // The Generator page's waveform settings and pulse loop (the run timer's pulse step).
    Generator Waves;
    // The pattern set, the Sequence page's operations and pattern cycling.
    PatternSequence Patterns;
    // Applying mirror descriptions and actuator maps, and the driver choice.
    MirrorLoader Mirrors;
    DriverLoader Drivers;
    // The Zernike controls of the Sequence page.
    Zernike Aberrations;
    // The simulated bench's publisher when ZOLT.ini [Bench] Publish is on and the file could be
    // opened (null otherwise; BenchError says why not when it was wanted).
    std::unique_ptr<BenchPublisher> Bench;
    std::string BenchError;
    static constexpr const char* BenchCaption = "ZOLT -- Simulated Bench";
    static constexpr const char* LoopSettingsCaption = "ZOLT -- Loop Settings";
    // The adaptive-optics loop (camera, sensor, calibration, loop thread); always made, settings
    // from ZOLT.ini [Loop]. Last: its thread stops first, while everything it uses still exists.
    std::unique_ptr<LoopControl> Loop;
};
