// SimulatedDataPipe: what the simulated camera has queued on its response pipe, and its frames.
#include "kit/SimulatedDataPipe.h"

#include "OrvantaProtocol.h"

#include <algorithm>
#include <cstring>

void SimulatedDataPipe::Clear() {
    Queue.clear();
    Offset = 0;
}

void SimulatedDataPipe::Push(std::vector<uint8_t> message) {
    Queue.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(message)));
}

void SimulatedDataPipe::Push(Message message) {
    Queue.push_back(std::move(message));
}

void SimulatedDataPipe::Respond(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> response(Orvanta::PacketSize);
    std::copy(head.begin(), head.end(), response.begin());
    Push(std::move(response));
}

SimulatedDataPipe::Message SimulatedDataPipe::Frame(uint16_t width, uint16_t height, uint32_t n) {
    const uint32_t size = uint32_t(width) << 16 | height;
    if (size != CachedFrameSize) {
        CachedFrameSize = size;
        CachedFrames.assign(32, nullptr);
    }
    Message& frame = CachedFrames[n % 32];
    if (!frame)
        frame = Padded(SyntheticFrame(width, height, n));
    return frame;
}

SimulatedDataPipe::Message SimulatedDataPipe::Padded(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + Orvanta::PacketSize - 1) / Orvanta::PacketSize * Orvanta::PacketSize);
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

SimulatedDataPipe::Message SimulatedDataPipe::Stream(size_t size) {
    for (const Message& m : CachedStreams)
        if (m->size() == size)
            return m;
    std::vector<uint8_t> bytes(std::max<size_t>(size, 1));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i);
    bytes[0] = Orvanta::DataPacket;
    if (CachedStreams.size() >= 8)
        CachedStreams.erase(CachedStreams.begin());
    CachedStreams.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
    return CachedStreams.back();
}

uint32_t SimulatedDataPipe::Read(uint8_t* data, uint32_t length) {
    const std::vector<uint8_t>& message = *Queue.front();
    const size_t n = std::min<size_t>(length, message.size() - Offset);
    std::memcpy(data, message.data() + Offset, n);
    Offset += n;
    if (Offset == message.size()) {
        Queue.pop_front();
        Offset = 0;
    }
    return static_cast<uint32_t>(n);
}

std::vector<uint8_t> SimulatedDataPipe::SyntheticFrame(uint16_t width, uint16_t height, uint32_t n) {
    std::vector<uint8_t> frame(size_t(width) * height);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            frame[y * width + x] = static_cast<uint8_t>(x + y + 8 * n);
    return frame;
}
