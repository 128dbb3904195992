// BenchPublisher: writes the wavefront of the predicted surface to the bench file as voltages change.
#pragma once

#include "output/OutputLoop.h"
#include "platform/BenchFile.h"
#include "platform/Result.h"
#include "surface/SurfaceWorker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class MirrorInfo;
class TActuatorPlot;

// Has a surface worker of its own, so the bench follows the mirror whether or not the surface
// window is open, and in headless runs. The voltage path only posts to the worker; the frame is
// written on the worker's thread when the surface is ready. The file holds the whole aperture at
// normal incidence: 2 x the surface deflection, in micrometres; its pupil is the one the Surface
// window uses for the mirror (surface.ini, read at each voltage set), else the whole aperture.
class BenchPublisher {
public:
    // Opens (creates) the bench file; mirror and plot are borrowed and must outlive the publisher.
    static Result<std::unique_ptr<BenchPublisher>> Open(const MirrorInfo& mirror, const TActuatorPlot& plot,
                                                        const std::filesystem::path& file);
    ~BenchPublisher();
    BenchPublisher(const BenchPublisher&) = delete;
    BenchPublisher& operator=(const BenchPublisher&) = delete;

    // Volts per actuator index as written to the driver (GUI thread).
    void VoltagesWritten(std::span<const int> volts);
    // What a running waveform drives over the voltages written (GUI thread, from the idle pass):
    // its actuators at its present level, and the written voltages again once it stops.
    void FollowWave(const std::optional<WaveSnapshot>& wave);
    // Where the pupil is read: surface.ini in the directory the program runs in by default.
    void SetOpticsFile(std::filesystem::path file) { OpticsPath = std::move(file); }

    // The wavefront of one computed surface, as published.
    static BenchWavefront WavefrontOf(const SurfaceFrame& frame);
    // Frames written so far, and why the last write failed (empty when it did not).
    long Published() const { return Count.load(); }
    std::string LastError() const;
    // The voltages the last set handed to the worker, by actuator index (GUI thread; empty before
    // the first set or without a surface model).
    const std::vector<int>& Submitted() const { return SubmittedVolts; }
    // Waits at most timeout until the bench file shows the surface of volts (as Submitted() gave
    // them): whether it does (any thread; for a caller that must not read the bench too early).
    bool WaitPublished(const std::vector<int>& volts, std::chrono::milliseconds timeout) const;
    const std::filesystem::path& Path() const { return Writer->Path(); }
    const SurfaceWorker& Work() const { return Worker; }

private:
    BenchPublisher(const MirrorInfo& mirror, const TActuatorPlot& plot,
                   std::unique_ptr<BenchFileWriter> writer);
    void News(); // worker thread
    void Submit();
    void FollowOptics(double apertureDiameter);

    const MirrorInfo& Mirror;
    const TActuatorPlot& Plot;
    SurfaceSettings Settings;
    std::filesystem::path OpticsPath;
    std::vector<int> Written;                 // by actuator index, GUI thread
    std::vector<int> SubmittedVolts;          // GUI thread
    std::optional<WaveSnapshot> Wave;         // as last followed
    std::unique_ptr<BenchFileWriter> Writer;  // worker thread, after construction
    std::shared_ptr<const SurfaceFrame> Last; // worker thread
    std::atomic<long> Count{0};
    mutable std::mutex ErrorLock;
    std::string Error;                     // guarded by ErrorLock
    std::vector<int> PublishedVolts;       // of the last frame written, guarded by ErrorLock
    mutable std::condition_variable Shown; // PublishedVolts changed
    // Last: it stops and joins first, while everything News uses still exists.
    SurfaceWorker Worker{[this] { News(); }};
};
