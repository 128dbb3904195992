// SimulatedConfigStream: the simulated camera's configuration pipe (0x01 in, block replies on 0x81).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Takes a configuration transfer packet by packet: the header packet announcing the block count,
// then blocks of 64-byte packets, each block answered with one reply packet. The first block must
// name a known acquisition mode after its 0xFF fill and sync word; a malformed stream is answered
// with the error status and ends.
class SimulatedConfigStream {
public:
    enum class Event {
        None,
        Started, // a header packet began a new transfer: the loaded mode is gone
        Loaded,  // the last block arrived whole: LoadedMode names the mode now loaded
    };

    Event Packet(const uint8_t* data, size_t length);
    const std::string& LoadedMode() const { return PendingModeName; }

    // The next block reply, into data; false when none is waiting.
    bool Reply(uint8_t* data, uint32_t length, uint32_t* transferred);
    // Back to waiting for a header, replies dropped (the device re-enumerated).
    void Reset();

private:
    enum class State { Idle, Blocks };

    Event FinishBlock();
    // The mode the first block names; empty (and Malformed set) when it names none.
    std::string ModeOfFirstBlock();

    State Config = State::Idle;
    bool Malformed = false;
    size_t Blocks = 0;
    size_t Block = 0;
    size_t PacketInBlock = 0;
    std::vector<uint8_t> Head; // first bytes of the stream, where the mode is named
    std::string PendingModeName;
    std::deque<std::vector<uint8_t>> Replies;
};
