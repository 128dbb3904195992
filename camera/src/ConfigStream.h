// ConfigStream: the layout of a configuration transfer (header skip, blocks, header packet).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ConfigStream {
constexpr size_t BlockSize = 1024;
constexpr size_t PacketSize = 64;
constexpr size_t PacketsPerBlock = BlockSize / PacketSize;
constexpr uint8_t HeaderCode = 0x5A;
// Each block is answered with one packet: the header code, the block number, and a status byte.
constexpr size_t ReplyStatusByte = 3;
constexpr uint8_t ReplyOk = 1;
constexpr uint8_t ReplyError = 2;
// The configuration data opens with 0xFF fill, this sync word and the name of the mode it loads.
constexpr uint8_t SyncWord[] = {0xAA, 0x99, 0x55, 0x66};

// Where the data starts: the first 0xFF byte; nothing when the file holds none.
std::optional<size_t> FindDataStart(std::span<const uint8_t> file);

// Number of 1024-byte blocks for length data bytes (the last one padded).
size_t BlockCount(size_t length);

// The header packet announcing blocks.
std::array<uint8_t, PacketSize> HeaderPacket(size_t blocks);
} // namespace ConfigStream
