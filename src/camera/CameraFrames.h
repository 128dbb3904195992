// CameraFrames: what the adaptive-optics loop asks of a camera: open, frames, close.
#pragma once

#include "camera/CameraFrame.h"
#include "platform/Result.h"

// One capture at a time, used from one thread at a time (the loop's). Every failure carries the
// text the operator reads, the device's own reason included.
class CameraFrames {
public:
    virtual ~CameraFrames() = default;
    // Attaches the device and starts capturing frames of width x height; a camera already open
    // is closed first.
    virtual Result<void> Open(int width, int height) = 0;
    // The next frame the device delivers, waiting at most timeoutMs for it. A failure leaves the
    // camera closed.
    virtual Result<CameraFrame> Next(int timeoutMs) = 0;
    // Ends the capture and releases the device; harmless when nothing is open.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};
