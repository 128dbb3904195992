// Fuzz target: the Intel HEX firmware parser and the cut at the loader boundary.
#include "IntelHex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto image = ParseIntelHex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image)
        return 0;
    volatile size_t sink = 0;
    uint32_t end = 0;
    for (const HexRun& run : image->Runs) {
        // Runs are sorted, apart and inside the image.
        if (run.Address < end || run.Data.empty() || run.Address + run.Data.size() > IntelHexImageSize)
            std::abort();
        end = static_cast<uint32_t>(run.Address + run.Data.size()) + 1;
        sink = sink + run.Data.back();
    }
    size_t below = 0, from = 0;
    for (const HexRun& run : image->Below(0x2000))
        below += run.Data.size();
    for (const HexRun& run : image->From(0x2000))
        from += run.Data.size();
    size_t total = 0;
    for (const HexRun& run : image->Runs)
        total += run.Data.size();
    if (below + from != total)
        std::abort();
    sink = sink + below;
    return 0;
}
