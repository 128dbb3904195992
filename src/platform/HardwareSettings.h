// HardwareSettings: ZOLT.ini, which chooses the parallel-port and USB backends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class Notices;

// How the program reaches its driver hardware. Read from "ZOLT.ini" in the working directory;
// without the file the real backends apply.
//
//   [Parallel Port]
//   Backend=ppdev              ; ppdev | direct | simulated
//   Device=/dev/parport0       ; the parport device (ppdev only)
//   SimulatedWriteDelayNs=0    ; modelled time per register write (simulated only)
//   [USB]
//   Backend=libusb             ; libusb | simulated
//   VendorID=0x04B4            ; decimal or 0x hex, 0..0xFFFF
//   ProductID=0x8613
//   MakerName=Quillvarek       ; first 10 characters of the driver's manufacturer string
//   [Bench]
//   Publish=off                ; on | off: publish the predicted wavefront for the simulated camera
//   File=                      ; the bench file (default $XDG_RUNTIME_DIR/zolt-bench)
//
// A ';' that follows white space starts a comment inside a value, so the example above can be
// copied as it is. Every problem of the file (a value that cannot be used, a misspelt backend, key
// or section, a line that is not key=value, a path that is no readable file) is listed in one
// message through Notices, and the default is kept for each value concerned.
struct HardwareSettings {
    enum class PortKind { Ppdev, Direct, Simulated };
    enum class UsbKind { Libusb, Simulated };

    static constexpr const char* FileName = "ZOLT.ini";

    PortKind PortBackend = PortKind::Ppdev;
    std::string PortDevice = "/dev/parport0";
    int SimulatedWriteDelayNs = 0;

    UsbKind UsbBackend = UsbKind::Libusb;
    std::uint16_t VendorID = 0x04B4;
    std::uint16_t ProductID = 0x8613;
    std::string MakerName;

    // The simulated bench: whether the predicted wavefront goes to the bench file, and where
    // (empty: DefaultBenchFilePath()).
    bool BenchPublish = false;
    std::filesystem::path BenchFile;

    // The settings file, absolute when it was looked for on disk (empty: not looked for).
    std::filesystem::path SourceFile;
    // Whether SourceFile existed and was read.
    bool FileRead = false;

    // Reads file; a missing file gives the defaults silently. Never blocks: a FIFO, a folder or
    // a device is reported, not opened for reading.
    static HardwareSettings Load(const std::filesystem::path& file, Notices& notices);
    // Parses the text of a settings file; source names it in messages.
    static HardwareSettings FromText(std::string_view text, Notices& notices,
                                     const std::filesystem::path& source = FileName);

    // Caption of the one message that lists a file's problems.
    static constexpr const char* ProblemsCaption = "ZOLT -- Hardware Settings";

    // A value with its trailing "; comment" removed (a ';' after white space), trimmed, and one
    // pair of surrounding double quotes removed.
    static std::string StripComment(std::string_view value);
    // "0x04B4", "0X4b4" or "1204"; nothing for anything else or above 0xFFFF.
    static bool ParseUsbId(std::string_view text, std::uint16_t& id);

    static const char* PortKindName(PortKind kind);
    static const char* UsbKindName(UsbKind kind);
};
