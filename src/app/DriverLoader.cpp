// DriverLoader: the driver load sequence and the bounded wait for the write-rate test.
#include "app/DriverLoader.h"

#include "app/DeviceSetupView.h"
#include "app/MirrorLoader.h"
#include "devices/DeviceParameters.h"
#include "devices/ZOLTdriverInfo.h"
#include "output/OutputClock.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/factory/BackendFactory.h"
#include "shaping/ControlGroups.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

DriverLoader::DriverLoader(ZOLTdriverInfo& driver, ZOLToutputThread& output, MirrorLoader& mirrors,
                           ControlGroups& groups, Notices& notices, DriverLoaderOptions options)
    : Driver(driver), Output(output), Mirrors(mirrors), Groups(groups), Notice(notices), Options(options),
      Clock(options.Clock != nullptr ? *options.Clock : DefaultOutputClock()) {}

// 37 channels give "M0_37chan.ini"; even the longest int fits the buffer.
std::string DriverLoader::GenericMirrorFileName(int channels) {
    char name[32];
    std::snprintf(name, sizeof name, "M0_%dchan.ini", channels);
    return name;
}

std::optional<std::vector<std::string>> DriverLoader::PreviewDriverFile(const std::string& fileName) {
    ZOLTdriverInfo preview(Notice, Driver.Folder());
    if (!preview.Load(fileName)) {
        Notice.Inform("Could not read driver info file " + fileName);
        return std::nullopt;
    }
    if (View != nullptr)
        View->ShowStatus(StatusKind::FileScanned, "Scanned Driver File \"" + fileName + "\"");
    return DriverParameterLines(preview);
}

void DriverLoader::Status(const std::string& text) {
    if (View != nullptr)
        View->ShowStatus(StatusKind::Information, text);
}

// Without a file name just the mirror is applied again. A test that failed, timed out or was
// cancelled still goes on to the mirror, because the new driver is loaded by then.
void DriverLoader::OnDriverDblClick(const std::optional<std::string>& fileName) {
    if (fileName && LoadDriverFile(*fileName) == SpeedTestOutcome::DriverRefused)
        return;
    // Copied: the load below remembers the same name again.
    const std::string mirror = Mirrors.CurrentMirrorFile();
    if (!mirror.empty())
        Mirrors.LoadMirrorFile(mirror);
}

bool DriverLoader::RefuseUnreachable(const std::string& fileName) {
    if (ParallelUnavailable.empty())
        return false;
    SilentNotices silent;
    ZOLTdriverInfo candidate(silent, Driver.Folder());
    (void)candidate.Load(fileName); // a refused file leaves no parallel driver type
    if (candidate.DriverType != ParallelDI && candidate.DriverType != ParallelAX)
        return false;
    Notice.ShowMessage(SpeedTestCaption, "The driver \"" + candidate.DeviceName + "\" (" + fileName +
                                             ") is on the parallel port and was not loaded. " +
                                             ParallelUnavailable);
    Status("Driver not loaded: parallel output unavailable");
    return true;
}

SpeedTestOutcome DriverLoader::LoadDriverFile(const std::string& fileName) {
    if (RefuseUnreachable(fileName))
        return SpeedTestOutcome::DriverRefused;
    Status("Loading driver file '" + fileName + "'");
    if (!Applied(Driver.Load(fileName)))
        return SpeedTestOutcome::DriverRefused;
    if (View != nullptr)
        View->ShowCurrentDriver(DriverParameterLines(Driver));
    (void)Output.LoadDriver(fileName); // the same file: its messages were shown above
    if (Options.Settings != nullptr)
        WarnIfPpdevWithAx(*Options.Settings, Driver.DriverType == ParallelAX, Notice);
    Mirrors.LoadActuatorMap(ActuatorMapSource::Automatic);
    if (Mirrors.NoRealMirrorLoadedYet())
        Mirrors.LoadMirrorFile(GenericMirrorFileName(Driver.ChannelCount));
    Status(SpeedTestText);
    const SpeedTestOutcome outcome = MeasureWriteRate();
    Output.SetOutputMode(OutputMode::Idle);
    Name = Driver.DeviceName;
    if (View != nullptr)
        View->SetDriverName(Name);
    Groups.VoltagesReplaced(VoltageChange::Reset);
    if (View != nullptr)
        View->RepaintHeaderStrip();
    return outcome;
}

SpeedTestOutcome DriverLoader::MeasureWriteRate() {
    Output.StartSpeedTest();
    auto finished = [this] {
        return Output.GetRequestedMode() == OutputMode::SpeedTest &&
               Output.GetSpeedTestCount() == Output.GetSpeedTestTarget();
    };
    auto progress = [this] {
        if (View != nullptr)
            View->ShowSpeedTestProgress(Output.GetSpeedTestCount(), Output.GetSpeedTestTarget());
    };
    if (View != nullptr)
        View->BeginSpeedTestWait(SpeedTestText);
    progress();
    const std::int64_t start = Clock.NowMs();
    SpeedTestOutcome outcome = SpeedTestOutcome::Finished;
    while (!finished()) {
        if (Output.GetSpeedTestFailed()) {
            outcome = SpeedTestOutcome::OutputFailed;
            break;
        }
        if (Clock.NowMs() - start >= Options.MaxWaitMs) {
            outcome = SpeedTestOutcome::TimedOut;
            break;
        }
        const int step = std::max(1, Options.PollMs);
        const bool goOn = View != nullptr ? View->WaitSpeedTest(step) : (Clock.SleepMs(step), true);
        progress();
        if (!goOn && !finished()) {
            outcome = SpeedTestOutcome::Cancelled;
            break;
        }
    }
    if (View != nullptr)
        View->EndSpeedTestWait();
    LastTest = outcome;
    RateMeasured = RateMeasured || outcome == SpeedTestOutcome::Finished;
    // A test stopped by a failing write is told now, before the choice goes on.
    Output.PollOutput();
    // After a cancel or a time-out the engine finishes the test in the background and then
    // idles; until then waveforms are timed by the previous write rate.
    if (outcome == SpeedTestOutcome::TimedOut) {
        Notice.ShowMessage(
            SpeedTestCaption,
            "The write-rate test of driver \"" + Driver.DeviceName + "\" did not finish within " +
                std::to_string(Options.MaxWaitMs / 1000) +
                " s; the driver may not be answering. Check its connection and power, then choose the "
                "driver again.");
    } else if (outcome == SpeedTestOutcome::Cancelled) {
        Status("Write-rate test cancelled");
    }
    return outcome;
}

std::string DriverLoader::WriteRateText() const {
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.0f channel writes per second",
                  static_cast<double>(Output.GetWriteRate()));
    if (!LastTest)
        return "Write rate: not measured yet";
    if (*LastTest == SpeedTestOutcome::Finished)
        return std::string("Write rate: ") + rate;
    // LastTest is set only by MeasureWriteRate and so never holds DriverRefused; a time-out and a
    // failed output share the second wording.
    const std::string why = *LastTest == SpeedTestOutcome::Cancelled ? "was cancelled" : "did not finish";
    // A test that ends early leaves the engine's previous figure in place.
    if (RateMeasured)
        return std::string("Write rate: ") + rate + "\n(from an earlier test: the last test " + why + ")";
    return "Write rate: not measured (the test " + why + ")\nWaveforms are timed by " + rate;
}
