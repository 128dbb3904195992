// PanelFixture: the main window's non-widget parts a mirror display works on, over a simulated
// parallel port with the demo DI driver, and a mirror load done the way the program does it.
#pragma once

#include "RecordedNotices.h"
#include "app/MirrorDisplayControl.h"
#include "devices/MirrorInfo.h"
#include "model/ShapePlacement.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/UsbBackend.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "shaping/ControlGroups.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline const std::filesystem::path DemoDevices = ZOLT_DEMO_DEVICES_DIR;

// Records what the control shows on a window.
class RecordingDisplayView final : public MirrorDisplayControlView {
public:
    void StepChanged(int step) override { Steps.push_back(step); }
    void SetAllChanged(int value) override { SetAlls.push_back(value); }
    void MouseModeChanged(int item, const std::string& hint) override { Modes.emplace_back(item, hint); }
    void GroupChanged(int group) override { Groups.push_back(group); }

    std::vector<int> Steps, SetAlls, Groups;
    std::vector<std::pair<int, std::string>> Modes;
};

struct MirrorParts {
    // startThread: run the output loop (waveform tests); otherwise only the GUI-side operations.
    explicit MirrorParts(const std::string& driverFile = "Parallel_DI_40ch_8bit.ini",
                         bool startThread = false) {
        auto port = std::make_unique<SimulatedParallelDriver>();
        Port = port.get();
        OutputThreadOptions options;
        options.StartThread = startThread;
        Output =
            std::make_unique<ZOLToutputThread>(Notice, DemoDevices, std::move(port), nullptr, "", options);
        (void)Output->LoadDriver(driverFile);
        Groups = std::make_unique<ControlGroups>(Mirror, Plot, Output.get());
        Control = std::make_unique<MirrorDisplayControl>(Mirror, Plot, *Groups, Output.get());
        Plot.SetMirrorModel(Mirror.Model.get());
        Plot.SetGroupLookup(Groups.get());
    }

    // Shapes from the model, a fresh table, extra channels, a one-to-one channel map and the
    // one-to-one groups: what applying a mirror file leaves behind.
    void ApplyModel(int extras = 0) {
        const DM& model = *Mirror.Model;
        const int n = model.Actuators;
        Plot.SetActuatorCount(n);
        Plot.SetLayoutKind(model.ActuatorType);
        PlaceShapes(Plot, model, n);
        Plot.SetExtraCount(extras);
        Groups->AllocateControlGroups();
        Groups->ResizeActuatorVoltages(n + extras);
        std::vector<int> channels;
        for (int i = 0; i < n + extras; ++i)
            channels.push_back(i + 1);
        Output->SetChannelMap(static_cast<int>(channels.size()), channels);
        Groups->SetOneToOneGroups();
        Output->SetVoltageLimit(Mirror.LimitVoltage);
        Plot.FullScale = static_cast<float>(Mirror.LimitVoltage);
    }

    void LoadMirrorFile(const std::string& file, int extras = 0) {
        ASSERT_TRUE(Mirror.Load(file).Ok()) << file;
        ApplyModel(extras);
    }

    // A row of n hexagonal pads 1 mm apart on a 40 mm mirror.
    void LoadRow(int n, int limit, int extras = 0) {
        DM& model = *Mirror.Model;
        model.Actuators = n;
        model.ActuatorType = Circ;
        model.Diameter = 0.04;
        for (int i = 0; i < n; ++i) {
            DMActuator& a = model.Actuator[static_cast<std::size_t>(i)];
            a.X = 0.001 * (i - n / 2);
            a.Y = 0.0;
            a.Dpad = 0.001;
        }
        Mirror.LimitVoltage = limit;
        ApplyModel(extras);
    }

    // Puts v on element e (its group for an actuator) and sends everything.
    void SetVoltage(int e, int v) {
        Groups->SetChannelVoltage(e, v);
        Groups->ApplyVoltages();
    }

    int Code(int channel) const { return Port->DICode(channel); }

    RecordedNotices Notice;
    MirrorInfo Mirror{Notice, DemoDevices};
    TActuatorPlot Plot;
    SimulatedParallelDriver* Port = nullptr;
    std::unique_ptr<ZOLToutputThread> Output;
    std::unique_ptr<ControlGroups> Groups;
    std::unique_ptr<MirrorDisplayControl> Control;
};
