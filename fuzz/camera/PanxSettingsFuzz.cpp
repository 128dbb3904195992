// fuzz_panx_settings: panx.ini as any text: [Paths], [Kit] and [Simulator] read as the library reads them.
#include "PanxSettingsCheck.h"

#include <cstddef>
#include <cstdint>

namespace {
volatile uint64_t Sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sink = CheckPanxSettings(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
