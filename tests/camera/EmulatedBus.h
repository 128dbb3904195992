// EmulatedBus: a umockdev usbfs device whose ioctls are answered by a SimulatedOrvanta.
#pragma once

#include "kit/SimulatedOrvanta.h"

#include <umockdev.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Runs under umockdev-wrapper (or with libumockdev-preload in LD_PRELOAD). The real libusb code
// paths run unchanged: enumeration and hotplug from the emulated sysfs and udev events, URBs on the
// device node, answered by the same device model the simulated kit uses.
class EmulatedBus {
public:
    explicit EmulatedBus(std::shared_ptr<SimulatedOrvanta> device);
    ~EmulatedBus();

    // True when the umockdev preload library intercepts this process's device access.
    static bool Preloaded();

    void AddDevice();
    void RemoveDevice();
    // After a firmware start the device leaves the bus and comes back as the firmware's device.
    void RenumerateIfPending();
    std::vector<unsigned> ClearedHalts();

    std::shared_ptr<SimulatedOrvanta> Device;

private:
    struct Urb {
        UMockdevIoctlData* Data = nullptr;   // the struct usbdevfs_urb
        UMockdevIoctlData* Buffer = nullptr; // its data buffer
    };

    static void Release(Urb& urb);
    static KitStatus Errno(KitStatus status);
    // Runs on umockdev's own thread.
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    gboolean Ioctl(UMockdevIoctlClient* client);
    gboolean Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);

    UMockdevTestbed* Testbed = nullptr;
    UMockdevIoctlBase* Handler = nullptr;
    int DevNum = 1;
    bool Present = false;
    std::mutex Mutex;
    std::deque<Urb> Done;
    std::vector<Urb> Flying;
    std::vector<unsigned> Halts;
};
