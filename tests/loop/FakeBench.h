// FakeBench: an in-test camera, sensor and mirror over one linear plant, with faults on demand.
#pragma once

#include "LinearPlant.h"
#include "camera/CameraFrames.h"
#include "loop/LoopMirror.h"
#include "sensing/WavefrontSensor.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The mirror's voltages, as the loop thread writes them and the test thread looks at them.
class FakeMirror : public LoopMirror {
public:
    FakeMirror(int actuators, double startVolts, int limit)
        : Count(actuators), Limit(limit), Held(static_cast<std::size_t>(actuators), startVolts) {}

    int Actuators() const override { return Count; }
    int VoltageLimit() const override {
        std::lock_guard lock(Mutex);
        return Limit;
    }
    std::string Setup() const override {
        std::lock_guard lock(Mutex);
        return SetupLine;
    }
    std::vector<double> Volts() const override {
        std::lock_guard lock(Mutex);
        return Held;
    }
    Result<void> Apply(std::span<const double> volts) override {
        std::unique_lock lock(Mutex);
        if (Interrupted)
            return Failure{"Interrupted"};
        ++Applies;
        if (Applies == HoldAt) {
            Holding = true;
            Changed.notify_all();
            Changed.wait(lock, [this] { return !Holding; });
            if (Interrupted)
                return Failure{"Interrupted"};
        }
        if (Applies == FailAt)
            return Failure{"SetGroupVoltages failed: the driver does not answer"};
        for (double v : volts)
            if (!(v >= 0.0 && v <= Limit))
                ++AboveLimit;
        Held.assign(volts.begin(), volts.end());
        if (Applies == LowerAt)
            Limit = LowerTo;
        return {};
    }
    void Interrupt() override {
        std::lock_guard lock(Mutex);
        Interrupted = true;
        Holding = false;
        Changed.notify_all();
    }
    void Resume() override {
        std::lock_guard lock(Mutex);
        Interrupted = false;
    }

    // Test side.
    void WaitUntilHeld() {
        std::unique_lock lock(Mutex);
        Changed.wait(lock, [this] { return Holding; });
    }
    void Release() {
        std::lock_guard lock(Mutex);
        Holding = false;
        Changed.notify_all();
    }
    int AppliesSoFar() const {
        std::lock_guard lock(Mutex);
        return Applies;
    }

    mutable std::mutex Mutex;
    std::condition_variable Changed;
    int Count;
    int Limit;
    std::vector<double> Held;
    std::string SetupLine = "DM9 on driver 1, map default, 9 groups";
    int Applies = 0;
    int HoldAt = -1;  // the Apply that waits for Release (or Interrupt)
    int FailAt = -1;  // the Apply that fails
    int LowerAt = -1; // after this Apply the limit drops to LowerTo
    int LowerTo = 0;
    int AboveLimit = 0;
    bool Holding = false;
    bool Interrupted = false;
};

// Each frame shows the mirror as it was one frame earlier (the exposure before the write), so a
// loop that drops no frame after a write reads the old shape.
class FakeCamera : public CameraFrames {
public:
    explicit FakeCamera(const FakeMirror& mirror) : Mirror(mirror) {}

    Result<void> Open(int width, int height) override {
        Width = width;
        Height = height;
        Opened = true;
        return {};
    }
    Result<CameraFrame> Next(int) override {
        if (Number + 1 == FailAt) {
            Opened = false;
            return Failure{"PollFrameCapture failed: the camera stopped answering"};
        }
        CameraFrame frame;
        frame.Width = Width;
        frame.Height = Height;
        frame.Number = ++Number;
        std::lock_guard lock(Mutex);
        Shown[frame.Number] = Previous.empty() ? Mirror.Volts() : Previous;
        Previous = Mirror.Volts();
        return frame;
    }
    void Close() override { Opened = false; }
    bool IsOpen() const override { return Opened; }

    std::vector<double> VoltsOf(std::uint64_t number) const {
        std::lock_guard lock(Mutex);
        return Shown.at(number);
    }

    const FakeMirror& Mirror;
    mutable std::mutex Mutex;
    std::map<std::uint64_t, std::vector<double>> Shown;
    std::vector<double> Previous;
    std::uint64_t Number = 0;
    std::uint64_t FailAt = 0; // the frame number that fails (0: none)
    int Width = 0, Height = 0;
    bool Opened = false;
};

// signal = D (V^2 - u0) + aberration of the volts the frame shows; or, as a focal-spot metric, one
// value that peaks where the aberration is cancelled.
class FakeSensor : public WavefrontSensor {
public:
    FakeSensor(const FakeCamera& camera, LinearPlant plant, bool metric = false)
        : Camera(camera), Plant(std::move(plant)), Metric(metric) {}

    Result<SensorReading> Read(const CameraFrame& frame) override {
        if (frame.Number == FailAt)
            return Failure{"Too few sub-apertures are lit: 3 of 12"};
        const std::vector<double> volts = Camera.VoltsOf(frame.Number);
        Eigen::VectorXd u(static_cast<Eigen::Index>(volts.size()));
        for (std::size_t i = 0; i < volts.size(); ++i)
            u(static_cast<Eigen::Index>(i)) = volts[i] * volts[i];
        const Eigen::VectorXd s = Plant.Signal(u);
        SensorReading reading;
        reading.ResidualRmsUm = s.norm() / std::sqrt(static_cast<double>(s.size()));
        reading.Strehl = std::exp(-reading.ResidualRmsUm * reading.ResidualRmsUm);
        if (Registered > 0) {
            const bool dark =
                std::any_of(volts.begin(), volts.end(), [&](double v) { return v > DarkAboveVolts; });
            reading.Lit.assign(static_cast<std::size_t>(Registered), true);
            for (int i = 0; dark && i < DarkSubApertures; ++i)
                reading.Lit[static_cast<std::size_t>(i)] = false;
        }
        if (Metric)
            reading.Signal = {reading.Strehl};
        else
            reading.Signal.assign(s.data(), s.data() + s.size());
        return reading;
    }
    int SignalCount() const override { return Metric ? 1 : static_cast<int>(Plant.D.rows()); }
    std::string Geometry() const override { return GeometryLine; }

    const FakeCamera& Camera;
    LinearPlant Plant;
    bool Metric;
    std::string GeometryLine = "shack-hartmann 256x256, 4x4 lenslets of 16 px, 12 lit";
    std::uint64_t FailAt = 0;
    // Registered sub-apertures the readings tell lit or not (0: none, as a metric); the first
    // DarkSubApertures of them go dark while any actuator is above DarkAboveVolts.
    int Registered = 0;
    int DarkSubApertures = 0;
    double DarkAboveVolts = 1e9;
};
