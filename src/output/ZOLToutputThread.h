// ZOLToutputThread: the output engine's facade: driver load, map, groups, static output, loop control.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/ZOLTdriverInfo.h"
#include "output/ChannelWriter.h"
#include "output/CodeConversion.h"
#include "output/DriverDescriptionLoader.h"
#include "output/DriverTable.h"
#include "output/OutputClock.h"
#include "output/OutputLoop.h"
#include "output/OutputView.h"
#include "output/UpdateMailbox.h"
#include "output/UsbFailureReport.h"
#include "output/UsbTransport.h"
#include "output/VoltageOutput.h"
#include "output/WaveArithmetic.h"
#include "platform/PortBackend.h"
#include "platform/UsbBackend.h"

class Notices;

// Construction options; the defaults are the product's.
struct OutputThreadOptions {
    // Time source for the write-rate test and the waveform's phase (borrowed; null = steady clock).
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

// The output engine. The rest of the program uses this facade; the work is done by its parts:
//  - DriverDescriptionLoader: the driver description used for output and the "No USB" Retry
//    question (GUI thread only);
//  - DriverTable: the driver's output values, the map from actuator index to driver channel and
//    the driver-side copy of the group membership, which follows the group table;
//  - CodeConversion and WaveArithmetic: pure code and waveform arithmetic;
//  - ChannelWriter: the parallel and USB transports;
//  - UpdateMailbox: a USB update handed from the GUI thread to the loop, and its result;
//  - OutputLoop: the output thread (idle, write-rate test, waveform) and its parameters.
//
// Threads. Two threads use this object: the GUI thread, which calls every public operation, and
// the output thread (OutputLoop), which runs the loop. Static voltages (WriteVoltages, the
// zeroing of LoadDriver) are written before the call returns. For parallel drivers they are
// written on the calling thread. A USB write can take ten attempts of 10 s each, so a USB update
// is handed to the loop through the UpdateMailbox, which writes it between its own work; the GUI
// waits for it, and when that takes more than WriteWaitDelayMs the view's dialog keeps the
// window answering and its Cancel ends the attempts. Once one write of an update has used all
// its attempts, the rest of that update is not tried: it is reported as not written.
//
// Failures. Channels a USB update did not write are reported at once (UsbFailureReport). A
// waveform or write-rate test whose write used all its attempts stops; the GUI reports it with
// PollOutput, which the window's idle pass calls.
//
// Guarding:
//  - ChannelWriter's channel lock around every channel write, so that a GUI write and a loop
//    write never interleave their register or packet sequences (they are multi-step transfers).
//  - DriverTable's lock (shared/exclusive) around the driver's output values, the channel map
//    and the groups: the loop and WriteVoltages resolve channels and codes under it, LoadDriver
//    and the map and group operations change under it. No transfer runs under it, so a slow
//    device never keeps the GUI's table changes waiting. The GUI should still idle the loop
//    before changing them (SetOutputMode(Idle), then wait until GetCurrentMode() == Idle), so that a
//    waveform never sees half a regrouping; doing it anyway is safe, only the waveform may
//    momentarily drive the old or new group.
//  - UpdateMailbox's lock around the USB update handed to the loop and its result, and
//    OutputLoop's failure lock around the failures the loop met until the GUI reports them.
//  - Loop parameters (mode, waveform settings, voltage limit) are atomics, stored before the
//    change is announced. Announcements are per-kind counters (ModeChanges, WaveChanges) that the
//    loop compares with its own copies, so no change is ever lost, however many arrive between
//    two looks.
//
// Safety limits live in one place, CodeConversion: every code that reaches a transport passes
// LimitCode, which holds it to 0..the code of VoltageLimit, the driver's MaxDigitalValue and the
// transport's width. A channel the transport cannot address is not written at all.
//
// The waveform's phase is 2*pi*f*t on the clock's time, so its period is 1/f whatever rate the
// driver takes writes at; the write-rate test measures that rate for the window's display.
class ZOLToutputThread final : public VoltageOutput {
public:
    static constexpr int ChannelMapSize = DriverTable::ChannelMapSize;

    // Creates the engine with its own driver description (loads "No_Driver.ini" from
    // deviceFolder, messages to notices), creates the USB device connection (opens candidate 0 if
    // present) and starts the thread in idle mode. port and usb are owned and may be null (no
    // parallel port / no USB support: writes through them are skipped). makerName is the
    // 10-character manufacturer name of the USB driver devices (ZOLT.ini [USB] MakerName).
    ZOLToutputThread(Notices& notices, std::filesystem::path deviceFolder, std::unique_ptr<PortBackend> port,
                     std::unique_ptr<UsbBackend> usb, std::string makerName,
                     OutputThreadOptions options = {});
    // Stops and joins the thread (the product never destroys it before exit; tests do).
    ~ZOLToutputThread() override = default;

    ZOLToutputThread(const ZOLToutputThread&) = delete;
    ZOLToutputThread& operator=(const ZOLToutputThread&) = delete;

    // ---- Configuration (GUI thread; the loop should be idle, see above) ----

    // Loads the driver description fileName from the device folder, rebuilds the driver-side
    // groups from the membership last handed over (identity ChannelMap), and for USB drivers
    // (UsbDI, UsbAX) searches for the device again while the operator answers Retry. Then writes
    // code 0 to every actuator index 0..ChannelCount-1. A running waveform or write-rate test is
    // left first: the loop is idle when the call returns. The actuator map must be sent again
    // afterwards. Returns the description's load (ZOLTdriverInfo::Load). A missing or refused
    // description changes nothing here: the previous driver, its groups and its map stay.
    Result<DescriptionUse> LoadDriver(const std::string& fileName);

    // ChannelMap[i] = channels[i] - 1 for i < min(count, channels.size()), else -1, for i from 0
    // to ChannelCount-1. Channel numbers are 1-based; 0 or below means not connected.
    void SetChannelMap(int count, std::span<const int> channels);

    // The group table's membership (see DriverTable::FollowGroups for what is kept of it).
    void FollowGroupMembership(std::span<const std::vector<int>> groups) override;

    // VoltageLimit = the smaller of v and the driver's MaxVoltage. On a parallel driver it returns
    // once no waveform tick resolved under the old limit is still on its way, so that the cut the
    // caller writes next cannot be overtaken by one; on USB the loop writes the cut itself, after
    // its tick. GUI thread.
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

    static constexpr const char* WriteWaitText = UpdateMailbox::WriteWaitText;
    static constexpr const char* WriteCancellingText = UpdateMailbox::WriteCancellingText;

    // ---- Loop control (GUI thread; each stores its value, then announces the change) ----

    // Ignored before the first LoadDriver or for modes outside 0..5.
    void SetOutputMode(OutputMode mode) { Loop.SetOutputMode(mode); }
    // Resets the test counters and requests SpeedTest. Each call runs one fresh measurement,
    // even when the loop is still in SpeedTest mode from an earlier test.
    void StartSpeedTest() { Loop.StartSpeedTest(); }
    // n above ChannelCount-1 becomes ChannelCount-1.
    void SetWaveTarget(int n) { Loop.SetWaveTarget(n); }
    // Only Sine, Triangle and Square are accepted.
    void SetWaveType(WaveShape type) { Loop.SetWaveType(type); }
    void SetWaveFrequency(float hz) { Loop.SetWaveFrequency(hz); }
    // Held to 0..MaxVoltage.
    void SetWaveAmplitude(int volts) { Loop.SetWaveAmplitude(volts); }

    // ---- Values the GUI reads (any thread; atomics) ----

    OutputMode GetRequestedMode() const { return Loop.GetRequestedMode(); }
    OutputMode GetCurrentMode() const { return Loop.GetCurrentMode(); }
    // The write-rate test is finished when GetRequestedMode() == SpeedTest and the two counts are equal;
    // WriteRate already holds the new figure by then.
    int GetSpeedTestCount() const { return Loop.GetSpeedTestCount(); }
    int GetSpeedTestTarget() const { return Loop.GetSpeedTestTarget(); }
    // The write-rate test stopped at a write that used all its attempts; WriteRate keeps its
    // previous figure.
    bool GetSpeedTestFailed() const { return Loop.GetSpeedTestFailed(); }
    float GetWriteRate() const { return Loop.GetWriteRate(); }
    int GetVoltageLimit() const { return Table.VoltageLimit(); }
    int GetWaveTarget() const { return Loop.GetWaveTarget(); }
    WaveShape GetWaveType() const { return Loop.GetWaveType(); }
    float GetWaveFrequency() const { return Loop.GetWaveFrequency(); }
    int GetWaveAmplitude() const { return Loop.GetWaveAmplitude(); }

    // The waveform period: at each completed period the loop stores the mean period in seconds
    // since the wave started (or since the first period after a frequency change), then raises
    // the flag. The GUI's idle handler calls TakeMeasuredPeriod: true (and the period) when a
    // period was reported since the last call; the flag is cleared by the call.
    bool TakeMeasuredPeriod(double& seconds) { return Loop.TakeMeasuredPeriod(seconds); }
    double GetMeasuredPeriod() const { return Loop.GetMeasuredPeriod(); }
    // Completed periods since construction.
    std::uint64_t GetPeriodCount() const { return Loop.GetPeriodCount(); }

    // Change announcements so far, per kind (mode, waveform parameters).
    std::uint32_t GetModeChanges() const { return Loop.GetModeChanges(); }
    std::uint32_t GetWaveChanges() const { return Loop.GetWaveChanges(); }
    // Waveform ticks so far (one code computed and written per tick).
    std::uint64_t GetWaveTicks() const { return Loop.GetWaveTicks(); }

    // What a running waveform puts on the mirror, which never passes the display model: the
    // actuators (0-based) whose channels it drives and the volts of the code its latest tick
    // wrote, rounded. Nothing while no waveform runs or before its first tick. GUI thread.
    using WaveSnapshot = ::WaveSnapshot;
    std::optional<WaveSnapshot> RunningWave() const { return Loop.RunningWave(); }

    // ---- Inspection (GUI thread) ----

    bool HasGroups() const { return Table.HasGroups(); }
    int ChannelMapEntry(int index) const { return Table.ChannelMapEntry(index); }
    // Member count of driver-side group g (0 without groups or for g out of range). The
    // waveform loop uses these, and never reads the group table, which may be reallocated.
    int GroupMemberCount(int g) const { return Table.GroupMemberCount(g); }
    std::vector<int> GroupMembers(int g) const { return Table.GroupMembers(g); }
    int LastAddressByte() const { return Writer.LastAddressByte(); }
    bool UsbIsOpen() const { return Writer.UsbIsOpen(); }
    // The driver description used for output. Only the GUI thread reads it; the loop uses the
    // copy of its output values in the DriverTable.
    const ZOLTdriverInfo& Driver() const { return Description.Description(); }

    // ---- The conversion (pure; CodeConversion and WaveArithmetic under the engine's names) ----

    using CodeLimits = ::CodeLimits;
    static int CodeForVolts(int volts, const CodeLimits& limits) {
        return CodeConversion::CodeForVolts(volts, limits);
    }
    static int LimitCode(int code, const CodeLimits& limits) {
        return CodeConversion::LimitCode(code, limits);
    }
    static int TransportMaxCode(int driverType) { return CodeConversion::TransportMaxCode(driverType); }
    static int TransportMaxChannel(int driverType) { return CodeConversion::TransportMaxChannel(driverType); }
    static WaveLevels WaveLevelsFor(float codesPerVolt, int amplitude) {
        return WaveArithmetic::LevelsFor(codesPerVolt, amplitude);
    }
    static int WaveCode(WaveShape type, float phase, const WaveLevels& levels) {
        return WaveArithmetic::Code(type, phase, levels);
    }

private:
    // GUI thread: writes one update (or queues it behind the one being waited for) and reports.
    void WriteCodes(std::vector<int> codes);
    // Returns once a waveform the loop is leaving has been left: its last tick may still be on
    // its way, and written after codes this thread writes at once it would stay on the mirror.
    void AwaitWaveformLeft() const;
    // Requests Idle and returns once the loop runs it.
    void IdleLoop();
    void ReportUpdate(const UpdateResult& result);

    DriverDescriptionLoader Description; // GUI thread only
    ChannelWriter Writer;
    DriverTable Table;
    UpdateMailbox Mailbox;
    OutputLoop Loop; // its thread starts last, once every part above exists

    // GUI thread only.
    OutputView* View = nullptr;
    UsbFailureReport Report;
    bool UpdateInProgress = false;
    std::optional<std::vector<int>> QueuedCodes;
};
