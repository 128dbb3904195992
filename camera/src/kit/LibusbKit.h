// LibusbKit: the kit over libusb-1.0 (hotplug notifications on its own event thread).
#pragma once

#include "kit/Kit.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Declares a kit whose hotplug events pass from libusb's callback through a locked queue to one
// event thread, which opens the devices and notifies the client. The client's threads then use the
// handles for transfers. libusb's types are only declared here, so users of this header need not
// include libusb.h.
struct libusb_context;
struct libusb_device;

class LibusbKit final : public Kit {
public:
    LibusbKit();
    ~LibusbKit() override;

    KitStatus Init(uint16_t vendorId, uint16_t productId, KitNotifications notifications) override;
    KitStatus SetInterface(KitDevice* device, int interfaceNumber, int alternateSetting) override;
    KitStatus GetDeviceInfo(KitDevice* device, KitDeviceInfo& info) override;
    KitStatus ResetPipe(KitDevice* device, uint8_t endpoint) override;
    KitStatus Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, uint32_t timeoutMs) override;
    KitStatus ControlWrite(KitDevice* device, uint8_t requestType, uint8_t request, uint16_t value,
                           uint16_t index, const uint8_t* data, uint16_t length, uint32_t timeoutMs) override;

    // libusb's error code as a kit status.
    static KitStatus FromLibusb(int error);

private:
    class Handle;
    // One queued hotplug event; whoever removes it from Pending must drop the device reference.
    struct Arrival {
        libusb_device* Device; // referenced
        bool Arrived;
    };

    static int HotplugCallback(libusb_context* context, libusb_device* device, int event, void* self);
    void EventLoop();
    void Dispatch();
    void Attach(libusb_device* device);
    void Detach(libusb_device* device);

    // Null until Init; a non-null value makes a second Init return Busy.
    libusb_context* Context = nullptr;
    int CallbackHandle = 0;
    // Set only after registration succeeded, as CallbackHandle means nothing before that.
    bool CallbackRegistered = false;
    // Set once in Init before the event thread starts, then used by that thread.
    KitNotifications Notifications;
    std::atomic<bool> Stopping{false};
    std::thread EventThread;
    std::mutex PendingMutex;
    std::deque<Arrival> Pending;                  // filled inside libusb's callback, handled after it
    std::vector<std::unique_ptr<Handle>> Handles; // the event thread adds; all live until destruction
    std::mutex HandlesMutex;
};
