// ZOLToutputThread: the output engine: volts to codes, channel map, driver-side groups, waveform loop,
// write-rate test.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "devices/ZOLTdriverInfo.h"
#include "output/OutputClock.h"
#include "output/OutputView.h"
#include "output/ParallelTransport.h"
#include "output/UsbFailureReport.h"
#include "output/UsbTransport.h"
#include "output/VoltageOutput.h"
#include "platform/PortBackend.h"
#include "platform/UsbBackend.h"

class Notices;

// Modes of the output loop. SetOutputMode accepts 0..5; anything but 2 and 4 runs the idle loop.
enum OutputMode : int {
    OutputWaveform = 2,
    OutputIdle = 3,
    OutputSpeedTest = 4,
};

// Waveform shapes (WaveType).
enum WaveShape : int {
    WaveSine = 1,
    WaveTriangle = 2,
    WaveSquare = 3,
};

// One entry of DriverGroups: the actuator indices of a control group, in the order they were added.
struct DriverGroup {
    int Count = 0;
    std::vector<int> Members; // capacity ChannelCount; the first Count entries are valid
};

// The per-tick constants of a waveform, derived from the amplitude and the driver's codes per volt.
struct WaveLevels {
    float Half = 0.0f;  // 0.5 * CodesPerVolt * amplitude
    float Slope = 0.0f; // 2 * Half / pi
    int High = 0;       // truncation of 2 * Half
};

// Construction options; the defaults are the product's.
struct OutputThreadOptions {
    // Time source for the write-rate test and the waveform period (borrowed; null = steady clock).
    OutputClock* Clock = nullptr;
    // How often the idle and post-test loops look for a mode change when nothing wakes them.
    // Setters wake the loop at once, so this bounds only the reaction to a missed wake-up.
    int PollIntervalMs = 100;
    // Per-transfer USB time-out (tests shorten it).
    unsigned UsbTimeoutMs = UsbTransport::DefaultTimeoutMs;
    // How long a static USB update may hold the GUI thread before the view's wait dialog opens,
    // and the slices the GUI then waits in while it goes on handling events.
    int WriteWaitDelayMs = 250;
    int WriteWaitSliceMs = 40;
    // False: no thread is started (tests that only exercise the GUI-side operations).
    bool StartThread = true;
};

// The output engine. It owns the driver description used for output (Driver), the map from
// actuator index to driver channel (ChannelMap), a driver-side copy of the control groups
// (DriverGroups), the parallel and USB transports, and the output thread itself.
//
// Threads. Two threads use this object: the GUI thread, which calls every public operation, and
// the output thread, which runs the loop (idle, write-rate test, waveform). Static voltages
// (WriteVoltages, the zeroing of LoadDriver) are written before the call returns. For parallel
// drivers they are written on the calling thread. A USB write can take ten attempts of 10 s
// each, so a USB update is handed to the loop, which writes it between its own work; the GUI
// waits for it, and when that takes more than WriteWaitDelayMs the view's dialog keeps the
// window answering and its Cancel ends the attempts. Once one write of an update has used all
// its attempts, the rest of that update is not tried: it is reported as not written.
//
// Failures. Channels a USB update did not write are reported at once (UsbFailureReport). A
// waveform or write-rate test whose write used all its attempts stops; the GUI reports it with
// PollOutput, which the window's idle pass calls.
//
// Guarding:
//  - One channel lock around every channel write, so that a GUI write and a loop write never
//    interleave their register or packet sequences (they are multi-step transfers).
//  - A table lock (shared/exclusive) around Driver's output values, ChannelMap and DriverGroups:
//    the loop and WriteVoltages resolve channels and codes under it, LoadDriver and the map and
//    group operations change under it. No transfer runs under it, so a slow device never keeps
//    the GUI's table changes waiting. The GUI should still idle the loop before changing them
//    (SetOutputMode(3), then wait until GetCurrentMode() == 3), so that a waveform never sees
//    half a regrouping; doing it anyway is safe, only the waveform may momentarily drive the old
//    or new group.
//  - An update lock around the USB update handed to the loop and its result, and a failure lock
//    around the failures the loop met until the GUI reports them.
//  - Loop parameters (mode, waveform settings, voltage limit) are atomics, stored before the
//    change is announced. Announcements are per-kind counters (ModeChanges, WaveChanges) that the
//    loop compares with its own copies, so no change is ever lost, however many arrive between
//    two looks.
//
// Safety limits live in one place, CodeForVolts / LimitCode: every code that reaches a transport
// passes LimitCode, which holds it to 0..the code of VoltageLimit, the driver's MaxDigitalValue
// and the transport's width. A channel the transport cannot address is not written at all.
class ZOLToutputThread final : public VoltageOutput {
public:
    static constexpr int ChannelMapSize = 1024;

    // Creates the engine with its own driver description (loads "No_Driver.ini" from
    // deviceFolder, messages to notices), creates the USB device connection (opens candidate 0 if
    // present) and starts the thread in idle mode. port and usb are owned and may be null (no
    // parallel port / no USB support: writes through them are skipped). makerName is the
    // 10-character manufacturer name of the USB driver devices (ZOLT.ini [USB] MakerName).
    ZOLToutputThread(Notices& notices, std::filesystem::path deviceFolder, std::unique_ptr<PortBackend> port,
                     std::unique_ptr<UsbBackend> usb, std::string makerName,
                     OutputThreadOptions options = {});
    // Stops and joins the thread (the product never destroys it before exit; tests do).
    ~ZOLToutputThread() override;

    ZOLToutputThread(const ZOLToutputThread&) = delete;
    ZOLToutputThread& operator=(const ZOLToutputThread&) = delete;

    // ---- Configuration (GUI thread; the loop should be idle, see above) ----

    // Loads the driver description fileName from the device folder into Driver, rebuilds
    // DriverGroups (identity ChannelMap, every actuator in group 0), and for USB drivers (UsbDI,
    // UsbAX) runs ConnectUsb again while the operator answers Retry. Then writes code 0 to every
    // actuator index 0..ChannelCount-1. The actuator map and the groups must be sent again
    // afterwards. Returns Driver.Load's result (0 file found, 1 missing). A missing or refused
    // description changes nothing here: the previous driver, its groups and its map stay.
    int LoadDriver(const std::string& fileName);

    // ChannelMap[i] = channels[i] - 1 for i < min(count, channels.size()), else -1, for i from 0
    // to ChannelCount-1. Channel numbers are 1-based; 0 or below means not connected.
    void SetChannelMap(int count, std::span<const int> channels);

    // Moves actuator index a into group g: removed from every other group, appended to g unless
    // already there. Ignored without groups, for g outside 0..ChannelCount or a outside 0..1023.
    void SetActuatorGroup(int g, int a) override;

    // Group 0 = actuators 0..ChannelCount-1 in order, every other group empty.
    void ResetGroups() override;

    // VoltageLimit = the smaller of v and the driver's MaxVoltage (any thread; atomic).
    void SetVoltageLimit(int volts);

    // ---- Static output (GUI thread) ----

    // For each actuator index i from 0 to ChannelCount-1 that volts covers: the code of volts[i]
    // (CodeForVolts) to ChannelMap[i]. Indices beyond volts.size() are not written. A call made
    // while an earlier one still waits (a timer handled in the wait dialog) replaces the update
    // queued behind it and returns at once: only the latest voltages matter.
    void WriteVoltages(std::span<const int> volts) override;

    // ---- What the window shows (GUI thread) ----

    // The view of failed writes, the driver indicator and the wait dialog (null: messages only,
    // and a slow USB update blocks the caller until it ends).
    void SetView(OutputView* view);
    // Reports what the loop met since the last call (a waveform or write-rate test stopped by a
    // failing write) and ends the failing indicator once a write has succeeded again.
    void PollOutput();
    // Output is failing: a write used all its attempts and none has succeeded since.
    bool OutputFailing() const { return Report.Failing(); }

    // The wait dialog's texts: while the loop writes, and once Cancel waits for the transfer
    // under way (at most one time-out).
    static constexpr const char* WriteWaitText = "Waiting for the USB driver to take the voltages";
    static constexpr const char* WriteCancellingText =
        "Cancelling: waiting for the transfer under way to end";

    // ---- Loop control (GUI thread; each stores its value, then announces the change) ----

    // Ignored before the first LoadDriver or for modes outside 0..5.
    void SetOutputMode(int mode);
    // Resets the test counters and requests SpeedTest. Each call runs one fresh measurement,
    // even when the loop is still in SpeedTest mode from an earlier test.
    void StartSpeedTest();
    // n above ChannelCount-1 becomes ChannelCount-1.
    void SetWaveTarget(int n);
    // Only 1, 2 and 3 are accepted.
    void SetWaveType(int type);
    void SetWaveFrequency(float hz);
    // Held to 0..MaxVoltage.
    void SetWaveAmplitude(int volts);

    // ---- Values the GUI reads (any thread; atomics) ----

    int GetRequestedMode() const { return RequestedMode.load(std::memory_order_acquire); }
    int GetCurrentMode() const { return CurrentMode.load(std::memory_order_acquire); }
    // The write-rate test is finished when GetRequestedMode() == 4 and the two counts are equal;
    // WriteRate already holds the new figure by then.
    int GetSpeedTestCount() const { return SpeedTestCount.load(std::memory_order_acquire); }
    int GetSpeedTestTarget() const { return SpeedTestTarget.load(std::memory_order_acquire); }
    // The write-rate test stopped at a write that used all its attempts; WriteRate keeps its
    // previous figure.
    bool GetSpeedTestFailed() const { return SpeedTestFailed.load(std::memory_order_acquire); }
    float GetWriteRate() const { return WriteRate.load(std::memory_order_acquire); }
    int GetVoltageLimit() const { return VoltageLimit.load(std::memory_order_acquire); }
    int GetWaveTarget() const { return WaveTarget.load(std::memory_order_acquire); }
    int GetWaveType() const { return WaveType.load(std::memory_order_acquire); }
    float GetWaveFrequency() const { return WaveFrequency.load(std::memory_order_acquire); }
    int GetWaveAmplitude() const { return WaveAmplitude.load(std::memory_order_acquire); }

    // The waveform period: the loop stores the length of each completed period in seconds, then
    // raises the flag. The GUI's idle handler calls TakeMeasuredPeriod: true (and the period)
    // when a period was reported since the last call; the flag is cleared by the call.
    bool TakeMeasuredPeriod(double& seconds);
    double GetMeasuredPeriod() const { return MeasuredPeriod.load(std::memory_order_acquire); }
    // Completed periods since construction.
    std::uint64_t GetPeriodCount() const { return PeriodCount.load(std::memory_order_acquire); }

    // Change announcements so far, per kind (mode, waveform parameters).
    std::uint32_t GetModeChanges() const { return ModeChanges.load(std::memory_order_acquire); }
    std::uint32_t GetWaveChanges() const { return WaveChanges.load(std::memory_order_acquire); }
    // Waveform ticks so far (one code computed and written per tick).
    std::uint64_t GetWaveTicks() const { return WaveTicks.load(std::memory_order_relaxed); }

    // What a running waveform puts on the mirror, which never passes the display model: the
    // actuators (0-based) whose channels it drives and the volts of the code its latest tick
    // wrote, rounded. Nothing while no waveform runs or before its first tick. GUI thread.
    struct WaveSnapshot {
        std::vector<int> Actuators;
        int Volts = 0;
    };
    std::optional<WaveSnapshot> RunningWave() const;

    // ---- Inspection (GUI thread) ----

    bool HasGroups() const;
    int ChannelMapEntry(int index) const;
    // Member count of driver-side group g (0 without groups or for g out of range). The
    // waveform loop uses these counts where the form's table counts were used: the GUI keeps
    // both in step, and the loop then never reads the form's table, which may be reallocated.
    int GroupMemberCount(int g) const;
    std::vector<int> GroupMembers(int g) const;
    int LastAddressByte() const;
    bool UsbIsOpen() const;
    // The driver description used for output. Only the GUI thread reads it; the loop uses the
    // copy of its output values taken under the table lock.
    const ZOLTdriverInfo& Driver() const { return DriverInfo; }

    // ---- The conversion (pure; exposed for tests) ----

    // The limits a code is held to for the current driver.
    struct CodeLimits {
        float CodesPerVolt = 0.0f;
        int VoltageLimit = 0; // volts
        int MaxCode = 0;      // smallest of MaxDigitalValue, the transport's width, and the limit's code
    };
    // volts -> code: the smaller of volts and limit, below 0 becomes 0, times CodesPerVolt as a
    // 32-bit float product, truncated toward zero, then LimitCode.
    static int CodeForVolts(int volts, const CodeLimits& limits);
    // A computed code (waveform) held to 0..limits.MaxCode.
    static int LimitCode(int code, const CodeLimits& limits);
    // Code width of a driver type's transport (0 for none).
    static int TransportMaxCode(int driverType);
    // Highest channel a driver type's transport can address (-1 for none).
    static int TransportMaxChannel(int driverType);

    // Waveform: levels for an amplitude, and the code at a phase (0 <= phase <= 2*pi).
    static WaveLevels WaveLevelsFor(float codesPerVolt, int amplitude);
    static int WaveCode(int type, float phase, const WaveLevels& levels);
    // Phase advance per tick: m * (frequency * 2 * pi / writeRate), each product a 32-bit float.
    static float PhaseStep(int memberCount, float frequency, float writeRate);

private:
    struct DriverOutput {
        int Type = DriverNone;
        int ChannelCount = 0;
        int MaxVoltage = 0;
        int MaxDigitalValue = 0;
        float CodesPerVolt = 0.0f;
    };

    // One channel write resolved under TableLock: the transport, the channel and the limited code.
    struct ChannelTarget {
        int Type = DriverNone;
        int Channel = -1;
        int Code = 0;
    };
    enum class SendResult { Written, Failed, Cancelled, Skipped };
    // What a static update did not write (0-based driver channels).
    struct UpdateResult {
        std::vector<int> NotWritten;
        bool Cancelled = false;
        std::uint64_t WritesDone = 0; // UsbWritesDone when the update ended
    };
    // A failure the loop met, kept for the GUI to report.
    struct LoopFailure {
        WriteFailure What = WriteFailure::Waveform;
        std::vector<int> Channels;
        std::uint64_t WritesDone = 0;
    };

    void Run(std::stop_token stop);
    void RunIdle(std::stop_token& stop);
    void RunSpeedTest(std::stop_token& stop);
    void RunWaveform(std::stop_token& stop);
    // Waits up to the poll interval for a mode change; true when one was seen.
    bool WaitForModeChange(std::stop_token& stop);
    void Announce(std::atomic<std::uint32_t>& counter);

    // Callers hold TableLock (shared or exclusive).
    CodeLimits LimitsLocked() const;
    // False for an index without a connected channel.
    bool ResolveLocked(int code, int index, const CodeLimits& limits, ChannelTarget& target) const;
    // Calls visit(actuator) for each actuator a waveform on target drives: the members of group
    // target (at most its driver-side count) while target <= assigned, else actuator target - 1.
    // The loop and RunningWave share it, so the surface shows what the loop writes.
    template <typename Visit> void ForEachWaveActuatorLocked(int target, int assigned, Visit&& visit) const;
    void AllocateGroupsLocked(int n);
    void ResetGroupsLocked();
    int AssignedCountLocked() const;

    // One channel write under ChannelLock (never under TableLock); stop may end USB attempts.
    SendResult Send(const ChannelTarget& target, const std::function<bool()>& stop);
    // Writes codes[i] to actuator index i, in order; after a write that used all its attempts,
    // or once cancel is set (or stop, when given, is requested), the rest is not tried.
    UpdateResult ExecuteUpdate(const std::vector<int>& codes, const std::atomic<bool>& cancel,
                               const std::stop_token* stop);
    // GUI thread: writes one update (or queues it behind the one being waited for) and reports.
    void WriteCodes(std::vector<int> codes);
    bool HandsUpdatesToLoop() const;
    UpdateResult UpdateOnLoop(std::vector<int> codes);
    void ReportUpdate(const UpdateResult& result);
    // Loop thread: writes the update the GUI handed over, if any.
    void ServeUpdate(std::stop_token& stop);
    void RecordLoopFailure(LoopFailure failure);

    Notices& Notice;
    OutputClock& Clock;
    const OutputThreadOptions Options;
    std::unique_ptr<PortBackend> Port;
    std::unique_ptr<UsbBackend> Usb;
    ZOLTdriverInfo DriverInfo; // GUI thread only

    // Guarded by TableLock.
    mutable std::shared_mutex TableLock;
    DriverOutput Output;
    bool GroupsExist = false;
    std::vector<DriverGroup> DriverGroups;
    std::array<int, ChannelMapSize> ChannelMap;

    // Guarded by ChannelLock: the transports and their state (LastAddressByte, the packet).
    mutable std::mutex ChannelLock;
    ParallelTransport Parallel;
    UsbTransport UsbLink;
    // USB writes that succeeded so far (any thread; ends a burst of failures).
    std::atomic<std::uint64_t> UsbWritesDone{0};

    // The USB update handed to the loop and its result, guarded by UpdateLock. UpdatePosted is
    // raised under ChangeLock, so that the idle loop's wait sees it; CancelUpdate is the wait
    // dialog's Cancel.
    std::mutex UpdateLock;
    std::condition_variable UpdateDone;
    std::optional<std::vector<int>> PostedUpdate;
    std::optional<UpdateResult> FinishedUpdate;
    std::atomic<bool> UpdatePosted{false};
    std::atomic<bool> CancelUpdate{false};

    // Failures the loop met, guarded by FailureLock, reported by PollOutput.
    std::mutex FailureLock;
    std::vector<LoopFailure> LoopFailures;

    // GUI thread only.
    OutputView* View = nullptr;
    UsbFailureReport Report;
    bool UpdateInProgress = false;
    std::optional<std::vector<int>> QueuedCodes;

    // Loop parameters and reports.
    std::atomic<int> RequestedMode{OutputIdle};
    std::atomic<int> CurrentMode{OutputIdle};
    std::atomic<int> SpeedTestCount{0};
    std::atomic<int> SpeedTestTarget{0};
    std::atomic<bool> SpeedTestFailed{false};
    std::atomic<std::uint32_t> SpeedTestRequests{0};
    std::atomic<float> WriteRate{1.3e6f};
    std::atomic<int> VoltageLimit{0};
    std::atomic<int> WaveTarget{0};
    std::atomic<int> WaveType{WaveSine};
    std::atomic<float> WaveFrequency{100.0f};
    std::atomic<int> WaveAmplitude{100};
    std::atomic<double> MeasuredPeriod{-1.0};
    std::atomic<bool> PeriodMeasured{false};
    std::atomic<std::uint64_t> PeriodCount{0};
    std::atomic<std::uint64_t> WaveTicks{0};
    std::atomic<int> LastWaveCode{-1}; // the code of the latest waveform tick; -1 before the first

    // Change announcements: the setters bump a counter under ChangeLock (exclusive) and wake the
    // loop; a look copies both under ChangeLock (shared).
    mutable std::shared_mutex ChangeLock;
    std::condition_variable_any ChangeSignal;
    std::atomic<std::uint32_t> ModeChanges{0};
    std::atomic<std::uint32_t> WaveChanges{0};
    std::uint32_t SeenModeChanges = 0;       // loop thread only
    std::uint32_t SeenWaveChanges = 0;       // loop thread only
    std::uint32_t SeenSpeedTestRequests = 0; // loop thread only
    std::vector<ChannelTarget> WaveTargets;  // loop thread only: one tick's writes

    std::jthread Thread; // last: started after every field above exists
};
