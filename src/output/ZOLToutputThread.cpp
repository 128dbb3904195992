// ZOLToutputThread: the facade's driver load and static output over the engine's parts.
#include "output/ZOLToutputThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Notices.h"

ZOLToutputThread::ZOLToutputThread(Notices& notices, std::filesystem::path deviceFolder,
                                   std::unique_ptr<PortBackend> port, std::unique_ptr<UsbBackend> usb,
                                   std::string makerName, OutputThreadOptions options)
    : Description(notices, std::move(deviceFolder)),
      Writer(std::move(port), std::move(usb), std::move(makerName), notices, options.UsbTimeoutMs),
      Table(Description.Output()),
      Mailbox([this] { Loop.Wake(); }, {options.WriteWaitDelayMs, options.WriteWaitSliceMs}),
      Loop(Table, Writer, Mailbox, options.Clock ? *options.Clock : DefaultOutputClock(),
           options.PollIntervalMs),
      Report(notices) {
    if (options.StartThread)
        Loop.Start();
}

Result<DescriptionUse> ZOLToutputThread::LoadDriver(const std::string& fileName) {
    // The description is read outside the locks: Load may show a message, and only the GUI
    // thread reads it. The loop sees the new values once the table has them.
    Result<DescriptionUse> loaded = Description.Load(fileName);
    // A missing or refused description changes nothing: the previous driver keeps its groups,
    // its map and the codes on its channels.
    if (!Applied(loaded))
        return loaded;
    // A waveform left running would go on through the new driver's identity map until the
    // mirror's map follows, onto channels that map leaves out and no later write clears; and a
    // tick under way would land after the zeros. The loop idles first and stays idle.
    IdleLoop();
    const DriverOutput output = Description.Output();
    Table.Install(output);
    if (CodeConversion::IsUsb(output.Type))
        DriverDescriptionLoader::ConnectUsb(Writer);
    else
        Report.End(); // failed USB writes say nothing about a driver of another kind
    const int channels = std::clamp(output.ChannelCount, 0, ChannelMapSize);
    WriteCodes(std::vector<int>(static_cast<std::size_t>(channels), 0));
    return loaded;
}

void ZOLToutputThread::SetChannelMap(int count, std::span<const int> channels) {
    Table.SetChannelMap(count, channels);
}

void ZOLToutputThread::FollowGroupMembership(std::span<const std::vector<int>> groups) {
    Table.FollowGroups(groups);
}

void ZOLToutputThread::SetVoltageLimit(int volts) {
    Table.SetVoltageLimit(volts);
    if (!CodeConversion::IsUsb(Table.Output().Type))
        Loop.AwaitTicksUnderWay();
}

void ZOLToutputThread::WriteVoltages(std::span<const int> volts) {
    WriteCodes(Table.CodesFor(volts));
}

void ZOLToutputThread::WriteCodes(std::vector<int> codes) {
    if (UpdateInProgress) {
        QueuedCodes = std::move(codes);
        return;
    }
    UpdateInProgress = true;
    const auto never = [] { return false; };
    std::optional<std::vector<int>> next = std::move(codes);
    while (next) {
        std::vector<int> current = std::move(*next);
        next.reset();
        // USB updates go to the running loop; parallel ones are written here, at once.
        const bool onLoop = Loop.Running() && CodeConversion::IsUsb(Table.Output().Type);
        if (!onLoop)
            AwaitWaveformLeft();
        UpdateResult result = onLoop ? Mailbox.Deliver(std::move(current), View)
                                     : Writer.SendAll(Table.Resolve(current), never);
        if (result.Cancelled && QueuedCodes) {
            // Cancel also ends the update queued behind: its channels are not written either.
            const UpdateResult dropped = Writer.SendAll(Table.Resolve(*QueuedCodes), [] { return true; });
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

void ZOLToutputThread::IdleLoop() {
    if (!Loop.Running())
        return;
    Loop.SetOutputMode(OutputMode::Idle);
    // A mode change ends a write's attempts, so the loop is idle within one transfer. Without
    // groups the request is ignored, but then the loop never left Idle.
    while (Loop.GetCurrentMode() != OutputMode::Idle)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void ZOLToutputThread::AwaitWaveformLeft() const {
    // The loop leaves at the end of the tick under way, which on a parallel driver takes
    // microseconds (the loop thread may have to wait for a processor first).
    while (Loop.Running() && Loop.GetCurrentMode() == OutputMode::Waveform &&
           Loop.GetRequestedMode() != OutputMode::Waveform)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void ZOLToutputThread::ReportUpdate(const UpdateResult& result) {
    if (!result.NotWritten.empty())
        Report.Failed(result.Cancelled ? WriteFailure::Cancelled : WriteFailure::Update, result.NotWritten,
                      result.WritesDone);
    Report.Check(Writer.UsbWritesDone());
}

void ZOLToutputThread::SetView(OutputView* view) {
    View = view;
    Report.SetView(view);
}

void ZOLToutputThread::PollOutput() {
    // Not while an update is waited for: its own report follows when it ends.
    if (UpdateInProgress)
        return;
    for (LoopFailure& failure : Loop.TakeFailures()) {
        // The run indicator says "Stopped" before the message is read.
        if (failure.What == WriteFailure::Waveform && View != nullptr)
            View->WaveformStopped();
        Report.Failed(failure.What, std::move(failure.Channels), failure.WritesDone);
    }
    Report.Check(Writer.UsbWritesDone());
}
