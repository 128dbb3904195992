// UsbStringDescriptor: language IDs and UTF-16LE units of USB string descriptors.
#include "platform/UsbStringDescriptor.h"

#include <algorithm>

namespace {
// Reads USB string descriptors from untrusted-length buffers, taking a language ID or the text and
// giving an empty result for other descriptor types.
constexpr unsigned char StringDescriptorType = 3; // LIBUSB_DT_STRING
}

std::optional<std::uint16_t> FirstLanguageId(const unsigned char* data, std::size_t length) {
    if (length < 4 || data[1] != StringDescriptorType)
        return std::nullopt;
    // Low byte first: 0x09, 0x04 give 0x0409.
    return static_cast<std::uint16_t>(data[2] | (data[3] << 8));
}

std::u16string DecodeStringDescriptor(const unsigned char* data, std::size_t length) {
    if (length < 2 || data[1] != StringDescriptorType)
        return {};
    // With 6 bytes received and bLength 5, end is 5: bytes 2 and 3 form one unit and byte 4 is
    // dropped.
    const std::size_t end = std::min<std::size_t>(length, data[0]);
    std::u16string text;
    for (std::size_t i = 2; i + 1 < end; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return text;
}
