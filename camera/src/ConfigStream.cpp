// ConfigStream: the layout of a configuration transfer (header skip, blocks, header packet).
#include "ConfigStream.h"

#include <algorithm>

namespace ConfigStream {

// Works out the layout of a configuration transfer: where the payload begins in the file, how many
// 1024-byte blocks it fills, and the 64-byte packet that announces that count.
std::optional<size_t> FindDataStart(std::span<const uint8_t> file) {
    const auto it = std::find(file.begin(), file.end(), uint8_t{0xFF});
    if (it == file.end())
        return std::nullopt;
    return static_cast<size_t>(it - file.begin());
}

// Rounds up: 1024 bytes give 1, 1025 give 2, 0 gives 0.
size_t BlockCount(size_t length) {
    return (length + BlockSize - 1) / BlockSize;
}

std::array<uint8_t, PacketSize> HeaderPacket(size_t blocks) {
    std::array<uint8_t, PacketSize> packet{};
    packet[0] = HeaderCode;
    packet[1] = static_cast<uint8_t>(blocks & 0xFF);
    packet[2] = static_cast<uint8_t>((blocks >> 8) & 0xFF);
    return packet;
}

} // namespace ConfigStream
