// OrvantaAnswers: runs one acquisition export on a device whose every answer comes from given bytes.
#include "OrvantaAnswers.h"

#include "PanxLibrary.h"
#include "panx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// The client's buffer, made once: as large as the biggest frame PollFrameCapture can be told of
// (65535 packets of 512 bytes); the region-of-interest counts are held to 1000 KiB. Only the mask
// part is cleared, as LoadROIMask sends it; the rest is written only by what the device sends.
constexpr size_t ClientBufferSize = size_t{65535} * 512;
constexpr size_t MaskSize = size_t{2560} * 512;
uint8_t* ClientBuffer() {
    static const std::unique_ptr<uint8_t[]> buffer = [] {
        std::unique_ptr<uint8_t[]> b(new uint8_t[ClientBufferSize]);
        std::memset(b.get(), 0, MaskSize);
        return b;
    }();
    return buffer.get();
}

unsigned short LsValue;

class AnswerDevice final : public KitDevice {};

// A kit whose device takes every command and answers reads from the input.
class AnswerKit final : public Kit {
public:
    AnswerKit(const uint8_t* answers, size_t size) : Next(answers), End(answers + size) {}

    KitStatus Init(uint16_t, uint16_t, KitNotifications) override { return KitStatusCode::Success; }
    KitStatus SetInterface(KitDevice*, int, int) override { return KitStatusCode::Success; }
    KitStatus GetDeviceInfo(KitDevice*, KitDeviceInfo&) override { return KitStatusCode::Success; }
    KitStatus ResetPipe(KitDevice*, uint8_t) override { return KitStatusCode::Success; }
    KitStatus ControlWrite(KitDevice*, uint8_t, uint8_t, uint16_t, uint16_t, const uint8_t*, uint16_t,
                           uint32_t) override {
        return KitStatusCode::Success;
    }

    KitStatus Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, uint32_t) override {
        Check(device != nullptr && buffer != nullptr);
        // A read into the client's buffer stays inside it.
        if (buffer >= ClientBuffer() && buffer < ClientBuffer() + ClientBufferSize)
            Check(length <= ClientBuffer() + ClientBufferSize - buffer);
        if (!(endpoint & 0x80)) {
            // Commands and mask data: always whole 512-byte packets on the command pipe.
            Check(endpoint == 0x08 && length == 512);
            Digest += buffer[0];
            if (transferred)
                *transferred = length;
            return KitStatusCode::Success;
        }
        Check(endpoint == 0x82);
        if (Next == End) {
            if (transferred)
                *transferred = 0;
            return KitStatusCode::Timeout;
        }
        const size_t n = std::min<size_t>(length, static_cast<size_t>(End - Next));
        std::memcpy(buffer, Next, n);
        Next += n;
        if (transferred)
            *transferred = static_cast<uint32_t>(n);
        return KitStatusCode::Success;
    }

    uint64_t Digest = 0;

private:
    const uint8_t* Next;
    const uint8_t* End;
};

struct Export {
    std::function<int(uint8_t*, unsigned short)> Call;
    std::vector<int> Results; // every code the export may return
};

const Export Exports[] = {
    {[](uint8_t*, unsigned short) { return StartFrameCapture(1, 1, 2, 3, 4, 5, 1, 1, 6, 7); }, {0, 1}},
    {[](uint8_t* b, unsigned short) { return PollFrameCapture(b); }, {0, 1, 2}},
    {[](uint8_t*, unsigned short) { return StartQuadDetect(1, 1); }, {0, 1}},
    {[](uint8_t*, unsigned short) { return StopQuadDetect(); }, {1, 255}},
    {[](uint8_t* b, unsigned short) { return GetQuadDetectData(b); }, {0, 1, 2}},
    {[](uint8_t*, unsigned short) { return StartFPD(1, 1, 2, 3, 4, 1); }, {0, 1}},
    {[](uint8_t*, unsigned short) { return StopFPD(); }, {0, 1}},
    {[](uint8_t* b, unsigned short) { return GetFPDData(b); }, {0, 1, 2}},
    {[](uint8_t* b, unsigned short) { return LoadROIMask(b); }, {0, 1}},
    {[](uint8_t*, unsigned short) { return StartROI(1, 1); }, {0, 1}},
    {[](uint8_t*, unsigned short) { return StopROI(); }, {1, 255}},
    {[](uint8_t* b, unsigned short) { return GetROIData(b); }, {0, 1, 2}},
    {[](uint8_t* b, unsigned short n) { return LoadROIMask_256(b, n); }, {0, 1}},
    {[](uint8_t*, unsigned short n) { return StartROI_256(1, 2, n, 3, 4, 5); }, {0, 1}},
    {[](uint8_t*, unsigned short n) { return StopROI_256(n); }, {1, 255}},
    {[](uint8_t* b, unsigned short n) { return GetROIData_256(b, n); }, {0, 1, 2}},
    {[](uint8_t* b, unsigned short n) { return LoadROIMask_128(b, n); }, {0, 1}},
    {[](uint8_t*, unsigned short n) { return StartROI_128(1, 2, n, 3, 4, 5); }, {0, 1}},
    {[](uint8_t*, unsigned short n) { return StopROI_128(n); }, {1, 255}},
    {[](uint8_t* b, unsigned short n) { return GetROIData_128(b, n); }, {0, 1}},
    {[](uint8_t*, unsigned short n) { return StartRS170(n, 1, 2, 3); }, {0, 1}},
    {[](uint8_t*, unsigned short) { return StartLS(1, 1, 2, 1, 1, 3, 4); }, {0, 1}},
    {[](uint8_t*, unsigned short) { return StopLS(); }, {0, 1}},
    {[](uint8_t* b, unsigned short) { return GetLSData(b, &LsValue); }, {0, 1, 2}},
    {[](uint8_t*, unsigned short) { return StartSRAM(0); }, {0, 1, 2}},
};

} // namespace

uint64_t RunOrvantaAnswers(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const Export& exported = Exports[data[0] % std::size(Exports)];
    const auto n = static_cast<unsigned short>(std::min(1000, data[1] | data[2] << 8));

    PanxLibrary& lib = PanxLibrary::Instance();
    auto kit = std::make_unique<AnswerKit>(data + 3, size - 3);
    AnswerKit* answers = kit.get();
    AnswerDevice device;
    lib.Connection = std::move(kit);
    lib.Context.Device = &device;

    uint8_t* buffer = ClientBuffer();
    buffer[0] = 0;
    const int result = exported.Call(buffer, n);
    char text[PANX_ERROR_TEXT_SIZE];
    lib.ReadError(text);
    const uint64_t digest =
        answers->Digest + static_cast<uint64_t>(result) + std::strlen(text) + buffer[0] + LsValue;

    lib.Connection.reset();
    lib.Context.Device = nullptr;
    Check(std::find(exported.Results.begin(), exported.Results.end(), result) != exported.Results.end());
    return digest;
}
