// SimulatedOrvanta: the Orvanta camera at its USB wire, for the simulated kit and emulated buses.
#include "kit/SimulatedOrvanta.h"

#include "ConfigStream.h"
#include "kit/FirmwareDownload.h"
#include "platform/ProfileIni.h"

#include <algorithm>
#include <cstring>

namespace {

// Plays the camera's side of the bus as a state machine. Control writes fill RAM and release the
// CPU, and Settle turns a pending release into running firmware, which opens the endpoints.
// Configuration packets then select a mode, and command packets start, query and stop it, their
// answers and data waiting in DataIn until BulkIn fetches them. The entry points take Mutex, while
// the helpers rely on the caller holding it. Faults are looked up at each step to make chosen
// operations fail.
constexpr uint8_t ConfigOutPipe = 0x01;
constexpr uint8_t ConfigInPipe = 0x81;
constexpr uint8_t CommandOutPipe = 0x08;
constexpr uint8_t DataInPipe = 0x82;
// Packets that follow command 0x01 in ROI mode; ROI256 gives its own count in the command.
constexpr size_t MaskPackets = 2560;
constexpr size_t LsPackets = 10;
constexpr uint8_t SyncWord[] = {0xAA, 0x99, 0x55, 0x66};
const char* const KnownModes[] = {"FC", "QD", "FPD", "ROI", "ROI256", "LS", "RS170", "TEST"};

// Low byte first: 0x34, 0x12 gives 0x1234. The packet must hold at least at + 2 bytes.
uint16_t Le16(const std::vector<uint8_t>& p, size_t at) {
    return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}

// Base 0 accepts decimal, 0x for hex and a leading 0 for octal: "0x10" gives 16 and "010" gives 8.
int ReadHexOrInt(const ProfileIni& ini, const char* key, int def) {
    const std::string text = ini.ReadString("Simulator", key, "");
    if (text.empty())
        return def;
    try {
        size_t used = 0;
        const long value = std::stol(text, &used, 0);
        // Text left over after the number, as in "12ms", voids the whole value.
        return used == text.size() ? static_cast<int>(value) : def;
    } catch (...) {
        // stol throws for text without a number and for values out of range.
        return def;
    }
}

} // namespace

// Each missing or unreadable key leaves its default, so an empty section gives a device without
// faults from the file. Byte-sized settings keep only the low 8 bits.
SimulatedOrvantaFaults SimulatedOrvantaFaults::FromIni(const ProfileIni& ini) {
    SimulatedOrvantaFaults f;
    f.NoDevice = ReadHexOrInt(ini, "NoDevice", 0) != 0;
    f.EndpointCount = ReadHexOrInt(ini, "Endpoints", f.EndpointCount);
    f.RefuseStarts = ReadHexOrInt(ini, "RefuseStarts", 0) != 0;
    f.StartAnswer = static_cast<uint8_t>(ReadHexOrInt(ini, "StartAnswer", 0));
    f.FailEndpoint = static_cast<uint8_t>(ReadHexOrInt(ini, "FailEndpoint", 0));
    f.FailAfter = ReadHexOrInt(ini, "FailAfter", 0);
    f.FailStatus = static_cast<KitStatus>(ReadHexOrInt(ini, "FailStatus", static_cast<int>(f.FailStatus)));
    f.FailResetPipe = static_cast<uint8_t>(ReadHexOrInt(ini, "FailResetPipe", 0));
    f.FailSetInterface = ReadHexOrInt(ini, "FailSetInterface", 0) != 0;
    f.DetachAfterStatus = ReadHexOrInt(ini, "DetachAfterStatus", 0);
    f.EndlessStopDrain = ReadHexOrInt(ini, "EndlessStopDrain", 0) != 0;
    f.StopDrainReads = ReadHexOrInt(ini, "StopDrainReads", f.StopDrainReads);
    // At least 1, because DataReady divides by it.
    f.StatusesPerData = std::max(1, ReadHexOrInt(ini, "StatusesPerData", f.StatusesPerData));
    f.SelfTestByte1 = static_cast<uint8_t>(ReadHexOrInt(ini, "SelfTestByte1", f.SelfTestByte1));
    f.SelfTestByte2 = static_cast<uint8_t>(ReadHexOrInt(ini, "SelfTestByte2", f.SelfTestByte2));
    return f;
}

SimulatedOrvanta::SimulatedOrvanta(SimulatedOrvantaFaults faults)
    : FaultSet(faults), InternalRam(Fx2::InternalRamEnd), ExternalRam(IntelHexImageSize) {}

void SimulatedOrvanta::SetFaults(const SimulatedOrvantaFaults& faults) {
    std::lock_guard lock(Mutex);
    FaultSet = faults;
    // FailAfter counts from the moment the faults are set, not from earlier transfers.
    FailCounter = 0;
}

SimulatedOrvantaFaults SimulatedOrvanta::Faults() const {
    std::lock_guard lock(Mutex);
    return FaultSet;
}

// There is one host at a time; a later connection replaces the earlier one.
void SimulatedOrvanta::Connect(SimulatedOrvantaHost* host) {
    std::lock_guard lock(Mutex);
    Host = host;
}

void SimulatedOrvanta::Disconnect(SimulatedOrvantaHost* host) {
    std::lock_guard lock(Mutex);
    // A kit that was already replaced must not cut off its successor.
    if (Host == host)
        Host = nullptr;
}

bool SimulatedOrvanta::Present() const {
    std::lock_guard lock(Mutex);
    return Plugged && !FaultSet.NoDevice;
}

// Completes the re-enumeration that releasing the CPU left pending. Firmware starts with no mode,
// no run and empty queues, as after a real restart; with nothing pending, the call changes
// nothing.
void SimulatedOrvanta::Settle() {
    std::lock_guard lock(Mutex);
    if (!PendingRenumeration)
        return;
    // The firmware disconnects and comes back with its own descriptors.
    PendingRenumeration = false;
    Firmware = true;
    LoaderRunning = false;
    AlternateSetting = 0;
    ++EnumerationCount;
    ModeName.clear();
    IsRunning = false;
    Config = ConfigState::Idle;
    ConfigIn.clear();
    DataIn.clear();
    DataInOffset = 0;
    if (Host) {
        // Left comes before Arrived, so the old handle dies before a new one is made. The lock is
        // held here, so a host must not call back.
        Host->DeviceLeft();
        Host->DeviceArrived();
    }
}

bool SimulatedOrvanta::RenumerationPending() const {
    std::lock_guard lock(Mutex);
    return PendingRenumeration;
}

// Losing power ends the firmware, so after the next Plug it must be downloaded again before any
// endpoint exists.
void SimulatedOrvanta::Unplug() {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return;
    Plugged = false;
    Firmware = false;
    PendingRenumeration = false;
    ModeName.clear();
    IsRunning = false;
    if (Host)
        Host->DeviceLeft();
}

void SimulatedOrvanta::Plug() {
    std::lock_guard lock(Mutex);
    if (Plugged)
        return;
    Plugged = true;
    ++EnumerationCount;
    // With the NoDevice fault the arrival is counted but not announced.
    if (Host && !FaultSet.NoDevice)
        Host->DeviceArrived();
}

// Lets the client tell a bare chip from a loaded camera: without firmware both the endpoint count
// and the protocol are 0.
KitDeviceInfo SimulatedOrvanta::Info() const {
    std::lock_guard lock(Mutex);
    KitDeviceInfo info;
    info.VendorId = VendorId;
    info.ProductId = ProductId;
    info.InterfaceNumber = 0;
    info.AlternateSetting = static_cast<uint8_t>(AlternateSetting);
    // The chip's own boot descriptors offer no endpoints on alternate setting 0.
    info.EndpointCount = Firmware ? static_cast<uint8_t>(FaultSet.EndpointCount) : 0;
    info.InterfaceProtocol = Firmware ? 0x02 : 0x00;
    return info;
}

KitStatus SimulatedOrvanta::SetInterface(int interfaceNumber, int alternateSetting) {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return KitStatusCode::NoDevice;
    if (FaultSet.FailSetInterface)
        return KitStatusCode::Stall;
    // Interface 0 with alternate setting 0 is the one pair that exists.
    if (interfaceNumber != 0 || alternateSetting != 0)
        return KitStatusCode::NotFound;
    AlternateSetting = alternateSetting;
    return KitStatusCode::Success;
}

// Models the chip's own loader (0xA0) and a second-stage loader (0xA3). The flags CpuInReset,
// ImageWritten, PendingRenumeration and LoaderRunning record how far a download has come.
KitStatus SimulatedOrvanta::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                    const uint8_t* data, uint16_t length) {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return KitStatusCode::NoDevice;
    // Recorded before the checks, so the log also shows requests that are then stalled.
    Controls.push_back({requestType, request, value, index, std::vector<uint8_t>(data, data + length)});
    if (requestType != Fx2::VendorOut)
        return KitStatusCode::Stall;
    if (request == Fx2::RequestInternalRam) {
        // Must come before the range check: 0xE600 lies beyond internal RAM and would stall there.
        if (value == Fx2::CpuControlRegister) {
            if (length != 1)
                return KitStatusCode::Stall;
            const bool hold = (data[0] & 1) != 0;
            // Holding reset forgets the earlier download, so releasing it again without new writes
            // starts no firmware.
            if (hold) {
                CpuInReset = true;
                PendingRenumeration = false;
                LoaderRunning = false;
                ImageWritten = false;
            } else if (CpuInReset) {
                // Releasing a CPU that is not held has no effect.
                CpuInReset = false;
                // The code now runs; whether it is a loader or the firmware shows in what the host
                // asks next (a loader serves 0xA3, firmware re-enumerates).
                PendingRenumeration = ImageWritten;
            }
            return KitStatusCode::Success;
        }
        // 64 bytes at 0x1FC0 end exactly at 0x2000 and pass; the same piece at 0x1FC1 stalls.
        if (uint32_t(value) + length > Fx2::InternalRamEnd || length > Fx2::MaxPiece)
            return KitStatusCode::Stall;
        if (!CpuInReset)
            return KitStatusCode::Stall; // writing code under a running CPU would crash it
        std::copy(data, data + length, InternalRam.begin() + value);
        ImageWritten = true;
        return KitStatusCode::Success;
    }
    if (request == Fx2::RequestExternalRam) {
        // The first 0xA3 request after a release shows that a loader is running, so the pending
        // re-enumeration is dropped and Settle will do nothing.
        if (PendingRenumeration) {
            PendingRenumeration = false;
            LoaderRunning = true;
        }
        if (!LoaderRunning || CpuInReset)
            return KitStatusCode::Stall;
        if (uint32_t(value) + length > IntelHexImageSize)
            return KitStatusCode::Stall;
        std::copy(data, data + length, ExternalRam.begin() + value);
        return KitStatusCode::Success;
    }
    return KitStatusCode::Stall;
}

// Bulk endpoints exist only once firmware runs. With fewer than four configured, just the two
// configuration pipes remain.
bool SimulatedOrvanta::HasEndpoint(uint8_t endpoint) const {
    if (!Firmware)
        return false;
    if (FaultSet.EndpointCount < 4)
        return endpoint == ConfigOutPipe || endpoint == ConfigInPipe;
    return endpoint == ConfigOutPipe || endpoint == ConfigInPipe || endpoint == CommandOutPipe ||
           endpoint == DataInPipe;
}

KitStatus SimulatedOrvanta::ClearHalt(uint8_t endpoint) {
    std::lock_guard lock(Mutex);
    if (!Plugged)
        return KitStatusCode::NoDevice;
    if (!HasEndpoint(endpoint))
        return KitStatusCode::NotFound;
    // The default of 0 matches nothing, since endpoint 0 was already turned away above.
    if (FaultSet.FailResetPipe == endpoint)
        return KitStatusCode::Stall;
    return KitStatusCode::Success;
}

// With FailAfter 2, the first two transfers on the chosen endpoint succeed and the third and all
// later ones fail. Transfers on other endpoints do not move the counter.
bool SimulatedOrvanta::FailsTransfer(uint8_t endpoint) {
    if (FaultSet.FailEndpoint == 0 || FaultSet.FailEndpoint != endpoint)
        return false;
    return FailCounter++ >= FaultSet.FailAfter;
}

KitStatus SimulatedOrvanta::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) {
    std::lock_guard lock(Mutex);
    if (!Plugged || FaultSet.NoDevice)
        return KitStatusCode::NoDevice;
    if (!HasEndpoint(endpoint) || (endpoint & 0x80))
        return KitStatusCode::NotFound;
    if (FailsTransfer(endpoint))
        return FaultSet.FailStatus;
    // One host transfer is cut into wire packets: the configuration pipe and the command pipe each
    // have their own size.
    const size_t packetSize = endpoint == ConfigOutPipe ? ConfigStream::PacketSize : CommandSize;
    size_t done = 0;
    // The body runs at least once, so a transfer of length zero still counts as one empty packet.
    do {
        const size_t n = std::min<size_t>(packetSize, length - done);
        if (RecordOut)
            OutPackets.push_back({endpoint, std::vector<uint8_t>(data + done, data + done + n)});
        if (endpoint == ConfigOutPipe)
            ConfigPacket(data + done, n);
        else
            Command(data + done, n);
        done += n;
    } while (done < length && Plugged);
    // A status query in this very transfer may have detached the camera, which also ends the loop
    // early.
    return Plugged ? KitStatusCode::Success : KitStatusCode::NoDevice;
}

// Configuration replies come from ConfigIn, everything else from DataIn. When DataIn is empty, a
// draining or streaming mode makes a message on the spot; otherwise the read times out at once.
KitStatus SimulatedOrvanta::BulkIn(uint8_t endpoint, uint8_t* data, uint32_t length, uint32_t* transferred) {
    std::lock_guard lock(Mutex);
    *transferred = 0;
    if (!Plugged || FaultSet.NoDevice)
        return KitStatusCode::NoDevice;
    if (!HasEndpoint(endpoint) || !(endpoint & 0x80))
        return KitStatusCode::NotFound;
    if (FailsTransfer(endpoint))
        return FaultSet.FailStatus;
    if (endpoint == ConfigInPipe) {
        if (ConfigIn.empty())
            return KitStatusCode::Timeout; // nothing to send: the host waits out its time-out
        std::vector<uint8_t> reply = std::move(ConfigIn.front());
        // The reply is used up whole; what does not fit in the buffer is lost, unlike on the data
        // pipe.
        ConfigIn.pop_front();
        const size_t n = std::min<size_t>(length, reply.size());
        std::memcpy(data, reply.data(), n);
        *transferred = static_cast<uint32_t>(n);
        return KitStatusCode::Success;
    }
    if (DataIn.empty()) {
        // Streaming modes fill every read; the others only answer commands.
        if (Drain == DrainState::Draining) {
            // With DrainLeft 2, two more reads return stream data and the third gets the 0x05
            // answer that ends the run.
            if (FaultSet.EndlessStopDrain || DrainLeft > 0) {
                --DrainLeft;
                // Sized to the request, so the host sees a full read and must read on.
                QueueIn(StreamMessage(length));
            } else {
                Drain = DrainState::None;
                // ROI256 counts as running until this answer, not merely until the stop command.
                IsRunning = false;
                std::vector<uint8_t> ack(CommandSize);
                ack[0] = 0x05;
                QueueIn(std::move(ack));
            }
        } else if (IsRunning && ModeName == "ROI256") {
            if (DataReady())
                QueueIn(StreamMessage(length));
            else
                QueueResponse({0x99});
        } else {
            return KitStatusCode::Timeout;
        }
    }
    // A read ends when it is full or a message (short packet) ends.
    const std::vector<uint8_t>& message = *DataIn.front();
    // A message of 1000 bytes read in pieces of 512 gives 512, then 488. A single read never joins
    // two messages.
    const size_t n = std::min<size_t>(length, message.size() - DataInOffset);
    std::memcpy(data, message.data() + DataInOffset, n);
    DataInOffset += n;
    if (DataInOffset == message.size()) {
        DataIn.pop_front();
        DataInOffset = 0;
    }
    *transferred = static_cast<uint32_t>(n);
    return KitStatusCode::Success;
}

void SimulatedOrvanta::QueueIn(std::vector<uint8_t> message) {
    DataIn.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(message)));
}

// Takes a shared message, so a cached frame is queued without copying its bytes.
void SimulatedOrvanta::QueueIn(Message message) {
    DataIn.push_back(std::move(message));
}

// Frames are cached for one size at a time; a new size empties all 32 slots. Width and height
// share one key: 512 by 256 gives 0x02000100.
SimulatedOrvanta::Message SimulatedOrvanta::FrameMessage(uint16_t width, uint16_t height, uint32_t n) {
    const uint32_t size = uint32_t(width) << 16 | height;
    if (size != CachedFrameSize) {
        CachedFrameSize = size;
        CachedFrames.assign(32, nullptr);
    }
    // Pixels move by 8 per frame and wrap at 256, so frame n + 32 equals frame n and 32 slots are
    // enough.
    Message& frame = CachedFrames[n % 32];
    if (!frame) {
        std::vector<uint8_t> bytes = SyntheticFrame(width, height, n);
        // Rounded up with zeros to whole packets, so the packet count in the FC status covers the
        // frame exactly.
        bytes.resize((bytes.size() + CommandSize - 1) / CommandSize * CommandSize);
        frame = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    }
    return frame;
}

// Returns a cached message of this size or builds one, with a counting pattern behind a first byte
// of 0xA5.
SimulatedOrvanta::Message SimulatedOrvanta::StreamMessage(size_t size) {
    for (const Message& m : CachedStreams)
        if (m->size() == size)
            return m;
    // At least one byte, because the marker is written to index 0.
    std::vector<uint8_t> bytes(std::max<size_t>(size, 1));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    bytes[0] = 0xA5;
    // At most eight sizes are kept and the oldest goes first. Messages still queued survive this,
    // as they are shared.
    if (CachedStreams.size() >= 8)
        CachedStreams.erase(CachedStreams.begin());
    CachedStreams.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
    return CachedStreams.back();
}

// The bytes after head are zero, and every answer is a full packet. head must not be longer than
// CommandSize.
void SimulatedOrvanta::QueueResponse(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> response(CommandSize);
    std::copy(head.begin(), head.end(), response.begin());
    QueueIn(std::move(response));
}

// Outside a transfer a packet is the header; inside one it belongs to the current block, and the
// last packet of a block triggers the reply.
void SimulatedOrvanta::ConfigPacket(const uint8_t* data, size_t length) {
    if (Config == ConfigState::Idle) {
        // A transfer begins with the header packet announcing the block count.
        Config = ConfigState::Blocks;
        // A bad header is not answered here; the error goes out with the reply to the first block.
        ConfigMalformed = length != ConfigStream::PacketSize || data[0] != ConfigStream::HeaderCode;
        // The count is stored low byte first: 0x02, 0x01 announces 258 blocks.
        ConfigBlocks = length >= 3 ? size_t(data[1] | (data[2] << 8)) : 0;
        ConfigBlock = 0;
        ConfigPacketInBlock = 0;
        ConfigHead.clear();
        ConfigIn.clear();
        if (!ConfigMalformed && ConfigBlocks == 0)
            Config = ConfigState::Idle;
        // The old mode ends with the header, so a failed configuration leaves the camera without
        // any mode.
        ModeName.clear();
        IsRunning = false;
        return;
    }
    if (length != ConfigStream::PacketSize)
        ConfigMalformed = true;
    // Keeps just the first 64 bytes of the stream, where FinishBlock looks for the mode's name.
    if (ConfigHead.size() < 64)
        ConfigHead.insert(ConfigHead.end(), data, data + std::min<size_t>(length, 64 - ConfigHead.size()));
    if (++ConfigPacketInBlock == ConfigStream::PacketsPerBlock)
        FinishBlock();
}

// Checks the finished block, queues one reply for it, and ends the transfer after an error or the
// last block.
void SimulatedOrvanta::FinishBlock() {
    ConfigPacketInBlock = 0;
    std::string mode;
    if (ConfigBlock == 0 && !ConfigMalformed) {
        // The stream opens with 0xFF fill, the sync word and the mode's name.
        size_t at = 0;
        while (at < ConfigHead.size() && ConfigHead[at] == 0xFF)
            ++at;
        // At least one fill byte is required. FF FF AA 99 55 66 followed by "ROI" and a zero byte
        // gives the mode ROI.
        if (at == 0 || at + 4 > ConfigHead.size() ||
            !std::equal(SyncWord, SyncWord + 4, ConfigHead.begin() + at)) {
            ConfigMalformed = true;
        } else {
            at += 4;
            while (at < ConfigHead.size() && ConfigHead[at] != 0)
                mode.push_back(static_cast<char>(ConfigHead[at++]));
            if (std::find(std::begin(KnownModes), std::end(KnownModes), mode) == std::end(KnownModes))
                ConfigMalformed = true;
        }
    }
    if (ConfigBlock >= ConfigBlocks)
        ConfigMalformed = true;
    std::vector<uint8_t> reply(ConfigStream::PacketSize);
    reply[0] = ConfigStream::HeaderCode;
    // The reply carries the block's number, low byte first: block 258 is sent as 0x02, 0x01.
    reply[1] = static_cast<uint8_t>(ConfigBlock & 0xFF);
    reply[2] = static_cast<uint8_t>(ConfigBlock >> 8);
    reply[ConfigStream::ReplyStatusByte] = ConfigMalformed ? ConfigStream::ReplyError : 1;
    ConfigIn.push_back(std::move(reply));
    // Held back until the last block, so a partly sent configuration never becomes the active
    // mode.
    if (ConfigBlock == 0 && !ConfigMalformed)
        PendingModeName = mode;
    ++ConfigBlock;
    if (ConfigMalformed) {
        // After an error the next packet is taken as the header of a new transfer.
        Config = ConfigState::Idle;
        return;
    }
    if (ConfigBlock == ConfigBlocks) {
        Config = ConfigState::Idle;
        ModeName = PendingModeName;
        IsRunning = false;
        FrameNumber = 0; // the new logic starts counting afresh
        // Answers and frames of the previous mode must not reach the host under the new one.
        DataIn.clear();
        DataInOffset = 0;
        Drain = DrainState::None;
    }
}

// With StatusesPerData 3, the first two calls after a start say no and the third says yes. Each
// call counts, so ask once per query.
bool SimulatedOrvanta::DataReady() {
    return ++DataCount % FaultSet.StatusesPerData == 0;
}

// Byte i holds i + FrameNumber modulo 256, except the 0xA5 at the front. Each packet also advances
// FrameNumber, so successive packets differ.
std::vector<uint8_t> SimulatedOrvanta::DataPacket(size_t size) {
    std::vector<uint8_t> packet(std::max<size_t>(size, 1));
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i + FrameNumber);
    packet[0] = 0xA5;
    ++FrameNumber;
    return packet;
}

std::vector<uint8_t> SimulatedOrvanta::SyntheticFrame(uint16_t width, uint16_t height, uint32_t n) {
    std::vector<uint8_t> frame(size_t(width) * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            frame[y * width + x] = static_cast<uint8_t>(x + y + 8 * n);
    return frame;
}

void SimulatedOrvanta::Command(const uint8_t* data, size_t length) {
    // While mask packets are due, each one is counted without being interpreted, even if it begins
    // with a command byte such as 0x05.
    if (MaskRemaining > 0) {
        --MaskRemaining;
        ++MaskReceived;
        return;
    }
    // Padded with zeros to full size, so parameters missing from a short command read as 0.
    std::vector<uint8_t> packet(CommandSize);
    std::copy(data, data + std::min(length, CommandSize), packet.begin());
    switch (packet[0]) {
    case 0x01:
        if (ModeName == "TEST") {
            const uint8_t b1 = FaultSet.SelfTestByte1;
            const uint8_t b2 = FaultSet.SelfTestByte2;
            QueueResponse({0x01, b1, b2});
            // A frame follows only when bit 0 of the first result and bit 1 of the second are both
            // set.
            if ((b1 & 1) && (b2 & 2)) {
                QueueIn(FrameMessage(SensorWidth, SensorHeight, FrameNumber++));
            }
        } else if (ModeName == "ROI" || ModeName == "ROI256") {
            // The ROI256 count comes from bytes 1 and 2 of the command; a count of 0 means the
            // next packet is a command again.
            MaskRemaining = ModeName == "ROI" ? MaskPackets : Le16(packet, 1);
            MaskReceived = 0;
            QueueResponse({0x01});
        } else {
            QueueResponse({0xBA});
        }
        break;
    case 0x02:
        // The configured answer replaces the normal one, and the camera does not start.
        if (FaultSet.StartAnswer != 0) {
            QueueResponse({FaultSet.StartAnswer});
            break;
        }
        // 0xBA refuses the start: by fault, without a mode, or in TEST, which has nothing to run.
        if (FaultSet.RefuseStarts || ModeName.empty() || ModeName == "TEST") {
            QueueResponse({0xBA});
            break;
        }
        // Kept because FC status queries read the frame size from it.
        StartPacket = packet;
        IsRunning = true;
        // Both counters restart, so DetachAfterStatus and StatusesPerData count from this start.
        StatusCount = 0;
        DataCount = 0;
        Drain = DrainState::None;
        QueueResponse({0x02});
        break;
    case 0x05:
        StopCommand();
        break;
    case 0x99:
        StatusQuery();
        break;
    default:
        QueueResponse({0xEE});
        break;
    }
}

// How a stop is confirmed depends on the mode: QD and ROI answer at once, a running ROI256 answers
// only after the drain in BulkIn, and the rest send nothing.
void SimulatedOrvanta::StopCommand() {
    if (ModeName == "QD" || ModeName == "ROI") {
        IsRunning = false;
        QueueResponse({0x05});
    } else if (ModeName == "ROI256") {
        if (IsRunning) {
            Drain = DrainState::Draining;
            DrainLeft = FaultSet.StopDrainReads;
        } else {
            QueueResponse({0x05});
        }
    } else {
        IsRunning = false; // these modes stop without an answer
    }
}

// Answers command 0x99. In the modes that deliver data on request, it also decides whether this
// query brings data and queues that behind the answer.
void SimulatedOrvanta::StatusQuery() {
    ++StatusCount;
    // The camera vanishes without answering; BulkOut sees Plugged cleared and returns NoDevice.
    if (FaultSet.DetachAfterStatus > 0 && StatusCount >= FaultSet.DetachAfterStatus) {
        Plugged = false;
        Firmware = false;
        IsRunning = false;
        if (Host)
            Host->DeviceLeft();
        return;
    }
    // These cases return before DataReady, so they do not advance its count.
    if (!IsRunning || ModeName == "RS170" || ModeName == "ROI256") {
        QueueResponse({0x99});
        return;
    }
    const bool ready = DataReady();
    if (ModeName == "FC") {
        // Bytes 8 and 9 of the start packet give the width, 10 and 11 the height; zero stands for
        // the sensor's full size.
        const uint16_t width = Le16(StartPacket, 8) ? Le16(StartPacket, 8) : SensorWidth;
        const uint16_t height = Le16(StartPacket, 10) ? Le16(StartPacket, 10) : SensorHeight;
        if (!ready) {
            QueueResponse({0x99, 0, 0});
            return;
        }
        Message frame = FrameMessage(width, height, FrameNumber++);
        const size_t packets = frame->size() / CommandSize;
        // Queued ahead of the frame, so the host learns how much to read: 300 packets are sent as
        // 0x2C, 0x01.
        QueueResponse({0x99, static_cast<uint8_t>(packets & 0xFF), static_cast<uint8_t>(packets >> 8)});
        QueueIn(std::move(frame));
    } else if (ModeName == "QD" || ModeName == "ROI") {
        // In these modes the data packet itself is the answer; a bare 0x99 means nothing is ready.
        if (ready)
            QueueIn(DataPacket(CommandSize));
        else
            QueueResponse({0x99});
    } else if (ModeName == "FPD") {
        // Here a flag is always sent first, and the data follows only when it is 1.
        QueueResponse({0x99, static_cast<uint8_t>(ready ? 0x01 : 0x00)});
        if (ready)
            QueueIn(DataPacket(CommandSize));
    } else if (ModeName == "LS") {
        // Read before DataPacket advances FrameNumber; at frame 0 the value bytes are 0x00, 0x01.
        const uint16_t value = static_cast<uint16_t>(0x0100 + FrameNumber);
        QueueResponse({0x99, static_cast<uint8_t>(ready ? 0x01 : 0x00), static_cast<uint8_t>(value & 0xFF),
                       static_cast<uint8_t>(value >> 8)});
        if (ready)
            QueueIn(DataPacket(CommandSize * LsPackets));
    }
}

// Switching recording off keeps what was logged; ClearLogs empties it.
void SimulatedOrvanta::RecordOutPackets(bool on) {
    std::lock_guard lock(Mutex);
    RecordOut = on;
}

// Returns a copy, as the log may grow on another thread once the lock is released.
std::vector<SimulatedOrvanta::ControlRecord> SimulatedOrvanta::ControlLog() const {
    std::lock_guard lock(Mutex);
    return Controls;
}

std::vector<SimulatedOrvanta::OutPacket> SimulatedOrvanta::OutLog() const {
    std::lock_guard lock(Mutex);
    return OutPackets;
}

void SimulatedOrvanta::ClearLogs() {
    std::lock_guard lock(Mutex);
    Controls.clear();
    OutPackets.clear();
}

bool SimulatedOrvanta::FirmwareRunning() const {
    std::lock_guard lock(Mutex);
    return Firmware;
}

std::string SimulatedOrvanta::Mode() const {
    std::lock_guard lock(Mutex);
    return ModeName;
}

bool SimulatedOrvanta::Running() const {
    std::lock_guard lock(Mutex);
    return IsRunning;
}

int SimulatedOrvanta::Enumerations() const {
    std::lock_guard lock(Mutex);
    return EnumerationCount;
}

// Addresses below the internal RAM size read what 0xA0 wrote, higher ones what 0xA3 wrote. The
// address must be below IntelHexImageSize.
uint8_t SimulatedOrvanta::Ram(uint32_t address) const {
    std::lock_guard lock(Mutex);
    return address < InternalRam.size() ? InternalRam[address] : ExternalRam[address];
}

// Counts from the latest mask command, which resets it to 0.
size_t SimulatedOrvanta::MaskPacketsReceived() const {
    std::lock_guard lock(Mutex);
    return MaskReceived;
}

// The last start command that was accepted; refused ones do not replace it.
std::vector<uint8_t> SimulatedOrvanta::LastStart() const {
    std::lock_guard lock(Mutex);
    return StartPacket;
}
