// SimulatedConfigStream: the simulated camera's configuration pipe (0x01 in, block replies on 0x81).
#include "kit/SimulatedConfigStream.h"

#include "ConfigStream.h"
#include "kit/SimulatedModes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr size_t HeadSize = 64;

} // namespace

SimulatedConfigStream::Event SimulatedConfigStream::Packet(const uint8_t* data, size_t length) {
    if (Config == State::Idle) {
        // A transfer begins with the header packet announcing the block count.
        Config = State::Blocks;
        Malformed = length != ConfigStream::PacketSize || data[0] != ConfigStream::HeaderCode;
        Blocks = length >= 3 ? size_t(data[1] | (data[2] << 8)) : 0;
        Block = 0;
        PacketInBlock = 0;
        Head.clear();
        Replies.clear();
        if (!Malformed && Blocks == 0)
            Config = State::Idle;
        return Event::Started;
    }
    if (length != ConfigStream::PacketSize)
        Malformed = true;
    if (Head.size() < HeadSize)
        Head.insert(Head.end(), data, data + std::min<size_t>(length, HeadSize - Head.size()));
    if (++PacketInBlock == ConfigStream::PacketsPerBlock)
        return FinishBlock();
    return Event::None;
}

std::string SimulatedConfigStream::ModeOfFirstBlock() {
    // The stream opens with 0xFF fill, the sync word and the mode's name.
    std::string mode;
    size_t at = 0;
    while (at < Head.size() && Head[at] == 0xFF)
        ++at;
    constexpr size_t syncSize = std::size(ConfigStream::SyncWord);
    if (at == 0 || at + syncSize > Head.size() ||
        !std::equal(std::begin(ConfigStream::SyncWord), std::end(ConfigStream::SyncWord),
                    Head.begin() + at)) {
        Malformed = true;
        return mode;
    }
    at += syncSize;
    while (at < Head.size() && Head[at] != 0)
        mode.push_back(static_cast<char>(Head[at++]));
    if (!SimulatedModeNamed(mode))
        Malformed = true;
    return mode;
}

SimulatedConfigStream::Event SimulatedConfigStream::FinishBlock() {
    PacketInBlock = 0;
    std::string mode;
    if (Block == 0 && !Malformed)
        mode = ModeOfFirstBlock();
    if (Block >= Blocks)
        Malformed = true;
    std::vector<uint8_t> reply(ConfigStream::PacketSize);
    reply[0] = ConfigStream::HeaderCode;
    reply[1] = static_cast<uint8_t>(Block & 0xFF);
    reply[2] = static_cast<uint8_t>(Block >> 8);
    reply[ConfigStream::ReplyStatusByte] = Malformed ? ConfigStream::ReplyError : ConfigStream::ReplyOk;
    Replies.push_back(std::move(reply));
    if (Block == 0 && !Malformed)
        PendingModeName = mode;
    ++Block;
    if (Malformed) {
        Config = State::Idle;
        return Event::None;
    }
    if (Block == Blocks) {
        Config = State::Idle;
        return Event::Loaded;
    }
    return Event::None;
}

bool SimulatedConfigStream::Reply(uint8_t* data, uint32_t length, uint32_t* transferred) {
    if (Replies.empty())
        return false;
    std::vector<uint8_t> reply = std::move(Replies.front());
    Replies.pop_front();
    const size_t n = std::min<size_t>(length, reply.size());
    std::memcpy(data, reply.data(), n);
    *transferred = static_cast<uint32_t>(n);
    return true;
}

void SimulatedConfigStream::Reset() {
    Config = State::Idle;
    Replies.clear();
}
