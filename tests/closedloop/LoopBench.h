// LoopBench: zolt's core on the simulated bench (demo mirror and driver, simulated camera), driven by script
// requests.
#pragma once

#include "RecordedNotices.h"
#include "SimulatedCameraConfig.h"
#include "app/LoopControl.h"
#include "app/LoopModelResponse.h"
#include "app/MirrorSystem.h"
#include "platform/simulated/SimulatedUsbDriver.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RoutedNotices.h"
#include "shaping/RunModes.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct LoopBenchTimer final : RunTimerControl, RunModeView {
    void SetInterval(int) override {}
    void SetEnabled(bool) override {}
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};

// The 37-channel demo mirror on the simulated USB driver, publishing to a bench file of its own
// that the simulated camera (panx.ini in a temporary XDG_CONFIG_HOME) renders.
class LoopBench {
public:
    static constexpr const char* MirrorFile = "MMDM_37ch_15mm.ini";
    static constexpr const char* DriverFile = "USB_DI_40ch_12bit.ini";

    // image: "shack-hartmann" or "psf"; bench: further [Bench] lines of panx.ini.
    explicit LoopBench(const std::string& image = "shack-hartmann", const std::string& bench = "");
    ~LoopBench();

    // Rewrites panx.ini (read by the camera when it is next opened).
    void WriteCamera(const std::string& simulator, const std::string& bench);

    QJsonObject Send(const std::string& line);
    QJsonObject Ok(const std::string& line);
    // Runs the GUI thread's events until pred holds (false after a generous bound).
    bool PumpUntil(const std::function<bool()>& pred, std::chrono::seconds bound = std::chrono::seconds(120));
    // The loop's state reply after the events so far.
    QJsonObject State();
    // Waits until the loop is open again after long work; its state then.
    QJsonObject WaitOpen();
    // Waits until the bench file shows the surface of the voltages set last.
    void WaitPublished();

    // The bench's model and pupil, and the wavefront it shows for squared voltages.
    LoopModelSource Model();
    // The wavefront the bench file holds now (micrometres).
    BenchWavefront Published();
    std::vector<int> Codes();

    std::filesystem::path Dir;
    std::filesystem::path BenchPath;
    std::string Image;
    std::string BenchLines;
    SimulatedCameraConfig Camera;
    RecordedNotices Notice;
    RoutedNotices Routed{Notice};
    LoopBenchTimer Timer;
    std::unique_ptr<MirrorSystem> System;
    std::unique_ptr<RemoteDispatcher> Dispatcher;
};

// The truth of a residual: the published mirror wavefront plus the bench's static terms
// (micrometres RMS by Noll index) over the pupil, piston and tilt removed.
struct TruthFigures {
    double RmsUm = 0.0;
    double Strehl = 0.0; // exp(-(2 pi rms / lambda)^2)
};
TruthFigures Truth(const BenchWavefront& mirror, const std::vector<double>& benchTerms, double wavelengthNm);

// [Bench] lines Z2=.. for terms (index = Noll).
std::string ZernikeLines(const std::vector<double>& terms);
