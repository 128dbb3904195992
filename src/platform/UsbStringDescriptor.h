// UsbStringDescriptor: decoding the string descriptors a USB device sends (its manufacturer name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// String descriptors arrive as bLength, bDescriptorType (3), then UTF-16LE units; the device
// chooses every byte. data holds the length bytes the transfer returned.

// The first language ID of string descriptor 0; nothing when the bytes are no string descriptor
// or hold no language.
std::optional<std::uint16_t> FirstLanguageId(const unsigned char* data, std::size_t length);

// The UTF-16 units of a string descriptor, kept as sent (unpaired surrogates included): the
// transport compares the low byte of each unit with the maker's name. Only the bytes both the
// transfer and bLength cover count; an odd last byte is dropped. Empty for anything that is not a
// string descriptor.
std::u16string DecodeStringDescriptor(const unsigned char* data, std::size_t length);
