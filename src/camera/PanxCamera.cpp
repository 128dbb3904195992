// PanxCamera: the Orvanta camera's frame capture through libpanx, as the loop's CameraFrames.
#include "camera/PanxCamera.h"

#include <panx.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The device may announce up to 65535 packets of 512 bytes in one status answer, and a poll
// writes all it announces.
constexpr std::size_t MaxFrameBytes = 65535u * 512u;
constexpr auto PollPause = std::chrono::milliseconds(1);

std::string ReadLibraryError() {
    char text[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(text);
    return text;
}

} // namespace

PanxCamera::PanxCamera() = default;

PanxCamera::~PanxCamera() {
    Close();
}

Failure PanxCamera::Fail(const std::string& what) {
    const std::string text = ReadLibraryError();
    CloseOrvanta();
    Opened = false;
    return Failure{what + " failed: " + (text.empty() ? "(the library gave no reason)" : text)};
}

void PanxCamera::Note(const char* text) {
    if (text[0] == '\0')
        return;
    if (!Notice.empty())
        Notice += '\n';
    Notice += text;
}

Result<void> PanxCamera::Open(int width, int height) {
    if (width < 1 || height < 1 || width > SensorWidth || height > SensorHeight)
        return Failure{"The frame must be 1.." + std::to_string(SensorWidth) + " x 1.." +
                       std::to_string(SensorHeight) + " pixels, not " + std::to_string(width) + " x " +
                       std::to_string(height)};
    Close();
    if (!Buffer)
        Buffer.reset(new std::uint8_t[MaxFrameBytes]);
    // A reason left over from an earlier call would otherwise read as this open's.
    ReadLibraryError();
    const int opened = OpenOrvanta();
    if (opened != 1)
        return Fail(opened == 99 ? "OpenOrvanta (the device's interface does not have 4 endpoints)"
                                 : "OpenOrvanta");
    Note(ReadLibraryError().c_str());
    if (ActivateFC() != 0)
        return Fail("ActivateFC (panx.ini [Paths] \"FC File\")");
    if (StartFrameCapture(0, 0, 8, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height),
                          0, 0, 0, 0) != 0)
        return Fail("StartFrameCapture");
    Opened = true;
    Width = width;
    Height = height;
    Frames = 0;
    return {};
}

Result<CameraFrame> PanxCamera::Next(int timeoutMs) {
    if (!Opened)
        return Failure{"The camera is not open"};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int rc = 0;
    while ((rc = PollFrameCapture(Buffer.get())) == 2) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Close();
            return Failure{"No frame from the camera within " + std::to_string(timeoutMs) + " ms"};
        }
        std::this_thread::sleep_for(PollPause);
    }
    if (rc != 0)
        return Fail("PollFrameCapture");
    // A frame may leave a notice (the simulated bench's reason for showing the flat wavefront).
    Note(ReadLibraryError().c_str());
    CameraFrame frame;
    frame.Width = Width;
    frame.Height = Height;
    const std::size_t bytes = static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
    frame.Pixels.assign(Buffer.get(), Buffer.get() + bytes);
    frame.Number = ++Frames;
    return frame;
}

void PanxCamera::Close() {
    if (!Opened)
        return;
    CloseOrvanta();
    Opened = false;
}

std::string PanxCamera::TakeNotice() {
    std::string taken;
    taken.swap(Notice);
    return taken;
}
