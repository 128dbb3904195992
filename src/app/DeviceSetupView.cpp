// DeviceSetupView: the no-op defaults of the device setup view.
#include "app/DeviceSetupView.h"

#include <chrono>
#include <thread>

void DeviceSetupView::ShowStatus(StatusKind, const std::string&) {}
void DeviceSetupView::ShowActuatorMapText(const std::string&) {}
void DeviceSetupView::ShowCurrentMirror(const std::vector<std::string>&) {}
void DeviceSetupView::ShowCurrentDriver(const std::vector<std::string>&) {}
void DeviceSetupView::ShowLimitVoltage(const std::string&) {}
void DeviceSetupView::ShowClipping(bool) {}
void DeviceSetupView::SetMirrorName(const std::string&) {}
void DeviceSetupView::SetDriverName(const std::string&) {}
void DeviceSetupView::RepaintHeaderStrip() {}
void DeviceSetupView::RedrawDisplays() {}
void DeviceSetupView::BeginSpeedTestWait(const std::string&) {}

// Blocks the calling thread for ms and returns true, so under this default a wait is never
// cancelled and ends by the caller's own conditions.
bool DeviceSetupView::WaitSpeedTest(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

void DeviceSetupView::EndSpeedTestWait() {}
void DeviceSetupView::ShowSpeedTestProgress(int, int) {}
