// DriverLoader: the driver choice: both descriptions, the map, the generic mirror, the write-rate test.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ControlGroups;
class DeviceSetupView;
class MirrorLoader;
class Notices;
class OutputClock;
class ZOLTdriverInfo;
class ZOLToutputThread;
struct HardwareSettings;

struct DriverLoaderOptions {
    // How often the write-rate test is looked at while the GUI waits for it.
    int PollMs = 1000;
    // Longest wait for the write-rate test. A driver that has stopped answering can make a USB
    // test take days (every write retried with long time-outs); past this bound the choice goes
    // on with the previous write rate and the operator is told why.
    int MaxWaitMs = 120000;
    // Time source for the bound (borrowed; null = the steady clock).
    OutputClock* Clock = nullptr;
    // The hardware settings, for the warning about AX drivers on a ppdev port (borrowed; null = no warning).
    const HardwareSettings* Settings = nullptr;
};

// How the write-rate measurement of a driver choice ended. OutputFailed: a write used all its
// attempts and the engine stopped the test (it says so). DriverRefused: the description was
// missing or refused, or the driver is on a parallel port that is unavailable; the previous
// driver stays and nothing else was done.
enum class SpeedTestOutcome { Finished, Cancelled, TimedOut, OutputFailed, DriverRefused };

// The main window's driver choice. Borrows the window's driver description, the output
// engine, the mirror loader and the control groups (told that a driver load resets the
// voltages); runs on the GUI thread.
class DriverLoader {
public:
    DriverLoader(ZOLTdriverInfo& driver, ZOLToutputThread& output, MirrorLoader& mirrors,
                 ControlGroups& groups, Notices& notices, DriverLoaderOptions options = {});
    DriverLoader(const DriverLoader&) = delete;
    DriverLoader& operator=(const DriverLoader&) = delete;

    void SetView(DeviceSetupView* view) { View = view; }

    // Why parallel output is unavailable and what to change; empty while it works. A driver on
    // the parallel port is then refused with this reason.
    void SetParallelUnavailable(std::string reason) { ParallelUnavailable = std::move(reason); }

    // A double click on the driver list: loads the chosen driver when there is one, then applies
    // the current mirror again (when one was ever applied) so that its display, groups, limit
    // and map are rebuilt for the driver. A refused driver ends the choice at its message.
    void OnDriverDblClick(const std::optional<std::string>& fileName);

    // Loads fileName into the window's description and into the output engine (every channel
    // gets code 0), reloads the automatic map, loads the generic mirror "M0_<C>chan.ini" while no
    // real mirror was applied, measures the write rate, idles the engine and shows the driver's
    // name. Returns how the write-rate measurement ended. When the window's description refuses
    // the file (or it is missing), or the driver is on the parallel port while parallel output is
    // unavailable, nothing after that message happens.
    SpeedTestOutcome LoadDriverFile(const std::string& fileName);

    // The driver twin of MirrorLoader::PreviewMirrorFile ("Scanned Driver File ...").
    std::optional<std::vector<std::string>> PreviewDriverFile(const std::string& fileName);

    // The generic mirror description for a driver of that many channels.
    static std::string GenericMirrorFileName(int channels);

    // The name for the header strip: "Mirror Driver" until a driver is chosen.
    const std::string& DriverName() const { return Name; }

    // The write rate the waveforms are timed by, for the driver page: "Write rate: 123456 channel
    // writes per second", with a second line when the last test did not finish ("not measured
    // yet" before the first driver choice). Lines stay short: the page keeps its design width.
    std::string WriteRateText() const;

    static constexpr const char* SpeedTestText = "Calculating access speed";
    static constexpr const char* SpeedTestCaption = "ZOLT -- Driver";

private:
    SpeedTestOutcome MeasureWriteRate();
    void Status(const std::string& text);
    // True (after the message) when fileName is a parallel driver that cannot be used.
    bool RefuseUnreachable(const std::string& fileName);

    ZOLTdriverInfo& Driver;
    ZOLToutputThread& Output;
    MirrorLoader& Mirrors;
    ControlGroups& Groups;
    Notices& Notice;
    const DriverLoaderOptions Options;
    OutputClock& Clock;
    DeviceSetupView* View = nullptr;
    std::string Name = "Mirror Driver";
    std::string ParallelUnavailable;
    // How the last write-rate test ended (none before the first), and whether any finished.
    std::optional<SpeedTestOutcome> LastTest;
    bool RateMeasured = false;
};
