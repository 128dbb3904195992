// PanxCamera: the Orvanta camera's frame capture through libpanx, as the loop's CameraFrames.
#pragma once

#include "camera/CameraFrames.h"

#include <cstdint>
#include <memory>
#include <string>

// Opens the device (OpenOrvanta), activates frame capture (ActivateFC, panx.ini [Paths]
// "FC File"), starts it for the frame size and polls for frames. Every failure reads
// "<Function> failed: <the library's error text>" and leaves the camera closed.
//
// libpanx holds one device connection and one error text for the whole process and must be
// called from one thread at a time: keep a single PanxCamera per process, call it from one
// thread at a time (the loop's), and make no other libpanx call while it is open.
class PanxCamera final : public CameraFrames {
public:
    // The sensor's size: frames of up to this are captured, always from the corner (0, 0).
    static constexpr int SensorWidth = 1280;
    static constexpr int SensorHeight = 1024;

    PanxCamera();
    ~PanxCamera() override;
    PanxCamera(const PanxCamera&) = delete;
    PanxCamera& operator=(const PanxCamera&) = delete;

    Result<void> Open(int width, int height) override;
    // Polls every millisecond until a frame is ready or timeoutMs have passed ("No frame from the
    // camera within N ms"); a time-out closes the camera too, since the device may be mid-frame.
    Result<CameraFrame> Next(int timeoutMs) override;
    void Close() override;
    bool IsOpen() const override { return Opened; }

    // What the library said besides failures since the last call (the attach message after an
    // open, or why the simulated bench shows the flat wavefront), then forgets it; empty if none.
    std::string TakeNotice();

private:
    Failure Fail(const std::string& what);
    void Note(const char* text);

    bool Opened = false;
    int Width = 0;
    int Height = 0;
    std::uint64_t Frames = 0;
    std::unique_ptr<std::uint8_t[]> Buffer; // the most one poll can write
    std::string Notice;
};
