// fuzz_usb_string: any bytes a device sends as a string descriptor (the manufacturer name).
#include "platform/UsbStringDescriptor.h"

#include <algorithm>
#include <cstdlib>

namespace {

volatile std::size_t Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<std::uint16_t> language = FirstLanguageId(data, size);
    const std::u16string text = DecodeStringDescriptor(data, size);
    const bool isString = size >= 2 && data[1] == 3;
    Check(language.has_value() == (isString && size >= 4));
    // One unit per whole byte pair that both the transfer and bLength cover, in order.
    const std::size_t covered = isString ? std::min<std::size_t>(size, data[0]) : 0;
    Check(text.size() == (covered > 2 ? (covered - 2) / 2 : 0));
    for (std::size_t i = 0; i < text.size(); ++i)
        Check(text[i] == static_cast<char16_t>(data[2 + 2 * i] | (data[3 + 2 * i] << 8)));
    Sink = text.size() + language.value_or(0);
    return 0;
}
