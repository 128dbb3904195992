// PanxCcdDriver: the Orvanta camera, through libpanx's frame capture, as an INDI CCD.
#include "PanxCcdDriver.h"

#include <panx.h>

#include <indilogger.h>

#include <algorithm>
#include <cstring>

namespace {

// The sensor's size: frames of up to this are captured; the device knows no offset and no binning.
constexpr int SensorWidth = 1280;
constexpr int SensorHeight = 1024;
constexpr std::size_t MaxFrameBytes = 65535u * 512u;
// How long an exposure waits for the device's frame once its time is up.
constexpr double FrameTimeoutSeconds = 10;
constexpr int FramePollMs = 2;

} // namespace

PanxCcdDriver::PanxCcdDriver() : Buffer(MaxFrameBytes) {
    setVersion(1, 0);
}

PanxCcdDriver::~PanxCcdDriver() {
    if (Open)
        CloseOrvanta();
}

bool PanxCcdDriver::initProperties() {
    INDI::CCD::initProperties();
    SetCCDCapability(CCD_CAN_ABORT | CCD_CAN_SUBFRAME);
    PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0, 3600, 0.001, false);
    addDebugControl();
    addConfigurationControl();
    return true;
}

bool PanxCcdDriver::updateProperties() {
    if (isConnected()) {
        // The pixel pitch is not known to the library; clients that need it set CCD_INFO.
        SetCCDParams(SensorWidth, SensorHeight, 8, 0, 0);
        PrimaryCCD.setFrameBufferSize(SensorWidth * SensorHeight);
    }
    return INDI::CCD::updateProperties();
}

bool PanxCcdDriver::Fail(const char* what) {
    char text[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(text);
    LOGF_ERROR("%s failed: %s", what, text[0] ? text : "(the library gave no reason)");
    return false;
}

void PanxCcdDriver::FailExposure(const char* what) {
    Fail(what);
    Exposing = false;
    // A failed poll may leave the device mid-frame: start capture afresh next time.
    CaptureWidth = CaptureHeight = 0;
    PrimaryCCD.setExposureFailed();
}

bool PanxCcdDriver::Connect() {
    const int opened = OpenOrvanta();
    if (opened != 1) {
        CloseOrvanta();
        return Fail(opened == 99 ? "OpenOrvanta (the device's interface does not have 4 endpoints)"
                                 : "OpenOrvanta");
    }
    char text[PANX_ERROR_TEXT_SIZE];
    OrvantaReadError(text);
    if (text[0])
        LOGF_INFO("%s", text);
    if (ActivateFC() != 0) {
        Fail("ActivateFC (panx.ini [Paths] \"FC File\")");
        CloseOrvanta();
        return false;
    }
    Open = true;
    CaptureWidth = CaptureHeight = 0;
    return true;
}

bool PanxCcdDriver::Disconnect() {
    if (TimerId >= 0)
        RemoveTimer(TimerId);
    TimerId = -1;
    Exposing = false;
    CloseOrvanta();
    Open = false;
    return true;
}

bool PanxCcdDriver::UpdateCCDFrame(int x, int y, int w, int h) {
    if (x != 0 || y != 0) {
        LOGF_ERROR("The camera reads frames from the corner (0, 0) only; X and Y must be 0, not %d and %d", x,
                   y);
        return false;
    }
    if (w < 1 || h < 1 || w > SensorWidth || h > SensorHeight) {
        LOGF_ERROR("The frame must be 1..%d x 1..%d pixels, not %d x %d", SensorWidth, SensorHeight, w, h);
        return false;
    }
    PrimaryCCD.setFrame(0, 0, w, h);
    PrimaryCCD.setFrameBufferSize(w * h);
    return true;
}

bool PanxCcdDriver::StartExposure(float duration) {
    if (Exposing) {
        LOG_ERROR("An exposure is already running");
        return false;
    }
    const int w = PrimaryCCD.getSubW();
    const int h = PrimaryCCD.getSubH();
    if (w != CaptureWidth || h != CaptureHeight) {
        if (StartFrameCapture(0, 0, 8, 0, static_cast<unsigned short>(w), static_cast<unsigned short>(h), 0,
                              0, 0, 0) != 0)
            return Fail("StartFrameCapture");
        CaptureWidth = w;
        CaptureHeight = h;
    }
    PrimaryCCD.setExposureDuration(duration);
    Duration = duration;
    ExposureStart = std::chrono::steady_clock::now();
    Exposing = true;
    TimerId = SetTimer(static_cast<uint32_t>(std::min<double>(duration * 1000, getCurrentPollingPeriod())));
    return true;
}

bool PanxCcdDriver::AbortExposure() {
    Exposing = false;
    return true;
}

void PanxCcdDriver::TimerHit() {
    TimerId = -1;
    if (!isConnected() || !Exposing)
        return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - ExposureStart).count();
    const double left = Duration - elapsed;
    if (left > 0) {
        PrimaryCCD.setExposureLeft(left);
        TimerId =
            SetTimer(static_cast<uint32_t>(std::clamp<double>(left * 1000, 1, getCurrentPollingPeriod())));
        return;
    }
    const int rc = PollFrameCapture(Buffer.data());
    if (rc == 2) {
        if (-left > FrameTimeoutSeconds) {
            LOGF_ERROR("No frame from the camera within %.0f s", FrameTimeoutSeconds);
            Exposing = false;
            CaptureWidth = CaptureHeight = 0;
            PrimaryCCD.setExposureFailed();
            return;
        }
        TimerId = SetTimer(FramePollMs);
        return;
    }
    if (rc != 0) {
        FailExposure("PollFrameCapture");
        return;
    }
    const std::size_t bytes =
        static_cast<std::size_t>(CaptureWidth) * static_cast<std::size_t>(CaptureHeight);
    std::memcpy(PrimaryCCD.getFrameBuffer(), Buffer.data(),
                std::min<std::size_t>(bytes, PrimaryCCD.getFrameBufferSize()));
    Exposing = false;
    PrimaryCCD.setExposureLeft(0);
    ExposureComplete(&PrimaryCCD);
}
