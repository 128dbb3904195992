// SimulatedDataPipe: what the simulated camera has queued on its response pipe, and its frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

// Messages in the order they were queued. A read ends when it is full or a message ends (a short
// packet on the wire). Frames and streamed data repeat, so they are made once and shared.
class SimulatedDataPipe {
public:
    using Message = std::shared_ptr<const std::vector<uint8_t>>;

    static constexpr uint16_t SensorWidth = 1280;
    static constexpr uint16_t SensorHeight = 1024;

    bool Empty() const { return Queue.empty(); }
    void Clear();
    void Push(std::vector<uint8_t> message);
    void Push(Message message);
    // A response packet that starts with head, the rest zero.
    void Respond(std::initializer_list<uint8_t> head);
    // Frame n at width x height, padded to whole packets.
    Message Frame(uint16_t width, uint16_t height, uint32_t n);
    // A frame's bytes padded to whole packets, as one message.
    static Message Padded(std::vector<uint8_t> bytes);
    // size bytes of streamed data (a data packet's first byte, then counting).
    Message Stream(size_t size);
    // Reads up to length bytes of the front message into data; the pipe must not be empty.
    uint32_t Read(uint8_t* data, uint32_t length);

    // The picture of frame n (width x height bytes).
    static std::vector<uint8_t> SyntheticFrame(uint16_t width, uint16_t height, uint32_t n);

private:
    std::deque<Message> Queue;
    size_t Offset = 0; // into the front message
    uint32_t CachedFrameSize = 0;
    std::vector<Message> CachedFrames; // by frame number modulo 32 (the pattern repeats)
    std::vector<Message> CachedStreams;
};
