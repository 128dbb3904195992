// PanxFile: reads a whole file named in panx.ini, refusing anything that could block or not end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PanxFile {

// The largest file the library reads: 65535 blocks of 1024 bytes (67,107,840 bytes, just under
// 64 MiB), the most a configuration transfer's 16-bit block count can announce. Firmware (Intel HEX
// for a 64 KiB image) and panx.ini are far smaller; a larger file is a mistake or an attack.
constexpr size_t MaxBytes = size_t{65535} * 1024;

// The file's bytes. Opened without blocking and without becoming the controlling terminal; only a
// regular file of at most maxBytes is read (a directory, FIFO, socket or device such as /dev/zero
// is refused). Nothing, and the reason in error, otherwise.
std::optional<std::vector<uint8_t>> Read(const std::string& path, std::string& error,
                                         size_t maxBytes = MaxBytes);

} // namespace PanxFile
