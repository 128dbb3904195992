// Fuzz target: the header scan and block layout of configuration files.
#include "ConfigStream.h"

#include <cstdlib>

// Feeds arbitrary bytes to the scan and aborts when a result breaks a rule, so the fuzzer records
// that input as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    const auto start = ConfigStream::FindDataStart(file);
    volatile size_t sink = 0;
    if (!start)
        return 0;
    if (*start >= size || data[*start] != 0xFF)
        std::abort();
    // The start must be the first 0xFF, not just one of them.
    for (size_t i = 0; i < *start; ++i)
        if (data[i] == 0xFF)
            std::abort();
    const size_t length = size - *start;
    const size_t blocks = ConfigStream::BlockCount(length);
    // The count must be length divided by BlockSize, rounded up.
    if (blocks * ConfigStream::BlockSize < length ||
        (blocks > 0 && (blocks - 1) * ConfigStream::BlockSize >= length))
        std::abort();
    const auto header = ConfigStream::HeaderPacket(blocks);
    // The count travels low byte first, cut to 16 bits: 0x0102 gives 0x02, 0x01.
    if (header[0] != ConfigStream::HeaderCode || size_t(header[1] | header[2] << 8) != (blocks & 0xFFFF))
        std::abort();
    sink = sink + header[1];
    return 0;
}
