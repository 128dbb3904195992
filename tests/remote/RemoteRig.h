// RemoteRig: a control system on the demo devices and simulated drivers, with a dispatcher.
#pragma once

#include "RecordedNotices.h"
#include "app/MirrorSystem.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RoutedNotices.h"
#include "shaping/RunModes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

inline HardwareSettings SimulatedSettings() {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    settings.MakerName = SimulatedUsbDriver::SimulatedMakerName;
    return settings;
}

struct IdleRunTimer final : RunTimerControl, RunModeView {
    void SetInterval(int ms) override { Interval = ms; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
    int Interval = 0;
    bool Enabled = false;
};

// One control program's core over the demo device folder, driven by a dispatcher as the endpoint
// drives it. Operator messages reach Notice unless a request is being applied.
struct RemoteRig {
    static MirrorSystemOptions Options(std::filesystem::path startDirectory = {}) {
        MirrorSystemOptions options;
        options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
        options.StartDirectory = std::move(startDirectory);
        options.Drivers.PollMs = 2;
        return options;
    }

    // startDirectory: where the pattern folders are looked for (the current directory if empty).
    explicit RemoteRig(std::filesystem::path startDirectory = {})
        : System{Routed, SimulatedSettings(), Timer, Timer, Options(std::move(startDirectory))} {}

    RecordedNotices Notice;
    RoutedNotices Routed{Notice};
    IdleRunTimer Timer;
    MirrorSystem System;
    RemoteDispatcher Dispatcher{System, &Routed};

    // The reply to one request line, decoded.
    QJsonObject Send(const std::string& line) {
        const QByteArray reply = Dispatcher.HandleLine(QByteArray::fromStdString(line));
        return QJsonDocument::fromJson(reply).object();
    }
    // Sends a request that must succeed.
    QJsonObject Ok(const std::string& line) {
        const QJsonObject reply = Send(line);
        EXPECT_TRUE(reply.value("ok").toBool())
            << line << " -> " << reply.value("error").toString().toStdString();
        return reply;
    }
    std::vector<int> Codes() {
        std::vector<int> codes;
        for (const QJsonValue& v : Dispatcher.State().value("codes").toArray())
            codes.push_back(v.toInt());
        return codes;
    }
    void Load(const std::string& mirror, const std::string& driver) {
        Ok(R"({"cmd":"load_mirror","file":")" + mirror + R"("})");
        Ok(R"({"cmd":"load_driver","file":")" + driver + R"("})");
    }
};
