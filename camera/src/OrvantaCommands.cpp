// OrvantaCommands: the exported acquisition commands (start, status and data, masks, stop, self-test).
#include "panx.h"

#include "OrvantaProtocol.h"
#include "PanxExport.h"
#include "PanxLibrary.h"

#include <array>
#include <string>
#include <vector>

namespace {

using Orvanta::CommandPipe;
using Orvanta::ResponsePipe;
constexpr uint32_t PacketSize = Orvanta::PacketSize;
constexpr int StopRoi128Reads = 100;

using Packet = std::array<uint8_t, PacketSize>;

PanxLibrary& Lib() {
    return PanxLibrary::Instance();
}

// Low byte first: 0x1234 is stored as 34 12. Bits above the low 16 are dropped, and at + 1 must
// lie inside the packet, since the index is not checked.
void Put16(Packet& p, size_t at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v & 0xFF);
    p[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Low half first, so 0x12345678 at 1 fills bytes 1 to 4 with 78 56 34 12.
void Put32(Packet& p, size_t at, uint32_t v) {
    Put16(p, at, v & 0xFFFF);
    Put16(p, at + 2, v >> 16);
}

// The rest of the packet is zeroed, so a field that a command leaves out goes out as 0. The codes
// used below are 0x01 for a mask or the self-test, 0x02 to start, 0x05 to stop and 0x99 to ask for
// status.
Packet Command(uint8_t code) {
    Packet p{};
    p[0] = code;
    return p;
}

// The texts one exchange uses when its write or its read fails.
struct ExchangeTexts {
    // Both texts are printf formats that receive the kit status as their one argument.
    const char* WriteFailed;
    const char* ReadFailed;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

// Sends the command and reads one 512-byte response into response. False (text set) on failure.
bool Exchange(Packet& command, uint8_t* response, const ExchangeTexts& texts) {
    // A status of zero is success, so the branch runs only on failure, and no reply is awaited for
    // a command that did not go out.
    if (const KitStatus status = Lib().Transfer(CommandPipe, command.data(), PacketSize, Lib().TimeoutMs)) {
        Lib().SetError(texts.WriteFailed, status);
        return false;
    }
    // The transfer asks for a full packet, so response must have room for 512 bytes.
    if (const KitStatus status = Lib().Transfer(ResponsePipe, response, PacketSize, Lib().TimeoutMs)) {
        Lib().SetError(texts.ReadFailed, status);
        return false;
    }
    return true;
}

// For the stops that do not expect the next packet to be their answer: StopFPD and StopLS read
// none, and StopRoiDraining reads the pipe itself.
bool Send(Packet& command, const char* writeFailed) {
    if (const KitStatus status = Lib().Transfer(CommandPipe, command.data(), PacketSize, Lib().TimeoutMs)) {
        Lib().SetError(writeFailed, status);
        return false;
    }
    return true;
}

// The text must be a format for five values, and r must point to at least five bytes.
void UnknownResponse(const char* text, const uint8_t* r) {
    Lib().SetError(text, r[0], r[1], r[2], r[3], r[4]);
}

// How a start function judges the device's answer.
struct StartTexts {
    ExchangeTexts Transfer;
    const char* Refused; // nullptr: 0xBA is just another unknown answer
    const char* Unknown;
};

int Start(Packet& command, const StartTexts& texts) {
    Packet response{};
    if (!Exchange(command, response.data(), texts.Transfer))
        return 1;
    if (response[0] == Orvanta::StartCommand)
        return 0;
    if (response[0] == Orvanta::Refused && texts.Refused)
        Lib().SetError("%s", texts.Refused);
    else
        Lib().SetError(texts.Unknown, response[0]);
    return 1;
}

// A status packet: 2 while the data is not ready (0x99), 0 when it is (0xA5), else 1 (text set).
int StatusOf(const uint8_t* buffer, const char* unknown) {
    if (buffer[0] == Orvanta::StatusCommand)
        return 2;
    if (buffer[0] == Orvanta::DataPacket)
        return 0;
    UnknownResponse(unknown, buffer);
    return 1;
}

// Status query whose response is the data packet itself (quad detection, region of interest).
int StatusIntoBuffer(uint8_t* buffer, const ExchangeTexts& texts, const char* unknown) {
    Packet command = Command(Orvanta::StatusCommand);
    if (!Exchange(command, buffer, texts))
        return 1;
    return StatusOf(buffer, unknown);
}

// A stop the device confirms by echoing the command: 255 when it does, else 1 (text set).
int StopEchoed(const ExchangeTexts& texts, const char* unknown) {
    Packet command = Command(Orvanta::StopCommand);
    Packet response{};
    if (!Exchange(command, response.data(), texts))
        return 1;
    if (response[0] == Orvanta::StopCommand)
        return 255;
    Lib().SetError(unknown, response[0]);
    return 1;
}

// Shared by StartROI, StartROI_256 and StartROI_128, so the text does not tell which of them
// failed.
const StartTexts RoiStart = {{"ERROR: ORVANTA Write Failed On ROI Start Cmd Setup:  Error %X",
                              "ERROR: ORVANTA Read Failed For Start ROI Cmd Setup: Error %x"},
                             "ERROR: ORVANTA Received Error First ROI Response!",
                             "ERROR: ORVANTA Received Unknown First ROI Response: %02X"};

// Covers the command that opens a mask transfer; the data packets that follow have their own text
// in LoadMask.
const ExchangeTexts MaskCommand = {"ERROR: ORVANTA Write Failed On ROI Start Mask Cmd Setup:  Error %X",
                                   "ERROR: ORVANTA Read Failed For ROI Start Mask Cmd Response: Error %x"};

const ExchangeTexts StopRoiTexts = {"ERROR: ORVANTA Write Failed For Stop ROI Cmd: Error %X",
                                    "ERROR: ORVANTA Read Failed For Stop ROI Cmd Response: Error %x"};

int LoadMask(Packet& command, const unsigned char* mask, uint32_t packets) {
    Packet response{};
    if (!Exchange(command, response.data(), MaskCommand))
        return 1;
    if (response[0] != Orvanta::LoadCommand) {
        Lib().SetError("ERROR: ORVANTA Received Unknown ROI Mask Cmd Response: %02X", response[0]);
        return 1;
    }
    for (uint32_t i = 0; i < packets; ++i) {
        // The kit only reads from an OUT buffer; the cast keeps one transfer signature.
        uint8_t* data = const_cast<uint8_t*>(mask + size_t(i) * PacketSize);
        if (const KitStatus status = Lib().Transfer(CommandPipe, data, PacketSize, Lib().TimeoutMs)) {
            Lib().SetError("ERROR: ORVANTA Write Failed On ROI Mask Data:  Error %X", status);
            return 1;
        }
    }
    return 0;
}

// Stops a multi-packet region-of-interest run: sends the stop, then reads blocks of bytes (frames
// still in flight) until one starts with the echo, giving 255. reads caps the blocks read (0: no
// cap); each read waits at most timeoutMs; 1 (text set) when a transfer fails or the cap is reached.
int StopRoiDraining(uint32_t bytes, unsigned reads, uint32_t timeoutMs) {
    Packet c = Command(Orvanta::StopCommand);
    if (!Send(c, StopRoiTexts.WriteFailed))
        return 1;
    std::vector<uint8_t> drain(bytes);
    for (unsigned i = 0; reads == 0 || i < reads; ++i) {
        drain[0] = 0;
        if (const KitStatus status = Lib().Transfer(ResponsePipe, drain.data(), bytes, timeoutMs)) {
            Lib().SetError(StopRoiTexts.ReadFailed, status);
            return 1;
        }
        if (drain[0] == Orvanta::StopCommand)
            return 255;
    }
    return 1;
}

// The mask of LoadROIMask_256 and LoadROIMask_128: n packets, announced in the command.
int LoadCountedMask(const unsigned char* mask, unsigned short n, const char* function) {
    if (!Lib().Given(mask, function, "Mask"))
        return 1;
    Packet c = Command(Orvanta::LoadCommand);
    Put16(c, 1, n);
    return LoadMask(c, mask, n);
}

// The start of StartROI_256 and StartROI_128: one packet for both.
int StartRoi256(unsigned int p1, unsigned char p2, unsigned short p3, unsigned short p4, unsigned short p5,
                unsigned short p6) {
    Packet c = Command(Orvanta::StartCommand);
    Put32(c, 1, p1);
    c[5] = p2;
    Put16(c, 6, p3);
    Put16(c, 8, p4);
    Put16(c, 10, p5);
    Put16(c, 12, p6);
    return Start(c, RoiStart);
}

} // namespace

PANX_EXPORT int StartFrameCapture(unsigned int p1, int p2, unsigned char p3, unsigned char p4,
                                  unsigned short p5, unsigned short p6, int p7, int p8, unsigned int p9,
                                  unsigned short p10) {
    return PanxExport::Guarded("StartFrameCapture", 1, [&] {
        Packet c = Command(Orvanta::StartCommand);
        Put32(c, 1, p1);
        c[5] = static_cast<uint8_t>((p8 ? 0x01 : 0) | (p2 ? 0x04 : 0) | (p7 ? 0x08 : 0));
        c[6] = p3;
        c[7] = p4;
        Put16(c, 8, p5);
        Put16(c, 10, p6);
        Put32(c, 12, p9);
        Put32(c, 16, p10 & 0xFFFFu);
        static const StartTexts texts = {{"ERROR: ORVANTA Write Failed On Frame Capture Mode Cmd Setup: %X",
                                          "ERROR: ORVANTA Read Failed On Frame Capture Mode Cmd Setup: %X"},
                                         nullptr,
                                         "ERROR: ORVANTA Failed On Response To Frame Capture Init Cmd: %X"};
        return Start(c, texts);
    });
}

PANX_EXPORT int PollFrameCapture(unsigned char* buffer) {
    return PanxExport::Guarded("PollFrameCapture", 1, [&] {
        if (!Lib().Given(buffer, "PollFrameCapture"))
            return 1;
        Packet c = Command(Orvanta::StatusCommand);
        Packet r{};
        if (!Exchange(c, r.data(),
                      {"ERROR: WD Write Failed For FC Status Cmd: Error %X",
                       "ERROR: ORVANTA Read Failed For FC Status Cmd Response: Error %x"}))
            return 1;
        if (r[0] != Orvanta::StatusCommand) {
            UnknownResponse("ERROR: ORVANTA  Unknown FC Status Cmd Response: %02X %02X %02X %02X %02X",
                            r.data());
            return 1;
        }
        const uint32_t packets = r[1] | (uint32_t(r[2]) << 8);
        if (packets == 0)
            return 2;
        const uint32_t bytes = packets * PacketSize;
        if (const KitStatus status = Lib().Transfer(ResponsePipe, buffer, bytes, Lib().TimeoutMs)) {
            Lib().SetError(
                "ERROR: ORVANTA Read Failed On Frame Capture Image Data Read: %X Num Bytes: %d Packets To "
                "Get: %d",
                status, static_cast<int>(bytes), static_cast<int>(packets));
            return 1;
        }
        // A notice that came with the frame (the simulated bench falling back) reaches the client
        // once, in the error text it reads.
        if (const std::string notice = Lib().Connection ? Lib().Connection->TakeNotice() : std::string();
            !notice.empty())
            Lib().SetError("%s", notice.c_str());
        return 0;
    });
}

PANX_EXPORT int StartQuadDetect(unsigned int p1, int p2) {
    return PanxExport::Guarded("StartQuadDetect", 1, [&] {
        Packet c = Command(Orvanta::StartCommand);
        Put32(c, 1, p1);
        c[5] = p2 ? 0x04 : 0x00;
        static const StartTexts texts = {{"ERROR: ORVANTA Write Failed On Quad Cmd Setup:  Error %X",
                                          "ERROR: ORVANTA Read Failed For Start Quad Cmd Setup: Error %x"},
                                         "ERROR: ORVANTA Received Error First QD Response!",
                                         "ERROR: ORVANTA Received Unknown First QD Response: %02X"};
        return Start(c, texts);
    });
}

PANX_EXPORT int StopQuadDetect(void) {
    return PanxExport::Guarded("StopQuadDetect", 1, [&] {
        return StopEchoed({"ERROR: ORVANTA Write Failed For Stop QD Cmd: Error %X",
                           "ERROR: ORVANTA Read Failed For Stop QD Cmd Response: Error %x"},
                          "ERROR: ORVANTA Received Unknown Stop QD Response: %02X");
    });
}

PANX_EXPORT int GetQuadDetectData(unsigned char* buffer) {
    return PanxExport::Guarded("GetQuadDetectData", 1, [&] {
        if (!Lib().Given(buffer, "GetQuadDetectData"))
            return 1;
        return StatusIntoBuffer(buffer,
                                {"ERROR: ORVANTA Write Failed For QUAD Status Cmd: Error %X",
                                 "ERROR: ORVANTA Read Failed For QUAD Status Cmd Response: Error %x"},
                                "ERROR: ORVANTA  Unknown QUAD Response: %02X %02X %02X %02X %02X");
    });
}

PANX_EXPORT int StartFPD(unsigned int p1, int p2, unsigned short p3, unsigned char p4, unsigned short p5,
                         int p6) {
    return PanxExport::Guarded("StartFPD", 1, [&] {
        Packet c = Command(Orvanta::StartCommand);
        Put32(c, 1, p1);
        Put16(c, 5, p3);
        c[7] = p4;
        c[8] = static_cast<uint8_t>((p2 ? 0x04 : 0) | (p6 ? 0x08 : 0));
        Put16(c, 9, p5);
        static const StartTexts texts = {{"ERROR: ORVANTA Write Failed On FPD Start Cmd Setup:  Error %X",
                                          "ERROR: ORVANTA Read Failed For Start FPD Cmd Setup: Error %x"},
                                         "ERROR: ORVANTA Received Error First FPD Response!",
                                         "ERROR: ORVANTA Received Unknown First FPD Response: %02X"};
        return Start(c, texts);
    });
}

PANX_EXPORT int StopFPD(void) {
    return PanxExport::Guarded("StopFPD", 1, [&] {
        Packet c = Command(Orvanta::StopCommand);
        return Send(c, "ERROR: ORVANTA Write Failed For Stop FPD Mode Cmd: Error %X") ? 0 : 1;
    });
}

PANX_EXPORT int GetFPDData(unsigned char* buffer) {
    return PanxExport::Guarded("GetFPDData", 1, [&] {
        if (!Lib().Given(buffer, "GetFPDData"))
            return 1;
        Packet c = Command(Orvanta::StatusCommand);
        Packet r{};
        if (!Exchange(c, r.data(),
                      {"ERROR: ORVANTA Write Failed For FPD Status Cmd: Error %X",
                       "ERROR: ORVANTA Read Failed For FPD Status Cmd Response: Error %x"}))
            return 1;
        if (r[0] != Orvanta::StatusCommand) {
            UnknownResponse("ERROR: ORVANTA  Unknown FPD Response: %02X %02X %02X %02X %02X", r.data());
            return 1;
        }
        if (!(r[1] & Orvanta::DataReadyBit))
            return 2;
        Packet data{};
        if (const KitStatus status = Lib().Transfer(ResponsePipe, data.data(), PacketSize, Lib().TimeoutMs)) {
            Lib().SetError("ERROR: ORVANTA Read Failed For FPD Read Data: Error %x", status);
            return 1;
        }
        std::copy(data.begin(), data.end(), buffer);
        return 0;
    });
}

PANX_EXPORT int LoadROIMask(const unsigned char* mask) {
    return PanxExport::Guarded("LoadROIMask", 1, [&] {
        if (!Lib().Given(mask, "LoadROIMask", "Mask"))
            return 1;
        Packet c = Command(Orvanta::LoadCommand);
        return LoadMask(c, mask, Orvanta::MaskPackets);
    });
}

PANX_EXPORT int StartROI(unsigned int p1, int p2) {
    return PanxExport::Guarded("StartROI", 1, [&] {
        Packet c = Command(Orvanta::StartCommand);
        Put32(c, 1, p1);
        c[5] = p2 ? 0x04 : 0x00;
        return Start(c, RoiStart);
    });
}

PANX_EXPORT int StopROI(void) {
    return PanxExport::Guarded("StopROI", 1, [&] {
        return StopEchoed(StopRoiTexts, "ERROR: ORVANTA Received Unknown Stop ROI Response: %02X");
    });
}

PANX_EXPORT int GetROIData(unsigned char* buffer) {
    return PanxExport::Guarded("GetROIData", 1, [&] {
        if (!Lib().Given(buffer, "GetROIData"))
            return 1;
        return StatusIntoBuffer(buffer,
                                {"ERROR: ORVANTA Write Failed For ROI Status Cmd: Error %X",
                                 "ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error %x"},
                                "ERROR: ORVANTA  Unknown ROI Response: %02X %02X %02X %02X %02X");
    });
}

// n counts packets of 512 bytes here, while StopROI_256 and GetROIData_256 count blocks of 1024
// bytes, so the same n stands for different sizes.
PANX_EXPORT int LoadROIMask_256(const unsigned char* mask, unsigned short n) {
    return PanxExport::Guarded("LoadROIMask_256", 1,
                               [&] { return LoadCountedMask(mask, n, "LoadROIMask_256"); });
}

PANX_EXPORT int StartROI_256(unsigned int p1, unsigned char p2, unsigned short p3, unsigned short p4,
                             unsigned short p5, unsigned short p6) {
    return PanxExport::Guarded("StartROI_256", 1, [&] { return StartRoi256(p1, p2, p3, p4, p5, p6); });
}

// Passing n = 4 drains in blocks of 4096 bytes, with no limit on their number.
PANX_EXPORT int StopROI_256(unsigned short n) {
    return PanxExport::Guarded("StopROI_256", 1, [&] {
        // A zero count would read nothing and never see the acknowledgement.
        return StopRoiDraining(uint32_t(n ? n : 1) * 1024, 0, Lib().TimeoutMs);
    });
}

// Sends no status command: it reads the next block straight from the response pipe and judges its
// first byte. n must be at least 1 for that byte to come from this read, and buffer needs n x 1024
// bytes.
PANX_EXPORT int GetROIData_256(unsigned char* buffer, unsigned short n) {
    return PanxExport::Guarded("GetROIData_256", 1, [&] {
        if (!Lib().Given(buffer, "GetROIData_256"))
            return 1;
        if (const KitStatus status =
                Lib().Transfer(ResponsePipe, buffer, uint32_t(n) * 1024, Lib().LongTimeoutMs)) {
            Lib().SetError("ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error %x", status);
            return 1;
        }
        return StatusOf(buffer, "ERROR: ORVANTA  Unknown ROI Response: %02X %02X %02X %02X %02X");
    });
}

PANX_EXPORT int LoadROIMask_128(const unsigned char* mask, unsigned short n) {
    return PanxExport::Guarded("LoadROIMask_128", 1,
                               [&] { return LoadCountedMask(mask, n, "LoadROIMask_128"); });
}

PANX_EXPORT int StartROI_128(unsigned int p1, unsigned char p2, unsigned short p3, unsigned short p4,
                             unsigned short p5, unsigned short p6) {
    return PanxExport::Guarded("StartROI_128", 1, [&] { return StartRoi256(p1, p2, p3, p4, p5, p6); });
}

PANX_EXPORT int StopROI_128(unsigned short n) {
    return PanxExport::Guarded("StopROI_128", 1, [&] {
        // StopRoiDraining sets no text when its 100 reads pass without an echo, so this one, set
        // first, is what accompanies that failure. It is also set on the way to a successful stop,
        // so the text alone does not show an error.
        Lib().SetError("Got to Stop!!");
        return StopRoiDraining(uint32_t(n ? n : 1) * 512, StopRoi128Reads, Lib().LongTimeoutMs);
    });
}

// Unlike GetROIData_256, it does not look at the first byte. A result of 0 means only that the
// read succeeded, and the caller has to judge the contents.
PANX_EXPORT int GetROIData_128(unsigned char* buffer, unsigned short n) {
    return PanxExport::Guarded("GetROIData_128", 1, [&] {
        if (!Lib().Given(buffer, "GetROIData_128"))
            return 1;
        if (const KitStatus status =
                Lib().Transfer(ResponsePipe, buffer, uint32_t(n) * 512, Lib().LongTimeoutMs)) {
            Lib().SetError("ERROR: ORVANTA Read Failed For ROI Status Cmd Response: Error %x", status);
            return 1;
        }
        return 0;
    });
}

PANX_EXPORT int StartRS170(unsigned short p1, int p2, unsigned short p3, unsigned char p4) {
    return PanxExport::Guarded("StartRS170", 1, [&] {
        Packet c = Command(Orvanta::StartCommand);
        Put16(c, 1, p1);
        c[3] = p2 ? 0x04 : 0x00;
        c[4] = p4;
        Put16(c, 5, p3);
        Packet r{};
        if (!Exchange(c, r.data(),
                      {"ERROR: ORVANTA Write Failed On RS170 Start Cmd Setup:  Error %X",
                       "ERROR: ORVANTA Read Failed For Start RS170 Cmd Setup: Error %x"}))
            return 1;
        if (r[0] == Orvanta::StartCommand || r[0] == Orvanta::Refused)
            return 0;
        Lib().SetError("ERROR: ORVANTA Received Unknown RS170 Cmd Response: %02X", r[0]);
        return 1;
    });
}

PANX_EXPORT int StartLS(unsigned int p1, int p2, unsigned short p3, int p4, int p5, unsigned short p6,
                        unsigned short p7) {
    return PanxExport::Guarded("StartLS", 1, [&] {
        Packet c = Command(Orvanta::StartCommand);
        Put32(c, 1, p1);
        c[8] = static_cast<uint8_t>((p5 ? 0x01 : 0) | (p2 ? 0x04 : 0) | (p4 ? 0x08 : 0));
        Put16(c, 9, p3);
        Put16(c, 11, p6);
        Put16(c, 13, p7);
        static const StartTexts texts = {{"ERROR: ORVANTA Write Failed On LS Start Cmd Setup:  Error %X",
                                          "ERROR: ORVANTA Read Failed For Start LS Cmd Setup: Error %x"},
                                         "ERROR: ORVANTA Received Error First LS Response!",
                                         "ERROR: ORVANTA Received Unknown First LS Response: %02X"};
        return Start(c, texts);
    });
}

PANX_EXPORT int StopLS(void) {
    return PanxExport::Guarded("StopLS", 1, [&] {
        Packet c = Command(Orvanta::StopCommand);
        return Send(c, "ERROR: ORVANTA Write Failed For Stop LS Mode Cmd: Error %X") ? 0 : 1;
    });
}

PANX_EXPORT int GetLSData(unsigned char* buffer, unsigned short* value) {
    return PanxExport::Guarded("GetLSData", 1, [&] {
        if (!Lib().Given(buffer, "GetLSData"))
            return 1;
        Packet c = Command(Orvanta::StatusCommand);
        Packet r{};
        if (!Exchange(c, r.data(),
                      {"ERROR: ORVANTA Write Failed For LS Status Cmd: Error %X",
                       "ERROR: ORVANTA Read Failed For LS Status Cmd Response: Error %x"}))
            return 1;
        if (r[0] != Orvanta::StatusCommand) {
            UnknownResponse("ERROR: ORVANTA  Unknown LS Response: %02X %02X %02X %02X %02X", r.data());
            return 1;
        }
        if (!(r[1] & Orvanta::DataReadyBit))
            return 2;
        if (value)
            *value = static_cast<unsigned short>(r[2] | (r[3] << 8));
        for (size_t i = 0; i < Orvanta::LineScanPackets; ++i) {
            if (const KitStatus status =
                    Lib().Transfer(ResponsePipe, buffer + i * PacketSize, PacketSize, Lib().TimeoutMs)) {
                Lib().SetError("ERROR: ORVANTA Read Failed For LS Read Data: Error %x", status);
                return 1;
            }
        }
        return 0;
    });
}

PANX_EXPORT int StartSRAM(int /*unused*/) {
    return PanxExport::Guarded("StartSRAM", 1, [&] {
        Packet c = Command(Orvanta::LoadCommand);
        c[1] = 0x00;
        c[2] = 0xFF;
        c[3] = 0xFF;
        if (const KitStatus status = Lib().Transfer(CommandPipe, c.data(), PacketSize, Lib().TimeoutMs)) {
            Lib().SetError("panxTest: WDU_Transfer() failed: error 0x%x (\"%s\")\n", status,
                           KitStatusText(status));
            return 2;
        }
        Packet r{};
        if (const KitStatus status = Lib().Transfer(ResponsePipe, r.data(), PacketSize, Lib().TimeoutMs)) {
            Lib().SetError("ERROR: ORVANTA Read Failed On SRAM Test Reply: %X", status);
            return 2;
        }
        const KitStatus last = KitStatusCode::Success;
        if (r[0] != Orvanta::LoadCommand) {
            Lib().SetError("Received Incorrect Test Response Packet %0X", last);
            return 1;
        }
        if (!(r[1] & Orvanta::SelfTestRanBit)) {
            Lib().SetError("SRAM Test not Run %0X", last);
            return 1;
        }
        Lib().SetError("SRAM Test Run\n");
        if (r[1] & Orvanta::SramPassedBit)
            Lib().SetError("SRAM Test Passed\n");
        if (!(r[2] & Orvanta::CameraPassedBit)) {
            Lib().SetError("SRAM Test did not Pass %0X", last);
            return 1;
        }
        Lib().SetError("Camera Test Passed\n");
        Packet frame{};
        for (int i = 0; i < static_cast<int>(Orvanta::MaskPackets); ++i) {
            if (const KitStatus status =
                    Lib().Transfer(ResponsePipe, frame.data(), PacketSize, Lib().TimeoutMs)) {
                Lib().SetError(
                    "ERROR: ORVANTA Read Failed For SRAM(Frame) Read Data: Error %x at %d Iteration", status,
                    i);
                return 2;
            }
        }
        Lib().SetError("SRAM Test Complete\n");
        return 0;
    });
}

#pragma GCC diagnostic pop
