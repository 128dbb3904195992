// PanxFixture: a test fixture that points libpanx at a simulated device and files in a temp folder.
#include "PanxFixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace PanxTestFiles {

// Gives each test its own temp folder with a HEX firmware file, one configuration file per mode
// and a panx.ini that names them, and makes the library talk to a simulated device. The file
// builders produce fixed bytes, so runs are repeatable. SetUp writes the files and then installs a
// kit factory; every kit it makes wraps the same Device, so logs and faults carry over when the
// library connects again. TearDown closes the library before it takes away the factory and the
// folder.
std::string Record(uint32_t address, const std::vector<uint8_t>& data, uint8_t type) {
    // The length takes one byte and the address two, so a record holds at most 255 bytes and
    // addresses must stay below 0x10000.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>((address >> 8) & 0xFF),
                                  static_cast<uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    // The checksum is the two's complement of the sum, so that all bytes of a record add up to 0
    // modulo 256. The end record 00 00 00 01 sums to 1 and gets FF, giving ":00000001FF".
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

std::string HexFile(uint32_t address, const std::vector<uint8_t>& data) {
    std::string text;
    // 300 bytes at 0x0100 give 18 full records and a last one of 12 bytes at 0x0220. Empty data
    // gives just the end-of-file record.
    for (size_t at = 0; at < data.size(); at += 16) {
        const size_t n = std::min<size_t>(16, data.size() - at);
        text += Record(static_cast<uint32_t>(address + at),
                       std::vector<uint8_t>(data.begin() + at, data.begin() + at + n)) +
                "\r\n";
    }
    return text + Record(0, {}, 1) + "\r\n";
}

std::vector<uint8_t> ConfigFile(const std::string& mode, size_t headerLength, size_t dataLength) {
    std::vector<uint8_t> file;
    // Cycles through the letters A to Z, so 0xFF cannot occur before the data part starts.
    for (size_t i = 0; i < headerLength; ++i)
        file.push_back(static_cast<uint8_t>('A' + i % 26));
    std::vector<uint8_t> data = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
    data.insert(data.end(), mode.begin(), mode.end());
    data.push_back(0);
    // Filler runs from 1 to 200, so it adds neither a zero nor an 0xFF after the name's
    // terminator. For "FC" the prefix takes 11 bytes and the filler starts with 12.
    for (size_t i = data.size(); i < dataLength; ++i)
        data.push_back(static_cast<uint8_t>(1 + i % 200));
    // Has an effect only when dataLength is shorter than the prefix, name and terminator; the data
    // is then cut to the requested length.
    data.resize(dataLength);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    // Unsigned 32-bit arithmetic wraps by definition, so a seed gives the same bytes on every
    // platform.
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

} // namespace PanxTestFiles

void PanxFixture::SetUp() {
    // Short, because settings values are limited to 80 bytes.
    static int counter = 0;
    // The process id keeps parallel test processes apart, and the counter keeps the tests of one
    // process apart.
    Dir = std::filesystem::temp_directory_path() /
          ("px" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    // A process id can come round again, so a folder left by an earlier run may still be there.
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir / "config" / "panx");
    ::setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);

    Firmware = PanxTestFiles::Pattern(300, 7);
    WriteText("firmware.hex", PanxTestFiles::HexFile(0x0100, Firmware));
    for (const char* mode : {"FC", "QD", "FPD", "ROI", "ROI256", "LS", "RS170", "TEST"})
        WriteFile(std::string(mode) + ".cfg", PanxTestFiles::ConfigFile(mode));
    WriteIni();

    Device = std::make_shared<SimulatedOrvanta>();
    Device->RecordOutPackets(true);
    // The lambda holds its own shared pointer, so the device lives at least as long as the factory
    // is installed.
    PanxTesting::SetKitFactory([device = Device] { return std::make_unique<SimulatedKit>(device); });
    char discard[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(discard);
}

void PanxFixture::TearDown() {
    CloseOrvanta();
    char discard[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(discard);
    PanxTesting::SetKitFactory({});
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
}

// Replaces the whole file, so a second call drops the extra lines of the first. Entries in paths
// override the standard ones, and an empty value leaves the key out: {"LS File", ""} writes no LS
// line. Extra lines without a section header of their own land in [Kit].
void PanxFixture::WriteIni(const std::string& extra, const std::map<std::string, std::string>& paths) {
    std::map<std::string, std::string> values = {
        {"HEX File", (Dir / "firmware.hex").string()}, {"FC File", (Dir / "FC.cfg").string()},
        {"QD File", (Dir / "QD.cfg").string()},        {"FPD File", (Dir / "FPD.cfg").string()},
        {"ROI File", (Dir / "ROI.cfg").string()},      {"orvantaROI256.enc", (Dir / "ROI256.cfg").string()},
        {"LS File", (Dir / "LS.cfg").string()},        {"RS170 File", (Dir / "RS170.cfg").string()},
        {"TEST File", (Dir / "TEST.cfg").string()},    {"ROI256 File", (Dir / "ROI256.cfg").string()},
    };
    for (const auto& [key, value] : paths)
        values[key] = value;
    // The first occurrence of a key wins, so the test's own lines go first.
    std::string text = "[Kit]\n" + extra + "\nBackend=simulated\nSettleMs=0\nAttachTimeoutMs=5000\n[Paths]\n";
    for (const auto& [key, value] : values)
        if (!value.empty())
            text += key + "=" + value + "\n";
    WriteText("config/panx/panx.ini", text);
}

std::filesystem::path PanxFixture::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = Dir / name;
    // Binary mode keeps the bytes and the "\r\n" line ends as given on any platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::filesystem::path PanxFixture::WriteText(const std::string& name, const std::string& text) {
    return WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string PanxFixture::ReadError() {
    char text[PANX_ERROR_TEXT_SIZE];
    // The text is copied into the returned string before the local buffer goes away.
    return OrvantaReadError(text);
}

void PanxFixture::Open() {
    ASSERT_EQ(OpenOrvanta(), 1) << ReadError();
    // Discards any text left by opening, so that later reads show what the test itself caused.
    ReadError();
    Device->ClearLogs();
}

void PanxFixture::OpenAndActivate(const std::string& mode) {
    Open();
    // The mode name must match a [Paths] key: "ROI256" asks for "ROI256 File".
    ASSERT_EQ(ActivateGeneric((mode + " File").c_str()), 0) << ReadError();
    Device->ClearLogs();
}

// Copies the logged packets of one endpoint in log order; SetUp must have switched packet
// recording on.
std::vector<SimulatedOrvanta::OutPacket> PanxFixture::OutPackets(uint8_t endpoint) const {
    std::vector<SimulatedOrvanta::OutPacket> out;
    for (auto& p : Device->OutLog())
        if (p.Endpoint == endpoint)
            out.push_back(p);
    return out;
}
