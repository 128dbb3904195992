// ZOLToutputThread: conversion, channel map, driver-side groups and the output loop.
#include "output/ZOLToutputThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "platform/Notices.h"
#include "platform/PortBackend.h"
#include "platform/UsbBackend.h"

// The description loader refuses what the transports cannot carry; both must agree.
static_assert(InterfaceMaxCode(ParallelDI) == ParallelTransport::DIMaxCode);
static_assert(InterfaceMaxCode(ParallelAX) == ParallelTransport::AXMaxCode);
static_assert(InterfaceMaxCode(UsbDI) == UsbTransport::MaxCode &&
              InterfaceMaxCode(UsbAX) == UsbTransport::MaxCode);

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double TwoPi = 2.0 * Pi;

bool IsUsbType(int type) {
    return type == UsbDI || type == UsbAX;
}

// Stores a waveform setting; true when it changed, so that only a real change wakes the loop.
template <typename T> bool StoreIfChanged(std::atomic<T>& setting, T value) {
    if (value == setting.load(std::memory_order_acquire))
        return false;
    setting.store(value, std::memory_order_release);
    return true;
}
} // namespace

ZOLToutputThread::ZOLToutputThread(Notices& notices, std::filesystem::path deviceFolder,
                                   std::unique_ptr<PortBackend> port, std::unique_ptr<UsbBackend> usb,
                                   std::string makerName, OutputThreadOptions options)
    : Notice(notices), Clock(options.Clock ? *options.Clock : DefaultOutputClock()), Options(options),
      Port(std::move(port)), Usb(std::move(usb)), DriverInfo(notices, std::move(deviceFolder)),
      Parallel(Port.get()), UsbLink(Usb.get(), std::move(makerName), notices), Report(notices) {
    ChannelMap.fill(-1);
    UsbLink.SetTimeoutMs(Options.UsbTimeoutMs);
    Output = {DriverInfo.DriverType, DriverInfo.ChannelCount, DriverInfo.MaxVoltage,
              DriverInfo.MaxDigitalValue, DriverInfo.CodesPerVolt};
    if (Options.StartThread)
        Thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

ZOLToutputThread::~ZOLToutputThread() {
    if (Thread.joinable()) {
        Thread.request_stop();
        ChangeSignal.notify_all();
        Thread.join();
    }
}

// ---- Conversion ----

int ZOLToutputThread::TransportMaxCode(int driverType) {
    switch (driverType) {
    case ParallelDI:
        return ParallelTransport::DIMaxCode;
    case ParallelAX:
        return ParallelTransport::AXMaxCode;
    case UsbDI:
    case UsbAX:
        return UsbTransport::MaxCode;
    default:
        return 0;
    }
}

int ZOLToutputThread::TransportMaxChannel(int driverType) {
    switch (driverType) {
    case ParallelDI:
        return ParallelTransport::DIMaxChannel;
    case ParallelAX:
        return ParallelTransport::AXMaxChannel;
    case UsbDI:
    case UsbAX:
        return UsbTransport::MaxChannel;
    default:
        return -1;
    }
}

int ZOLToutputThread::LimitCode(int code, const CodeLimits& limits) {
    if (code < 0 || limits.MaxCode <= 0)
        return 0;
    return std::min(code, limits.MaxCode);
}

int ZOLToutputThread::CodeForVolts(int volts, const CodeLimits& limits) {
    const int v = std::min(volts, limits.VoltageLimit);
    if (v <= 0)
        return 0;
    // The product of the whole volts and the 32-bit CodesPerVolt is exact in double precision,
    // so truncation sees the true product (150 * 13.65f lands just below 2047.5).
    const double product = static_cast<double>(v) * static_cast<double>(limits.CodesPerVolt);
    if (!(product > 0.0))
        return 0;
    if (product >= static_cast<double>(limits.MaxCode))
        return LimitCode(limits.MaxCode, limits);
    return LimitCode(static_cast<int>(product), limits);
}

ZOLToutputThread::CodeLimits ZOLToutputThread::LimitsLocked() const {
    CodeLimits limits;
    limits.CodesPerVolt = Output.CodesPerVolt;
    limits.VoltageLimit = VoltageLimit.load(std::memory_order_relaxed);
    int maxCode = std::min(Output.MaxDigitalValue, TransportMaxCode(Output.Type));
    // The code of the voltage limit caps computed codes (waveforms) as well as converted ones.
    // At the driver's full scale the cap is the full-scale code itself (the truncated product of
    // MaxVoltage and the 32-bit CodesPerVolt can fall one code short of it).
    if (limits.VoltageLimit < Output.MaxVoltage) {
        const double limitProduct =
            static_cast<double>(std::max(limits.VoltageLimit, 0)) * static_cast<double>(limits.CodesPerVolt);
        if (!(limitProduct > 0.0))
            maxCode = 0;
        else if (limitProduct < static_cast<double>(maxCode))
            maxCode = static_cast<int>(limitProduct);
    }
    limits.MaxCode = std::max(maxCode, 0);
    return limits;
}

// ---- Waveform arithmetic ----

WaveLevels ZOLToutputThread::WaveLevelsFor(float codesPerVolt, int amplitude) {
    WaveLevels levels;
    levels.Half = 0.5f * codesPerVolt * static_cast<float>(amplitude);
    levels.Slope = static_cast<float>(2.0 * static_cast<double>(levels.Half) / Pi);
    const double high = 2.0 * static_cast<double>(levels.Half);
    levels.High = (high > 0.0 && high < 2.0e9) ? static_cast<int>(high) : 0;
    return levels;
}

namespace {
int TruncateCode(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= 2.0e9)
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}
} // namespace

int ZOLToutputThread::WaveCode(int type, float phase, const WaveLevels& levels) {
    const double p = phase;
    if (!std::isfinite(p))
        return 0;
    switch (type) {
    case WaveSine:
        return TruncateCode((std::sin(p) + 1.0) * levels.Half);
    case WaveTriangle:
        return p < Pi ? TruncateCode(static_cast<double>(levels.Slope) * p)
                      : TruncateCode((TwoPi - p) * static_cast<double>(levels.Slope));
    case WaveSquare:
        return p < Pi ? levels.High : 0;
    default:
        return 0;
    }
}

float ZOLToutputThread::PhaseStep(int memberCount, float frequency, float writeRate) {
    const float perWrite = static_cast<float>(static_cast<double>(frequency) * 2.0 * Pi / writeRate);
    return static_cast<float>(memberCount) * perWrite;
}

// ---- Configuration ----

int ZOLToutputThread::LoadDriver(const std::string& fileName) {
    // The description is read outside the locks: Load may show a message, and only the GUI
    // thread reads DriverInfo. The loop sees the new values once they are copied below.
    const int result = DriverInfo.Load(fileName);
    // A missing or refused description changes nothing: the previous driver keeps its groups,
    // its map and the codes on its channels.
    if (!DriverInfo.LastLoadApplied())
        return result;
    {
        std::unique_lock table(TableLock);
        Output = {DriverInfo.DriverType, DriverInfo.ChannelCount, DriverInfo.MaxVoltage,
                  DriverInfo.MaxDigitalValue, DriverInfo.CodesPerVolt};
        AllocateGroupsLocked(std::clamp(Output.ChannelCount, 0, ChannelMapSize));
    }
    if (IsUsbType(Output.Type)) {
        for (;;) {
            bool open;
            {
                std::lock_guard channel(ChannelLock);
                open = UsbLink.OpenMakerDevice();
            }
            if (open || UsbLink.AskAfterFailedConnect() != UsbTransport::ConnectRetry)
                break;
        }
    } else {
        // Failed USB writes say nothing about a driver of another kind.
        Report.End();
    }
    int channels;
    {
        std::shared_lock table(TableLock);
        channels = std::clamp(Output.ChannelCount, 0, ChannelMapSize);
    }
    WriteCodes(std::vector<int>(static_cast<std::size_t>(channels), 0));
    return result;
}

void ZOLToutputThread::AllocateGroupsLocked(int n) {
    DriverGroups.assign(static_cast<std::size_t>(n) + 1, DriverGroup{});
    for (DriverGroup& group : DriverGroups)
        group.Members.reserve(static_cast<std::size_t>(n));
    // Identity for the driver's channels; everything beyond is unconnected, so that a stale
    // entry of a larger driver can never be written.
    ChannelMap.fill(-1);
    for (int i = 0; i < n; ++i)
        ChannelMap[static_cast<std::size_t>(i)] = i;
    GroupsExist = true;
    ResetGroupsLocked();
}

void ZOLToutputThread::ResetGroupsLocked() {
    if (!GroupsExist)
        return;
    for (DriverGroup& group : DriverGroups) {
        group.Members.clear();
        group.Count = 0;
    }
    DriverGroup& idle = DriverGroups[0];
    for (int i = 0; i < Output.ChannelCount; ++i)
        idle.Members.push_back(i);
    idle.Count = static_cast<int>(idle.Members.size());
}

void ZOLToutputThread::ResetGroups() {
    std::unique_lock table(TableLock);
    ResetGroupsLocked();
}

void ZOLToutputThread::SetChannelMap(int count, std::span<const int> channels) {
    std::unique_lock table(TableLock);
    const int given =
        std::clamp(count, 0, static_cast<int>(std::min<std::size_t>(channels.size(), ChannelMapSize)));
    const int n = std::clamp(Output.ChannelCount, 0, ChannelMapSize);
    for (int i = 0; i < n; ++i) {
        const int channel = i < given ? channels[static_cast<std::size_t>(i)] : 0;
        ChannelMap[static_cast<std::size_t>(i)] = channel > 0 ? channel - 1 : -1;
    }
}

void ZOLToutputThread::SetActuatorGroup(int g, int a) {
    std::unique_lock table(TableLock);
    if (!GroupsExist || g < 0 || g >= static_cast<int>(DriverGroups.size()) || a < 0 || a >= ChannelMapSize)
        return;
    bool found = false;
    for (std::size_t k = 0; k < DriverGroups.size(); ++k) {
        DriverGroup& group = DriverGroups[k];
        if (static_cast<int>(k) == g) {
            found = std::find(group.Members.begin(), group.Members.end(), a) != group.Members.end();
            continue;
        }
        group.Members.erase(std::remove(group.Members.begin(), group.Members.end(), a), group.Members.end());
        group.Count = static_cast<int>(group.Members.size());
    }
    DriverGroup& target = DriverGroups[static_cast<std::size_t>(g)];
    // A group holds at most ChannelCount members, as the table was sized.
    if (!found && static_cast<int>(target.Members.size()) < Output.ChannelCount)
        target.Members.push_back(a);
    target.Count = static_cast<int>(target.Members.size());
}

void ZOLToutputThread::SetVoltageLimit(int volts) {
    int maxVoltage;
    {
        std::shared_lock table(TableLock);
        maxVoltage = Output.MaxVoltage;
    }
    VoltageLimit.store(std::min(volts, maxVoltage), std::memory_order_release);
}

// ---- Static output ----

void ZOLToutputThread::WriteVoltages(std::span<const int> volts) {
    std::vector<int> codes;
    {
        std::shared_lock table(TableLock);
        const CodeLimits limits = LimitsLocked();
        const std::size_t n = std::min(
            volts.size(), static_cast<std::size_t>(std::clamp(Output.ChannelCount, 0, ChannelMapSize)));
        codes.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            codes.push_back(CodeForVolts(volts[i], limits));
    }
    WriteCodes(std::move(codes));
}

bool ZOLToutputThread::ResolveLocked(int code, int index, const CodeLimits& limits,
                                     ChannelTarget& target) const {
    if (index < 0 || index >= ChannelMapSize)
        return false;
    const int channel = ChannelMap[static_cast<std::size_t>(index)];
    if (channel < 0)
        return false;
    target = {Output.Type, channel, LimitCode(code, limits)};
    return true;
}

template <typename Visit>
void ZOLToutputThread::ForEachWaveActuatorLocked(int target, int assigned, Visit&& visit) const {
    if (target > assigned) {
        visit(target - 1);
        return;
    }
    if (target <= 0 || !GroupsExist || target >= static_cast<int>(DriverGroups.size()))
        return;
    const DriverGroup& group = DriverGroups[static_cast<std::size_t>(target)];
    for (int k = 0; k < group.Count; ++k)
        visit(group.Members[static_cast<std::size_t>(k)]);
}

ZOLToutputThread::SendResult ZOLToutputThread::Send(const ChannelTarget& target,
                                                    const std::function<bool()>& stop) {
    std::lock_guard lock(ChannelLock);
    switch (target.Type) {
    case ParallelDI:
        Parallel.WriteChannelDI(target.Code, target.Channel);
        return SendResult::Written;
    case ParallelAX:
        Parallel.WriteChannelAX(target.Code, target.Channel);
        return SendResult::Written;
    // A USB driver reaches its device over USB whatever its address mode: the packet carries
    // 12-bit codes and channels 0..639 for both.
    case UsbDI:
    case UsbAX:
        switch (UsbLink.Write(target.Code, target.Channel, stop)) {
        case UsbTransport::WriteResult::Written:
            UsbWritesDone.fetch_add(1, std::memory_order_release);
            return SendResult::Written;
        case UsbTransport::WriteResult::Failed:
            return SendResult::Failed;
        case UsbTransport::WriteResult::Cancelled:
            return SendResult::Cancelled;
        case UsbTransport::WriteResult::NotSent:
            return SendResult::Skipped;
        }
        return SendResult::Skipped;
    default:
        return SendResult::Skipped;
    }
}

ZOLToutputThread::UpdateResult ZOLToutputThread::ExecuteUpdate(const std::vector<int>& codes,
                                                               const std::atomic<bool>& cancel,
                                                               const std::stop_token* stop) {
    // The whole update is resolved at once, so that it goes out as one consistent picture even
    // when the map changes while a slow device takes it.
    std::vector<ChannelTarget> targets;
    {
        std::shared_lock table(TableLock);
        const CodeLimits limits = LimitsLocked();
        targets.reserve(codes.size());
        ChannelTarget target;
        for (std::size_t i = 0; i < codes.size(); ++i)
            if (ResolveLocked(codes[i], static_cast<int>(i), limits, target))
                targets.push_back(target);
    }
    const std::function<bool()> halted = [&cancel, stop] {
        return cancel.load(std::memory_order_acquire) || (stop != nullptr && stop->stop_requested());
    };
    UpdateResult result;
    bool failed = false;
    for (const ChannelTarget& target : targets) {
        if (!failed && !result.Cancelled && halted())
            result.Cancelled = true;
        // One write that used all its attempts says the device is not taking writes: the rest
        // would each spend as long again, so they are reported instead.
        if (failed || result.Cancelled) {
            if (IsUsbType(target.Type))
                result.NotWritten.push_back(target.Channel);
            continue;
        }
        switch (Send(target, halted)) {
        case SendResult::Failed:
            failed = true;
            result.NotWritten.push_back(target.Channel);
            break;
        case SendResult::Cancelled:
            result.Cancelled = true;
            result.NotWritten.push_back(target.Channel);
            break;
        case SendResult::Written:
        case SendResult::Skipped:
            break;
        }
    }
    result.WritesDone = UsbWritesDone.load(std::memory_order_acquire);
    return result;
}

bool ZOLToutputThread::HandsUpdatesToLoop() const {
    if (!Thread.joinable())
        return false;
    std::shared_lock table(TableLock);
    return IsUsbType(Output.Type);
}

void ZOLToutputThread::WriteCodes(std::vector<int> codes) {
    if (UpdateInProgress) {
        QueuedCodes = std::move(codes);
        return;
    }
    UpdateInProgress = true;
    std::optional<std::vector<int>> next = std::move(codes);
    while (next) {
        std::vector<int> current = std::move(*next);
        next.reset();
        static const std::atomic<bool> NeverCancelled{false};
        UpdateResult result = HandsUpdatesToLoop() ? UpdateOnLoop(std::move(current))
                                                   : ExecuteUpdate(current, NeverCancelled, nullptr);
        if (result.Cancelled && QueuedCodes) {
            // Cancel also ends the update queued behind: its channels are not written either.
            static const std::atomic<bool> AlreadyCancelled{true};
            const UpdateResult dropped = ExecuteUpdate(*QueuedCodes, AlreadyCancelled, nullptr);
            result.NotWritten.insert(result.NotWritten.end(), dropped.NotWritten.begin(),
                                     dropped.NotWritten.end());
            QueuedCodes.reset();
        }
        ReportUpdate(result);
        // Whatever was asked for meanwhile, during the report's message too, is written next.
        next.swap(QueuedCodes);
    }
    UpdateInProgress = false;
}

ZOLToutputThread::UpdateResult ZOLToutputThread::UpdateOnLoop(std::vector<int> codes) {
    CancelUpdate.store(false, std::memory_order_release);
    {
        std::lock_guard lock(UpdateLock);
        PostedUpdate = std::move(codes);
        FinishedUpdate.reset();
    }
    {
        std::unique_lock lock(ChangeLock);
        UpdatePosted.store(true, std::memory_order_release);
    }
    ChangeSignal.notify_all();

    std::unique_lock lock(UpdateLock);
    const auto finished = [this] { return FinishedUpdate.has_value(); };
    if (View == nullptr) {
        UpdateDone.wait(lock, finished);
    } else if (!UpdateDone.wait_for(lock, std::chrono::milliseconds(Options.WriteWaitDelayMs), finished)) {
        // Longer than a moment: the window goes on answering while the loop writes. No lock is
        // held here, since handlers run meanwhile.
        lock.unlock();
        View->BeginOutputWait(WriteWaitText);
        for (;;) {
            {
                std::lock_guard check(UpdateLock);
                if (FinishedUpdate)
                    break;
            }
            if (!View->WaitOutput(std::max(1, Options.WriteWaitSliceMs)))
                CancelUpdate.store(true, std::memory_order_release);
        }
        View->EndOutputWait();
        lock.lock();
    }
    UpdateResult result = std::move(*FinishedUpdate);
    FinishedUpdate.reset();
    return result;
}

void ZOLToutputThread::ReportUpdate(const UpdateResult& result) {
    if (!result.NotWritten.empty())
        Report.Failed(result.Cancelled ? WriteFailure::Cancelled : WriteFailure::Update, result.NotWritten,
                      result.WritesDone);
    Report.Check(UsbWritesDone.load(std::memory_order_acquire));
}

void ZOLToutputThread::ServeUpdate(std::stop_token& stop) {
    if (!UpdatePosted.load(std::memory_order_acquire))
        return;
    std::vector<int> codes;
    {
        std::lock_guard lock(UpdateLock);
        if (!PostedUpdate)
            return;
        codes = std::move(*PostedUpdate);
        PostedUpdate.reset();
        UpdatePosted.store(false, std::memory_order_release);
    }
    UpdateResult result = ExecuteUpdate(codes, CancelUpdate, &stop);
    {
        std::lock_guard lock(UpdateLock);
        FinishedUpdate = std::move(result);
    }
    UpdateDone.notify_all();
}

void ZOLToutputThread::RecordLoopFailure(LoopFailure failure) {
    std::lock_guard lock(FailureLock);
    LoopFailures.push_back(std::move(failure));
}

void ZOLToutputThread::SetView(OutputView* view) {
    View = view;
    Report.SetView(view);
}

void ZOLToutputThread::PollOutput() {
    // Not while an update is waited for: its own report follows when it ends.
    if (UpdateInProgress)
        return;
    std::vector<LoopFailure> failures;
    {
        std::lock_guard lock(FailureLock);
        failures.swap(LoopFailures);
    }
    for (LoopFailure& failure : failures) {
        // The run indicator says "Stopped" before the message is read.
        if (failure.What == WriteFailure::Waveform && View != nullptr)
            View->WaveformStopped();
        Report.Failed(failure.What, std::move(failure.Channels), failure.WritesDone);
    }
    Report.Check(UsbWritesDone.load(std::memory_order_acquire));
}

std::optional<ZOLToutputThread::WaveSnapshot> ZOLToutputThread::RunningWave() const {
    if (CurrentMode.load(std::memory_order_acquire) != OutputWaveform)
        return std::nullopt;
    const int code = LastWaveCode.load(std::memory_order_relaxed);
    if (code < 0)
        return std::nullopt;
    WaveSnapshot wave;
    std::shared_lock table(TableLock);
    if (Output.CodesPerVolt > 0.0f)
        wave.Volts = static_cast<int>(std::lround(static_cast<double>(code) / Output.CodesPerVolt));
    // Groups change only while the loop is idle, so the count is the one the loop took.
    const CodeLimits limits = LimitsLocked();
    ChannelTarget channel;
    ForEachWaveActuatorLocked(WaveTarget.load(std::memory_order_acquire), AssignedCountLocked(),
                              [&](int actuator) {
                                  if (ResolveLocked(code, actuator, limits, channel))
                                      wave.Actuators.push_back(actuator);
                              });
    return wave;
}

int ZOLToutputThread::AssignedCountLocked() const {
    int assigned = 0;
    for (std::size_t g = 1; g < DriverGroups.size(); ++g)
        assigned += DriverGroups[g].Count;
    return assigned;
}

// ---- Loop control ----

void ZOLToutputThread::Announce(std::atomic<std::uint32_t>& counter) {
    {
        std::unique_lock lock(ChangeLock);
        counter.fetch_add(1, std::memory_order_release);
    }
    ChangeSignal.notify_all();
}

void ZOLToutputThread::SetOutputMode(int mode) {
    if (!HasGroups() || mode < 0 || mode > 5)
        return;
    // Announce when the request differs from the previous request or from what the loop runs:
    // comparing with the current mode alone misses a request made while the loop is still
    // entering the previous one, and the loop would then stay in that mode.
    const int previous = RequestedMode.exchange(mode, std::memory_order_acq_rel);
    if (mode != previous || mode != CurrentMode.load(std::memory_order_acquire))
        Announce(ModeChanges);
}

void ZOLToutputThread::StartSpeedTest() {
    if (!HasGroups())
        return;
    SpeedTestFailed.store(false, std::memory_order_release);
    SpeedTestCount.store(0, std::memory_order_release);
    SpeedTestTarget.store(1, std::memory_order_release);
    SpeedTestRequests.fetch_add(1, std::memory_order_release);
    RequestedMode.store(OutputSpeedTest, std::memory_order_release);
    // Announced even when the loop is still in SpeedTest from an earlier test: the new request
    // must be measured, or the GUI would wait for it forever.
    Announce(ModeChanges);
}

void ZOLToutputThread::SetWaveTarget(int n) {
    int channels;
    {
        std::shared_lock table(TableLock);
        channels = Output.ChannelCount;
    }
    if (n > channels - 1)
        n = channels - 1;
    if (StoreIfChanged(WaveTarget, n))
        Announce(WaveChanges);
}

void ZOLToutputThread::SetWaveType(int type) {
    if (type < WaveSine || type > WaveSquare)
        return;
    if (StoreIfChanged(WaveType, type))
        Announce(WaveChanges);
}

void ZOLToutputThread::SetWaveFrequency(float hz) {
    // A frequency that is not a number would make every phase meaningless.
    if (!std::isfinite(hz))
        return;
    if (StoreIfChanged(WaveFrequency, hz))
        Announce(WaveChanges);
}

void ZOLToutputThread::SetWaveAmplitude(int volts) {
    int maxVoltage;
    {
        std::shared_lock table(TableLock);
        maxVoltage = Output.MaxVoltage;
    }
    volts = std::max(0, std::min(volts, maxVoltage));
    if (StoreIfChanged(WaveAmplitude, volts))
        Announce(WaveChanges);
}

bool ZOLToutputThread::TakeMeasuredPeriod(double& seconds) {
    if (!PeriodMeasured.exchange(false, std::memory_order_acq_rel))
        return false;
    seconds = MeasuredPeriod.load(std::memory_order_acquire);
    return true;
}

// ---- Inspection ----

bool ZOLToutputThread::HasGroups() const {
    std::shared_lock table(TableLock);
    return GroupsExist;
}

int ZOLToutputThread::ChannelMapEntry(int index) const {
    if (index < 0 || index >= ChannelMapSize)
        return -1;
    std::shared_lock table(TableLock);
    return ChannelMap[static_cast<std::size_t>(index)];
}

int ZOLToutputThread::GroupMemberCount(int g) const {
    std::shared_lock table(TableLock);
    if (!GroupsExist || g < 0 || g >= static_cast<int>(DriverGroups.size()))
        return 0;
    return DriverGroups[static_cast<std::size_t>(g)].Count;
}

std::vector<int> ZOLToutputThread::GroupMembers(int g) const {
    std::shared_lock table(TableLock);
    if (!GroupsExist || g < 0 || g >= static_cast<int>(DriverGroups.size()))
        return {};
    const DriverGroup& group = DriverGroups[static_cast<std::size_t>(g)];
    return {group.Members.begin(), group.Members.begin() + group.Count};
}

int ZOLToutputThread::LastAddressByte() const {
    std::lock_guard lock(ChannelLock);
    return Parallel.LastAddressByte();
}

bool ZOLToutputThread::UsbIsOpen() const {
    std::lock_guard lock(ChannelLock);
    return UsbLink.IsOpen();
}

// ---- The loop ----

void ZOLToutputThread::Run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        switch (RequestedMode.load(std::memory_order_acquire)) {
        case OutputWaveform:
            RunWaveform(stop);
            break;
        case OutputSpeedTest:
            RunSpeedTest(stop);
            break;
        default:
            RunIdle(stop);
            break;
        }
    }
}

bool ZOLToutputThread::WaitForModeChange(std::stop_token& stop) {
    std::shared_lock lock(ChangeLock);
    ChangeSignal.wait_for(lock, stop, std::chrono::milliseconds(Options.PollIntervalMs), [this] {
        return ModeChanges.load(std::memory_order_acquire) != SeenModeChanges ||
               UpdatePosted.load(std::memory_order_acquire);
    });
    const std::uint32_t mode = ModeChanges.load(std::memory_order_acquire);
    const bool changed = mode != SeenModeChanges;
    SeenModeChanges = mode;
    SeenWaveChanges = WaveChanges.load(std::memory_order_acquire);
    return changed;
}

void ZOLToutputThread::RunIdle(std::stop_token& stop) {
    CurrentMode.store(OutputIdle, std::memory_order_release);
    while (!stop.stop_requested()) {
        ServeUpdate(stop);
        if (WaitForModeChange(stop))
            return;
    }
}

void ZOLToutputThread::RunSpeedTest(std::stop_token& stop) {
    const std::uint32_t requests = SpeedTestRequests.load(std::memory_order_acquire);
    // One measurement per request: back in SpeedTest without a new request changes nothing.
    if (CurrentMode.load(std::memory_order_acquire) != OutputSpeedTest || requests != SeenSpeedTestRequests) {
        SeenSpeedTestRequests = requests;
        int type;
        {
            std::shared_lock table(TableLock);
            type = Output.Type;
        }
        const bool usb = IsUsbType(type);
        const int target = usb ? 10000 : 100000;
        const double scale = usb ? 1.0 : 4.75;
        SpeedTestCount.store(0, std::memory_order_release);
        SpeedTestTarget.store(target, std::memory_order_release);
        CurrentMode.store(OutputSpeedTest, std::memory_order_release);
        const std::function<bool()> otherMode = [this, &stop] {
            return stop.stop_requested() || RequestedMode.load(std::memory_order_acquire) != OutputSpeedTest;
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
            bool connected;
            {
                std::shared_lock table(TableLock);
                connected = ResolveLocked(0, 0, LimitsLocked(), channel);
            }
            // A write that used all its attempts ends the test: the rate of failing writes
            // would time every waveform wrongly.
            if (connected && Send(channel, otherMode) == SendResult::Failed) {
                RecordLoopFailure({WriteFailure::SpeedTest,
                                   {channel.Channel},
                                   UsbWritesDone.load(std::memory_order_acquire)});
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

void ZOLToutputThread::RunWaveform(std::stop_token& stop) {
    LastWaveCode.store(-1, std::memory_order_relaxed);
    CurrentMode.store(OutputWaveform, std::memory_order_release);
    // A mode change ends a write's attempts, so that stopping a waveform on a failing device
    // takes one transfer, not ten.
    const std::function<bool()> otherMode = [this, &stop] {
        return stop.stop_requested() || ModeChanges.load(std::memory_order_acquire) != SeenModeChanges;
    };
    float phase = 0.0f;
    int assigned;
    {
        std::shared_lock table(TableLock);
        assigned = AssignedCountLocked();
    }
    while (!stop.stop_requested()) {
        // Recompute (on entry and after every waveform parameter change; the phase runs on).
        const int target = WaveTarget.load(std::memory_order_acquire);
        const int type = WaveType.load(std::memory_order_acquire);
        float codesPerVolt;
        int members;
        {
            std::shared_lock table(TableLock);
            codesPerVolt = Output.CodesPerVolt;
            members = (GroupsExist && target >= 0 && target < static_cast<int>(DriverGroups.size()))
                          ? DriverGroups[static_cast<std::size_t>(target)].Count
                          : 0;
        }
        const float step = PhaseStep(members, WaveFrequency.load(std::memory_order_acquire),
                                     WriteRate.load(std::memory_order_acquire));
        const WaveLevels levels = WaveLevelsFor(codesPerVolt, WaveAmplitude.load(std::memory_order_acquire));
        std::int64_t t0 = Clock.NowMs();
        for (;;) {
            if (stop.stop_requested())
                return;
            const int code = WaveCode(type, phase, levels);
            int written;
            WaveTargets.clear();
            {
                std::shared_lock table(TableLock);
                const CodeLimits limits = LimitsLocked();
                written = LimitCode(code, limits);
                ChannelTarget channel;
                ForEachWaveActuatorLocked(target, assigned, [&](int actuator) {
                    if (ResolveLocked(code, actuator, limits, channel))
                        WaveTargets.push_back(channel);
                });
            }
            for (std::size_t k = 0; k < WaveTargets.size(); ++k) {
                const SendResult sent = Send(WaveTargets[k], otherMode);
                if (sent == SendResult::Cancelled)
                    break;
                if (sent != SendResult::Failed)
                    continue;
                // A waveform the device no longer takes is stopped rather than left "running":
                // this tick's channels from here on were not written.
                LoopFailure failure{
                    WriteFailure::Waveform, {}, UsbWritesDone.load(std::memory_order_acquire)};
                for (std::size_t rest = k; rest < WaveTargets.size(); ++rest)
                    failure.Channels.push_back(WaveTargets[rest].Channel);
                RecordLoopFailure(std::move(failure));
                int running = OutputWaveform;
                RequestedMode.compare_exchange_strong(running, OutputIdle, std::memory_order_acq_rel);
                return;
            }
            LastWaveCode.store(written, std::memory_order_relaxed);
            WaveTicks.fetch_add(1, std::memory_order_relaxed);
            phase = phase + step;
            if (phase > TwoPi) {
                phase = static_cast<float>(phase - TwoPi);
                const std::int64_t now = Clock.NowMs();
                MeasuredPeriod.store(static_cast<double>(now - t0) * 0.001, std::memory_order_release);
                PeriodMeasured.store(true, std::memory_order_release);
                PeriodCount.fetch_add(1, std::memory_order_release);
                t0 = now;
            }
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
