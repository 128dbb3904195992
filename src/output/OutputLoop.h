// OutputLoop: the output thread: idle, the write-rate test and the waveform.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "output/ChannelWriter.h"
#include "output/UsbFailureReport.h"
#include "output/WaveArithmetic.h"

class DriverTable;
class OutputClock;
class UpdateMailbox;

// Modes of the output loop. SetOutputMode accepts the values 0..5, which callers may give as
// static_cast<OutputMode>(n); anything but Waveform and SpeedTest runs the idle loop.
enum class OutputMode : int {
    Waveform = 2,
    Idle = 3,
    SpeedTest = 4,
};

// A failure the loop met, kept for the GUI to report.
struct LoopFailure {
    WriteFailure What = WriteFailure::Waveform;
    std::vector<int> Channels;
    std::uint64_t WritesDone = 0;
};

// What a running waveform puts on the mirror: the actuators (0-based) whose channels it drives
// and the volts of the code its latest tick wrote, rounded.
struct WaveSnapshot {
    std::vector<int> Actuators;
    int Volts = 0;
};

// The loop runs on its own thread; every other operation is the GUI's (any thread for the
// getters). Parameters are atomics, stored before the change is announced. Announcements are
// per-kind counters (mode, waveform) that the loop compares with its own copies, so no change
// is ever lost, however many arrive between two looks. The loop writes through the writer,
// resolves through the table and serves the mailbox's USB updates between its own work.
class OutputLoop {
public:
    OutputLoop(DriverTable& table, ChannelWriter& writer, UpdateMailbox& mailbox, OutputClock& clock,
               int pollIntervalMs);
    // Stops and joins the thread.
    ~OutputLoop();
    OutputLoop(const OutputLoop&) = delete;
    OutputLoop& operator=(const OutputLoop&) = delete;

    // Starts the thread in idle mode (once every part it uses exists).
    void Start();
    bool Running() const { return Thread.joinable(); }
    // Wakes the waiting loop (a posted update).
    void Wake();

    // Ignored without groups (before the first driver) or for modes outside 0..5.
    void SetOutputMode(OutputMode mode);
    // Resets the test counters and requests SpeedTest; each call runs one fresh measurement.
    void StartSpeedTest();
    // n above ChannelCount-1 becomes ChannelCount-1.
    void SetWaveTarget(int n);
    // Only Sine, Triangle and Square are accepted.
    void SetWaveType(WaveShape type);
    // Not a number: ignored.
    void SetWaveFrequency(float hz);
    // Held to 0..MaxVoltage.
    void SetWaveAmplitude(int volts);
    // Returns once every waveform tick that may have resolved its codes before the call has been
    // written (or has given up). After a limit change, no code of the old limit is then on its way.
    void AwaitTicksUnderWay() const;

    OutputMode GetRequestedMode() const { return RequestedMode.load(std::memory_order_acquire); }
    OutputMode GetCurrentMode() const { return CurrentMode.load(std::memory_order_acquire); }
    int GetSpeedTestCount() const { return SpeedTestCount.load(std::memory_order_acquire); }
    int GetSpeedTestTarget() const { return SpeedTestTarget.load(std::memory_order_acquire); }
    bool GetSpeedTestFailed() const { return SpeedTestFailed.load(std::memory_order_acquire); }
    float GetWriteRate() const { return WriteRate.load(std::memory_order_acquire); }
    int GetWaveTarget() const { return WaveTarget.load(std::memory_order_acquire); }
    WaveShape GetWaveType() const { return WaveType.load(std::memory_order_acquire); }
    float GetWaveFrequency() const { return WaveFrequency.load(std::memory_order_acquire); }
    int GetWaveAmplitude() const { return WaveAmplitude.load(std::memory_order_acquire); }
    bool TakeMeasuredPeriod(double& seconds);
    double GetMeasuredPeriod() const { return MeasuredPeriod.load(std::memory_order_acquire); }
    std::uint64_t GetPeriodCount() const { return PeriodCount.load(std::memory_order_acquire); }
    std::uint32_t GetModeChanges() const { return ModeChanges.load(std::memory_order_acquire); }
    std::uint32_t GetWaveChanges() const { return WaveChanges.load(std::memory_order_acquire); }
    std::uint64_t GetWaveTicks() const { return WaveTicks.load(std::memory_order_relaxed); }

    // Nothing while no waveform runs or before its first tick.
    std::optional<WaveSnapshot> RunningWave() const;
    // The failures met since the last call, oldest first.
    std::vector<LoopFailure> TakeFailures();

private:
    void Run(std::stop_token stop);
    void RunIdle(std::stop_token& stop);
    void RunSpeedTest(std::stop_token& stop);
    void RunWaveform(std::stop_token& stop);
    // One waveform tick: its channels resolved into WaveTargets (the limited code returned), and
    // written; Failed stops the waveform and records the channels not written.
    int ResolveTick(int target, int assigned, int code);
    SendResult SendTick(const std::function<bool()>& otherMode);
    // Waits up to the poll interval for a mode change; true when one was seen.
    bool WaitForModeChange(std::stop_token& stop);
    void Announce(std::atomic<std::uint32_t>& counter);
    // Writes the update the GUI handed over, if any.
    void ServeUpdate(std::stop_token& stop);
    void RecordFailure(LoopFailure failure);
    // A completed period at nowUs: periods is the wave's count so far.
    void ReportPeriods(std::int64_t periods, std::int64_t nowUs);

    DriverTable& Table;
    ChannelWriter& Writer;
    UpdateMailbox& Mailbox;
    OutputClock& Clock;
    const int PollIntervalMs;

    std::atomic<OutputMode> RequestedMode{OutputMode::Idle};
    std::atomic<OutputMode> CurrentMode{OutputMode::Idle};
    std::atomic<int> SpeedTestCount{0};
    std::atomic<int> SpeedTestTarget{0};
    std::atomic<bool> SpeedTestFailed{false};
    std::atomic<std::uint32_t> SpeedTestRequests{0};
    std::atomic<float> WriteRate{1.3e6f};
    std::atomic<int> WaveTarget{0};
    std::atomic<WaveShape> WaveType{WaveShape::Sine};
    std::atomic<float> WaveFrequency{100.0f};
    std::atomic<int> WaveAmplitude{100};
    std::atomic<double> MeasuredPeriod{-1.0};
    std::atomic<bool> PeriodMeasured{false};
    std::atomic<std::uint64_t> PeriodCount{0};
    std::atomic<std::uint64_t> WaveTicks{0};
    std::atomic<int> LastWaveCode{-1}; // the code of the latest waveform tick; -1 before the first
    // Waveform ticks begun (counted before their codes are resolved) and the last one written.
    std::atomic<std::uint64_t> TicksBegun{0};
    std::atomic<std::uint64_t> TicksEnded{0};

    // Change announcements: the setters bump a counter under ChangeLock (exclusive) and wake the
    // loop; a look copies both under ChangeLock (shared).
    mutable std::shared_mutex ChangeLock;
    std::condition_variable_any ChangeSignal;
    std::atomic<std::uint32_t> ModeChanges{0};
    std::atomic<std::uint32_t> WaveChanges{0};

    // Failures the loop met, reported by the GUI.
    std::mutex FailureLock;
    std::vector<LoopFailure> Failures;

    // Loop thread only.
    std::uint32_t SeenModeChanges = 0;
    std::uint32_t SeenWaveChanges = 0;
    std::uint32_t SeenSpeedTestRequests = 0;
    std::vector<ChannelTarget> WaveTargets; // one tick's writes
    // The period measurement: the wave's periods and the time of the last completed one, and a
    // reference (a period boundary, or the wave's start) the mean period is taken from.
    std::int64_t PeriodsSeen = 0;
    std::int64_t LastBoundaryUs = 0;
    std::int64_t ReferenceUs = 0;
    std::int64_t ReferencePeriods = 0;
    bool HasReference = false;

    std::jthread Thread; // last
};
