// OutputLoop: the loop's modes, the change announcements and the clock-timed waveform.
#include "output/OutputLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include "output/DriverTable.h"
#include "output/OutputClock.h"
#include "output/UpdateMailbox.h"

namespace {
// Stores a waveform setting; true when it changed, so that only a real change wakes the loop.
template <typename T> bool StoreIfChanged(std::atomic<T>& setting, T value) {
    if (value == setting.load(std::memory_order_acquire))
        return false;
    setting.store(value, std::memory_order_release);
    return true;
}
} // namespace

OutputLoop::OutputLoop(DriverTable& table, ChannelWriter& writer, UpdateMailbox& mailbox, OutputClock& clock,
                       int pollIntervalMs)
    : Table(table), Writer(writer), Mailbox(mailbox), Clock(clock), PollIntervalMs(pollIntervalMs) {}

OutputLoop::~OutputLoop() {
    if (Thread.joinable()) {
        Thread.request_stop();
        ChangeSignal.notify_all();
        Thread.join();
    }
}

void OutputLoop::Start() {
    if (!Thread.joinable())
        Thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void OutputLoop::Wake() {
    // Taking the lock orders the wake after a waiter's look at what it waits for.
    { std::unique_lock lock(ChangeLock); }
    ChangeSignal.notify_all();
}

// ---- Settings (GUI thread) ----

void OutputLoop::Announce(std::atomic<std::uint32_t>& counter) {
    {
        std::unique_lock lock(ChangeLock);
        counter.fetch_add(1, std::memory_order_release);
    }
    ChangeSignal.notify_all();
}

void OutputLoop::SetOutputMode(OutputMode mode) {
    if (!Table.HasGroups() || static_cast<int>(mode) < 0 || static_cast<int>(mode) > 5)
        return;
    // Announce when the request differs from the previous request or from what the loop runs:
    // comparing with the current mode alone misses a request made while the loop is still
    // entering the previous one, and the loop would then stay in that mode.
    const OutputMode previous = RequestedMode.exchange(mode, std::memory_order_acq_rel);
    if (mode != previous || mode != CurrentMode.load(std::memory_order_acquire))
        Announce(ModeChanges);
}

void OutputLoop::StartSpeedTest() {
    if (!Table.HasGroups())
        return;
    SpeedTestFailed.store(false, std::memory_order_release);
    SpeedTestCount.store(0, std::memory_order_release);
    SpeedTestTarget.store(1, std::memory_order_release);
    SpeedTestRequests.fetch_add(1, std::memory_order_release);
    RequestedMode.store(OutputMode::SpeedTest, std::memory_order_release);
    // Announced even when the loop is still in SpeedTest from an earlier test: the new request
    // must be measured, or the GUI would wait for it forever.
    Announce(ModeChanges);
}

void OutputLoop::SetWaveTarget(int n) {
    const int channels = Table.Output().ChannelCount;
    if (n > channels - 1)
        n = channels - 1;
    if (StoreIfChanged(WaveTarget, n))
        Announce(WaveChanges);
}

void OutputLoop::SetWaveType(WaveShape type) {
    if (type < WaveShape::Sine || type > WaveShape::Square)
        return;
    if (StoreIfChanged(WaveType, type))
        Announce(WaveChanges);
}

void OutputLoop::SetWaveFrequency(float hz) {
    // A frequency that is not a number would make every phase meaningless.
    if (!std::isfinite(hz))
        return;
    if (StoreIfChanged(WaveFrequency, hz))
        Announce(WaveChanges);
}

void OutputLoop::SetWaveAmplitude(int volts) {
    volts = std::max(0, std::min(volts, Table.Output().MaxVoltage));
    if (StoreIfChanged(WaveAmplitude, volts))
        Announce(WaveChanges);
}

void OutputLoop::AwaitTicksUnderWay() const {
    // The limit was stored before this fence and a tick counts itself before its fence, so a
    // tick that resolved its codes under the old limit is counted in the reading below.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const std::uint64_t begun = TicksBegun.load(std::memory_order_relaxed);
    while (TicksEnded.load(std::memory_order_acquire) < begun)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

bool OutputLoop::TakeMeasuredPeriod(double& seconds) {
    if (!PeriodMeasured.exchange(false, std::memory_order_acq_rel))
        return false;
    seconds = MeasuredPeriod.load(std::memory_order_acquire);
    return true;
}

std::optional<WaveSnapshot> OutputLoop::RunningWave() const {
    if (CurrentMode.load(std::memory_order_acquire) != OutputMode::Waveform)
        return std::nullopt;
    const int code = LastWaveCode.load(std::memory_order_relaxed);
    if (code < 0)
        return std::nullopt;
    WaveSnapshot wave;
    const float codesPerVolt = Table.Output().CodesPerVolt;
    if (codesPerVolt > 0.0f)
        wave.Volts = static_cast<int>(std::lround(static_cast<double>(code) / codesPerVolt));
    wave.Actuators = Table.WaveActuators(WaveTarget.load(std::memory_order_acquire), code);
    return wave;
}

std::vector<LoopFailure> OutputLoop::TakeFailures() {
    std::vector<LoopFailure> failures;
    std::lock_guard lock(FailureLock);
    failures.swap(Failures);
    return failures;
}

void OutputLoop::RecordFailure(LoopFailure failure) {
    std::lock_guard lock(FailureLock);
    Failures.push_back(std::move(failure));
}

// ---- The loop ----

void OutputLoop::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // The mode about to run answers every announcement so far (each request is stored
        // before it is announced), so a waveform is not left and entered again at its first look
        // for a request made before the loop started.
        {
            std::shared_lock lock(ChangeLock);
            SeenModeChanges = ModeChanges.load(std::memory_order_acquire);
            SeenWaveChanges = WaveChanges.load(std::memory_order_acquire);
        }
        switch (RequestedMode.load(std::memory_order_acquire)) {
        case OutputMode::Waveform:
            RunWaveform(stop);
            break;
        case OutputMode::SpeedTest:
            RunSpeedTest(stop);
            break;
        default:
            RunIdle(stop);
            break;
        }
    }
}

bool OutputLoop::WaitForModeChange(std::stop_token& stop) {
    std::shared_lock lock(ChangeLock);
    ChangeSignal.wait_for(lock, stop, std::chrono::milliseconds(PollIntervalMs), [this] {
        return ModeChanges.load(std::memory_order_acquire) != SeenModeChanges || Mailbox.Posted();
    });
    const std::uint32_t mode = ModeChanges.load(std::memory_order_acquire);
    const bool changed = mode != SeenModeChanges;
    SeenModeChanges = mode;
    SeenWaveChanges = WaveChanges.load(std::memory_order_acquire);
    return changed;
}

void OutputLoop::ServeUpdate(std::stop_token& stop) {
    if (!Mailbox.Posted())
        return;
    const std::optional<std::vector<int>> codes = Mailbox.Take();
    if (!codes)
        return;
    const std::vector<ChannelTarget> targets = Table.Resolve(*codes);
    Mailbox.Finish(
        Writer.SendAll(targets, [this, &stop] { return Mailbox.Cancelled() || stop.stop_requested(); }));
}

void OutputLoop::RunIdle(std::stop_token& stop) {
    CurrentMode.store(OutputMode::Idle, std::memory_order_release);
    while (!stop.stop_requested()) {
        ServeUpdate(stop);
        if (WaitForModeChange(stop))
            return;
    }
}

void OutputLoop::RunSpeedTest(std::stop_token& stop) {
    const std::uint32_t requests = SpeedTestRequests.load(std::memory_order_acquire);
    // One measurement per request: back in SpeedTest without a new request changes nothing.
    if (CurrentMode.load(std::memory_order_acquire) != OutputMode::SpeedTest ||
        requests != SeenSpeedTestRequests) {
        SeenSpeedTestRequests = requests;
        const bool usb = CodeConversion::IsUsb(Table.Output().Type);
        const int target = usb ? 10000 : 100000;
        const double scale = usb ? 1.0 : 4.75;
        SpeedTestCount.store(0, std::memory_order_release);
        SpeedTestTarget.store(target, std::memory_order_release);
        CurrentMode.store(OutputMode::SpeedTest, std::memory_order_release);
        const std::function<bool()> otherMode = [this, &stop] {
            return stop.stop_requested() ||
                   RequestedMode.load(std::memory_order_acquire) != OutputMode::SpeedTest;
        };
        const std::int64_t t0 = Clock.NowMs();
        bool failed = false;
        for (int count = 0; count < target && !failed; ++count) {
            // Another mode ends the measurement at once (a cancelled or timed-out driver choice
            // idles the engine); the write rate then keeps its previous figure.
            if (otherMode())
                return;
            ServeUpdate(stop);
            ChannelTarget channel;
            const bool connected = Table.Resolve(0, 0, channel);
            // A write that used all its attempts ends the test: the rate of failing writes
            // would mislead whoever reads it.
            if (connected && Writer.Send(channel, otherMode) == SendResult::Failed) {
                RecordFailure({WriteFailure::SpeedTest, {channel.Channel}, Writer.UsbWritesDone()});
                SpeedTestFailed.store(true, std::memory_order_release);
                failed = true;
            }
            // The last count is published only after WriteRate holds the new figure.
            if (!failed && count + 1 < target)
                SpeedTestCount.store(count + 1, std::memory_order_relaxed);
        }
        if (!failed) {
            if (Clock.NowMs() == t0)
                Clock.SleepMs(10);
            const double seconds = static_cast<double>(Clock.NowMs() - t0) * 0.001 * scale;
            WriteRate.store(static_cast<float>(target / seconds), std::memory_order_release);
            SpeedTestCount.store(target, std::memory_order_release);
        }
    }
    while (!stop.stop_requested()) {
        ServeUpdate(stop);
        if (WaitForModeChange(stop))
            return;
    }
}

void OutputLoop::ReportPeriods(std::int64_t periods, std::int64_t nowUs) {
    // The mean over every period since the reference, so that the time a tick takes (up to a
    // USB transfer) does not show as jitter. The first boundary after a new frequency becomes
    // the reference; its own period is the time since the boundary before.
    double seconds;
    if (HasReference) {
        seconds = static_cast<double>(nowUs - ReferenceUs) * 1.0e-6 /
                  static_cast<double>(periods - ReferencePeriods);
    } else {
        seconds =
            static_cast<double>(nowUs - LastBoundaryUs) * 1.0e-6 / static_cast<double>(periods - PeriodsSeen);
        ReferenceUs = nowUs;
        ReferencePeriods = periods;
        HasReference = true;
    }
    PeriodCount.fetch_add(static_cast<std::uint64_t>(periods - PeriodsSeen), std::memory_order_release);
    PeriodsSeen = periods;
    LastBoundaryUs = nowUs;
    MeasuredPeriod.store(seconds, std::memory_order_release);
    PeriodMeasured.store(true, std::memory_order_release);
}

int OutputLoop::ResolveTick(int target, int assigned, int code) {
    WaveTargets.clear();
    return Table.ResolveWave(target, assigned, code, WaveTargets);
}

SendResult OutputLoop::SendTick(const std::function<bool()>& otherMode) {
    for (std::size_t k = 0; k < WaveTargets.size(); ++k) {
        const SendResult sent = Writer.Send(WaveTargets[k], otherMode);
        if (sent == SendResult::Cancelled)
            return sent;
        if (sent != SendResult::Failed)
            continue;
        // A waveform the device no longer takes is stopped rather than left "running": this
        // tick's channels from here on were not written.
        LoopFailure failure{WriteFailure::Waveform, {}, Writer.UsbWritesDone()};
        for (std::size_t rest = k; rest < WaveTargets.size(); ++rest)
            failure.Channels.push_back(WaveTargets[rest].Channel);
        RecordFailure(std::move(failure));
        OutputMode running = OutputMode::Waveform;
        RequestedMode.compare_exchange_strong(running, OutputMode::Idle, std::memory_order_acq_rel);
        return sent;
    }
    return SendResult::Written;
}

void OutputLoop::RunWaveform(std::stop_token& stop) {
    LastWaveCode.store(-1, std::memory_order_relaxed);
    CurrentMode.store(OutputMode::Waveform, std::memory_order_release);
    // A mode change ends a write's attempts, so that stopping a waveform on a failing device
    // takes one transfer, not ten.
    const std::function<bool()> otherMode = [this, &stop] {
        return stop.stop_requested() || ModeChanges.load(std::memory_order_acquire) != SeenModeChanges;
    };
    const int assigned = Table.AssignedCount();
    // The phase is a function of the clock: one reading per tick gives the code it writes.
    WavePhase phase;
    float frequency = WaveFrequency.load(std::memory_order_acquire);
    std::int64_t tickUs = Clock.NowUs();
    phase.Start(frequency, tickUs);
    PeriodsSeen = 0;
    LastBoundaryUs = ReferenceUs = tickUs;
    ReferencePeriods = 0;
    HasReference = true;
    bool firstTick = true;
    while (!stop.stop_requested()) {
        // Recompute (on entry and after every waveform parameter change; the phase runs on).
        const int target = WaveTarget.load(std::memory_order_acquire);
        const WaveShape type = WaveType.load(std::memory_order_acquire);
        const float retuned = WaveFrequency.load(std::memory_order_acquire);
        if (retuned != frequency) {
            phase.Retune(retuned, tickUs);
            frequency = retuned;
            HasReference = false;
        }
        const WaveLevels levels = WaveArithmetic::LevelsFor(Table.Output().CodesPerVolt,
                                                            WaveAmplitude.load(std::memory_order_acquire));
        for (;;) {
            if (stop.stop_requested())
                return;
            // The entry's reading is the first tick's, so the wave starts at phase 0.
            if (!firstTick)
                tickUs = Clock.NowUs();
            firstTick = false;
            const int code = WaveArithmetic::Code(type, static_cast<float>(phase.PhaseAt(tickUs)), levels);
            // Counted as begun before its codes are resolved, as ended once written: the GUI waits
            // for the ticks under way when it lowers the limit (AwaitTicksUnderWay).
            const std::uint64_t tick = TicksBegun.fetch_add(1) + 1;
            std::atomic_thread_fence(std::memory_order_seq_cst);
            const int written = ResolveTick(target, assigned, code);
            const SendResult sent = SendTick(otherMode);
            TicksEnded.store(tick, std::memory_order_release);
            if (sent == SendResult::Failed)
                return;
            LastWaveCode.store(written, std::memory_order_relaxed);
            WaveTicks.fetch_add(1, std::memory_order_relaxed);
            const std::int64_t periods = phase.PeriodsAt(tickUs);
            if (periods > PeriodsSeen)
                ReportPeriods(periods, tickUs);
            // Look.
            std::uint32_t mode;
            std::uint32_t wave;
            {
                std::shared_lock lock(ChangeLock);
                mode = ModeChanges.load(std::memory_order_acquire);
                wave = WaveChanges.load(std::memory_order_acquire);
            }
            const bool modeChanged = mode != SeenModeChanges;
            const bool waveChanged = wave != SeenWaveChanges;
            SeenModeChanges = mode;
            SeenWaveChanges = wave;
            if (modeChanged)
                return;
            ServeUpdate(stop);
            if (waveChanged)
                break;
        }
    }
}
