// Kit: the USB layer under libpanx (connection, hotplug notifications, pipes, transfers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using KitStatus = uint32_t;

// Statuses shared by every kit; the values are those documented in panx.h.
namespace KitStatusCode {
constexpr KitStatus Success = 0;
constexpr KitStatus LibusbBase = 0x20000000u;
constexpr KitStatus Io = 0x20000001u;
constexpr KitStatus InvalidParameter = 0x20000002u;
constexpr KitStatus Access = 0x20000003u;
constexpr KitStatus NoDevice = 0x20000004u;
constexpr KitStatus NotFound = 0x20000005u;
constexpr KitStatus Busy = 0x20000006u;
constexpr KitStatus Timeout = 0x20000007u;
constexpr KitStatus Overflow = 0x20000008u;
constexpr KitStatus Stall = 0x20000009u;
constexpr KitStatus NoMemory = 0x2000000Bu;
constexpr KitStatus NotSupported = 0x2000000Cu;
constexpr KitStatus Other = 0x20000063u;
constexpr KitStatus DeviceNotFound = 0x20000100u;
constexpr KitStatus WaitTimeout = 0x00000102u;
} // namespace KitStatusCode

// Arguments no device could act on, refused alike by every kit before anything reaches the bus.
namespace KitArguments {
// A buffer must stand behind a non-zero length.
inline KitStatus Buffer(const void* buffer, uint32_t length) {
    return buffer || length == 0 ? KitStatusCode::Success : KitStatusCode::InvalidParameter;
}
// Interface numbers and alternate settings are small non-negative numbers (one byte on the wire).
inline KitStatus Interface(int interfaceNumber, int alternateSetting) {
    const bool valid =
        interfaceNumber >= 0 && interfaceNumber <= 0xFF && alternateSetting >= 0 && alternateSetting <= 0xFF;
    return valid ? KitStatusCode::Success : KitStatusCode::InvalidParameter;
}
// A control write carries data to the device; a request type with the IN bit would have the kit
// write into the caller's constant data.
inline KitStatus ControlWrite(uint8_t requestType, const void* data, uint16_t length) {
    if (requestType & 0x80)
        return KitStatusCode::InvalidParameter;
    return Buffer(data, length);
}
} // namespace KitArguments

// A short English text for a status, for the error texts that quote the kit's own words.
const char* KitStatusText(KitStatus status);

// What the kit reports about an attached device: its IDs and the active interface setting.
struct KitDeviceInfo {
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    uint8_t InterfaceNumber = 0;
    uint8_t AlternateSetting = 0;
    uint8_t EndpointCount = 0;
    uint8_t InterfaceProtocol = 0;
};

// A device as the kit hands it out. The kit owns it until the kit itself is destroyed, so a
// handle stays safe to pass back even after the device has gone (calls then fail with NoDevice).
class KitDevice {
public:
    virtual ~KitDevice() = default;
};

// Called on the kit's own notification thread, never on the thread that called Init.
struct KitNotifications {
    // Returns true to accept the device, false to decline it (the kit then forgets it).
    std::function<bool(KitDevice*, const KitDeviceInfo&)> Attach;
    std::function<void(KitDevice*)> Detach;
};

// One kit connection. Destroying it stops the notifications (waiting for a running one to end)
// and releases every device.
class Kit {
public:
    virtual ~Kit() = default;

    // Starts watching for devices with these IDs; matching devices, present or arriving later,
    // are reported to notifications.Attach.
    virtual KitStatus Init(uint16_t vendorId, uint16_t productId, KitNotifications notifications) = 0;

    // Claims the interface and selects the alternate setting.
    virtual KitStatus SetInterface(KitDevice* device, int interfaceNumber, int alternateSetting) = 0;
    virtual KitStatus GetDeviceInfo(KitDevice* device, KitDeviceInfo& info) = 0;
    // Clears a halt on the endpoint and resets its data toggle.
    virtual KitStatus ResetPipe(KitDevice* device, uint8_t endpoint) = 0;
    // Bulk (or interrupt) transfer on endpoint; a read when bit 7 of the endpoint is set.
    // transferred may be null when the count of bytes moved does not matter.
    virtual KitStatus Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                               uint32_t* transferred, uint32_t timeoutMs) = 0;
    // Vendor control write on endpoint 0 (host to device).
    virtual KitStatus ControlWrite(KitDevice* device, uint8_t requestType, uint8_t request, uint16_t value,
                                   uint16_t index, const uint8_t* data, uint16_t length,
                                   uint32_t timeoutMs) = 0;

    // A notice the device has for the client (one line, at most once each), or empty. The
    // simulated device says here why its bench image shows the flat wavefront; real ones have none.
    virtual std::string TakeNotice() { return {}; }
};
