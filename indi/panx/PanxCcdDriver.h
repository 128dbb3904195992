// PanxCcdDriver: the Orvanta camera, through libpanx's frame capture, as an INDI CCD.
#pragma once

#include <indiccd.h>

#include <chrono>
#include <vector>

// libpanx is called from the driver's one event-loop thread only, as the library requires. An
// exposure waits the requested time (the device has no exposure setting of its own), then takes
// the next frame the device delivers; INDI::CCD turns it into a FITS BLOB.
class PanxCcdDriver : public INDI::CCD {
public:
    PanxCcdDriver();
    ~PanxCcdDriver() override;

    const char* getDefaultName() override { return "Orvanta CCD"; }
    bool initProperties() override;
    bool updateProperties() override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    void TimerHit() override;

private:
    // Shows the library's error text for what failed; always false.
    bool Fail(const char* what);
    void FailExposure(const char* what);

    std::vector<unsigned char> Buffer; // what PollFrameCapture may write: up to 65535 x 512 bytes
    bool Open = false;
    int CaptureWidth = 0; // the size frame capture was started with; 0: not started
    int CaptureHeight = 0;
    bool Exposing = false;
    double Duration = 0;
    std::chrono::steady_clock::time_point ExposureStart;
    int TimerId = -1;
};
