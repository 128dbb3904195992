// MapTestRig: the main window's device objects without widgets, a recording view and a scripted map dialog.
#pragma once

#include "RecordedNotices.h"
#include "WaitUntil.h"
#include "app/DeviceSetupView.h"
#include "app/DriverLoader.h"
#include "app/MirrorLoader.h"
#include "devices/MirrorCtrl.h"
#include "devices/ZOLTdriverInfo.h"
#include "model/TActuatorPlot.h"
#include "output/OutputClock.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"
#include "shaping/ControlGroups.h"
#include "shaping/VoltageChangeListener.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline const std::filesystem::path MapData = ZOLT_TEST_DATA_DIR;

// Time that moves only when the view waits.
class StepClock final : public OutputClock {
public:
    std::int64_t NowMs() override { return Now.load(); }
    void SleepMs(int ms) override { Now.fetch_add(ms); }
    std::atomic<std::int64_t> Now{5000};
};

// Records everything the loaders show, and the resets the control groups report. The write-rate
// wait advances the step clock; when the engine's thread runs, it then waits for the engine's test
// counters to show the test finished (bounded in real time), or a failed write to have stopped it,
// so no real time is slept on a guess.
class RecordingView final : public DeviceSetupView, public VoltageChangeListener {
public:
    void ShowStatus(StatusKind kind, const std::string& text) override { Statuses.push_back({kind, text}); }
    void ShowActuatorMapText(const std::string& text) override { MapText = text; }
    void ShowCurrentMirror(const std::vector<std::string>& lines) override { MirrorLines = lines; }
    void ShowCurrentDriver(const std::vector<std::string>& lines) override { DriverLines = lines; }
    void ShowLimitVoltage(const std::string& text) override { LimitText = text; }
    void SetMirrorName(const std::string& name) override { MirrorName = name; }
    void SetDriverName(const std::string& name) override { DriverName = name; }
    void RepaintHeaderStrip() override { ++StripRepaints; }
    void VoltagesReplaced(VoltageChange change) override {
        if (change == VoltageChange::Reset)
            ++ZernikeClears;
    }
    void RedrawDisplays() override { ++Redraws; }
    void BeginSpeedTestWait(const std::string& text) override {
        WaitText = text;
        ++WaitsBegun;
    }
    bool WaitSpeedTest(int ms) override {
        ++WaitCalls;
        if (Clock != nullptr)
            Clock->SleepMs(ms);
        if (Engine != nullptr && !WaitUntil([this] {
                return Engine->GetRequestedMode() != OutputMode::SpeedTest || Engine->GetSpeedTestFailed() ||
                       Engine->GetSpeedTestCount() == Engine->GetSpeedTestTarget();
            })) {
            ADD_FAILURE() << "the engine's write-rate test did not finish";
            return false;
        }
        return CancelAtCall == 0 || WaitCalls < CancelAtCall;
    }
    void EndSpeedTestWait() override { ++WaitsEnded; }
    void ShowSpeedTestProgress(int done, int target) override { Progress.emplace_back(done, target); }

    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> texts;
        for (const auto& s : Statuses)
            texts.push_back(s.second);
        return texts;
    }

    StepClock* Clock = nullptr;
    const ZOLToutputThread* Engine = nullptr; // set when the engine's thread runs
    int CancelAtCall = 0;                     // 0: never cancel
    std::vector<std::pair<StatusKind, std::string>> Statuses;
    std::string MapText = MirrorLoader::NoMapText;
    std::vector<std::string> MirrorLines, DriverLines;
    std::string LimitText, MirrorName, DriverName, WaitText;
    int StripRepaints = 0, ZernikeClears = 0, Redraws = 0, WaitsBegun = 0, WaitsEnded = 0, WaitCalls = 0;
    std::vector<std::pair<int, int>> Progress; // (done, target) of the write-rate test
};

// Answers the map dialog from a script and remembers how it was opened.
class ScriptedMapDialog final : public ActuatorMapDialog {
public:
    std::optional<std::filesystem::path> ChooseActuatorMap(const std::filesystem::path& initialFolder,
                                                           const std::string& filterText,
                                                           const std::string& mask) override {
        Folder = initialFolder;
        Filter = filterText;
        Mask = mask;
        ++Runs;
        return Answer;
    }
    std::optional<std::filesystem::path> Answer;
    std::filesystem::path Folder;
    std::string Filter, Mask;
    int Runs = 0;
};

struct RigOptions {
    bool StartThread = false;
    bool SimulatedPort = true;
    int MaxWaitMs = 120000;
};

// The objects in the order the main window creates them, all on the fixture folder.
struct MapRig {
    explicit MapRig(RigOptions o = {}, std::filesystem::path folder = MapData) {
        std::unique_ptr<SimulatedParallelDriver> port;
        if (o.SimulatedPort) {
            port = std::make_unique<SimulatedParallelDriver>();
            Port = port.get();
        }
        auto usb = std::make_unique<SimulatedUsbDriver>(SimulatedUsbDriver::DefaultDevices());
        usb->SetSleep([](unsigned) {});
        Usb = usb.get();
        OutputThreadOptions options;
        options.UsbTimeoutMs = 3;
        options.Clock = &Clock;
        options.StartThread = o.StartThread;
        options.PollIntervalMs = 5;
        Output = std::make_unique<ZOLToutputThread>(Notice, folder, std::move(port), std::move(usb),
                                                    SimulatedUsbDriver::SimulatedMakerName, options);
        Mirror = std::make_unique<MirrorCtrl>(Notice, folder);
        Driver = std::make_unique<ZOLTdriverInfo>(Notice, folder);
        Groups = std::make_unique<ControlGroups>(*Mirror, Plot, Output.get());
        Mirrors = std::make_unique<MirrorLoader>(*Mirror, *Driver, Plot, *Groups, *Output, Notice, folder);
        Mirrors->SetView(&View);
        Mirrors->SetMapDialog(&Dialog);
        DriverLoaderOptions d;
        d.Clock = &Clock;
        d.MaxWaitMs = o.MaxWaitMs;
        Groups->SetChangeListener(&View);
        Drivers = std::make_unique<DriverLoader>(*Driver, *Output, *Mirrors, *Groups, Notice, d);
        Drivers->SetView(&View);
        View.Clock = &Clock;
        if (o.StartThread)
            View.Engine = Output.get();
    }

    // The window's description and the engine's, without the write-rate test.
    void UseDriver(const std::string& file) {
        (void)Driver->Load(file);
        (void)Output->LoadDriver(file);
    }

    std::vector<int> EngineMap(int n) const {
        std::vector<int> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back(Output->ChannelMapEntry(i));
        return entries;
    }

    RecordedNotices Notice;
    StepClock Clock;
    SimulatedParallelDriver* Port = nullptr;
    SimulatedUsbDriver* Usb = nullptr;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<MirrorCtrl> Mirror;
    std::unique_ptr<ZOLTdriverInfo> Driver;
    TActuatorPlot Plot;
    std::unique_ptr<ControlGroups> Groups;
    RecordingView View;
    ScriptedMapDialog Dialog;
    std::unique_ptr<MirrorLoader> Mirrors;
    std::unique_ptr<DriverLoader> Drivers;
};
