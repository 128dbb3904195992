// LibusbKit: the kit over libusb-1.0 (hotplug notifications on its own event thread).
#include "kit/LibusbKit.h"

#include <libusb.h>

// Connects the kit interface to libusb: a hotplug callback queues arrivals and departures, and one
// event thread takes them off the queue, opens devices and calls the notifications. Each opened
// device whose descriptors could be read gets a handle that stays in Handles until the kit is
// destroyed, so a caller's pointer remains valid after an unplug. Transfers and control writes run
// directly on the caller's thread and check the handle's Gone flag first. Init must succeed before
// any device is reported.
class LibusbKit::Handle final : public KitDevice {
public:
    libusb_device* Device = nullptr; // referenced while the handle lives
    libusb_device_handle* Usb = nullptr;
    // The claimed interface, or -1 before the first claim, so the destructor releases only what
    // was claimed.
    int Interface = -1;
    int AlternateSetting = 0;
    // Written by the event thread and read by calling threads, hence atomic. Once set it stays
    // set; a device that returns gets a new handle.
    std::atomic<bool> Gone{false};
    // True only when the Attach notification took the device; Detach is reported for such handles
    // alone.
    std::atomic<bool> Accepted{false};

    // The interface is released while the handle is still open, and the device reference is
    // dropped last.
    ~Handle() override {
        if (Usb) {
            if (Interface >= 0)
                libusb_release_interface(Usb, Interface);
            libusb_close(Usb);
        }
        if (Device)
            libusb_unref_device(Device);
    }
};

// libusb errors are negative, so -4 becomes 0x20000004 (NoDevice). Zero and positive results, such
// as byte counts, all become Success.
KitStatus LibusbKit::FromLibusb(int error) {
    if (error >= 0)
        return KitStatusCode::Success;
    return KitStatusCode::LibusbBase + static_cast<KitStatus>(-error);
}

LibusbKit::LibusbKit() = default;

// The order matters: no new callbacks, then no event thread, and only then are the queue, the
// handles and finally the context released. Each step is conditional because Init may have failed
// partway or never run.
LibusbKit::~LibusbKit() {
    Stopping = true;
    if (CallbackRegistered)
        libusb_hotplug_deregister_callback(Context, CallbackHandle);
    if (Context)
        libusb_interrupt_event_handler(Context); // the event loop need not wait out its poll
    if (EventThread.joinable())
        EventThread.join();
    {
        std::lock_guard lock(PendingMutex);
        for (const Arrival& a : Pending)
            libusb_unref_device(a.Device);
        Pending.clear();
    }
    // Closes the devices while their context still exists; libusb_exit must come after this.
    Handles.clear();
    if (Context)
        libusb_exit(Context);
}

KitStatus LibusbKit::Init(uint16_t vendorId, uint16_t productId, KitNotifications notifications) {
    // A kit takes one Init. The context also stays after a failed registration, so a further call
    // then gives Busy too.
    if (Context)
        return KitStatusCode::Busy;
    if (const int rc = libusb_init(&Context); rc < 0) {
        Context = nullptr;
        return FromLibusb(rc);
    }
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return KitStatusCode::NotSupported;
    // Must be in place before the event thread starts, as that thread reads it without a lock.
    Notifications = std::move(notifications);
    // With ENUMERATE the callback runs for present devices during registration, on this thread;
    // it only queues them, and the event thread reports them.
    const int rc = libusb_hotplug_register_callback(
        Context,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, vendorId, productId, LIBUSB_HOTPLUG_MATCH_ANY,
        [](libusb_context* ctx, libusb_device* dev, libusb_hotplug_event event, void* self) {
            return HotplugCallback(ctx, dev, event, self);
        },
        this, &CallbackHandle);
    if (rc < 0)
        return FromLibusb(rc);
    CallbackRegistered = true;
    EventThread = std::thread([this] { EventLoop(); });
    return KitStatusCode::Success;
}

// Runs inside libusb, where opening a device is not allowed, so it only queues the event. The
// added reference keeps the device alive until Dispatch has handled it.
int LibusbKit::HotplugCallback(libusb_context*, libusb_device* device, int event, void* self) {
    auto* kit = static_cast<LibusbKit*>(self);
    std::lock_guard lock(kit->PendingMutex);
    kit->Pending.push_back({libusb_ref_device(device), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED});
    // Zero keeps the callback registered; 1 would make libusb remove it.
    return 0;
}

void LibusbKit::EventLoop() {
    while (!Stopping) {
        // Comes before the wait so that devices queued during registration are reported at once.
        Dispatch();
        // A wait of at most 100 ms, after which Stopping and the queue are looked at again.
        timeval tv{0, 100000};
        libusb_handle_events_timeout_completed(Context, &tv, nullptr);
    }
}

// Empties the queue in order of arrival. The lock covers only the removal, so notifications run
// without it and the callback can go on queueing.
void LibusbKit::Dispatch() {
    for (;;) {
        Arrival next;
        {
            std::lock_guard lock(PendingMutex);
            if (Pending.empty())
                return;
            next = Pending.front();
            Pending.pop_front();
        }
        if (next.Arrived)
            Attach(next.Device);
        else
            Detach(next.Device);
        // Gives back the reference taken in the callback; a handle made by Attach holds its own.
        libusb_unref_device(next.Device);
    }
}

// Opens the device and offers it to the client. When opening or reading the descriptors fails, the
// local handle cleans up after itself and nobody is notified.
void LibusbKit::Attach(libusb_device* device) {
    auto handle = std::make_unique<Handle>();
    handle->Device = libusb_ref_device(device);
    if (libusb_open(device, &handle->Usb) < 0) {
        handle->Usb = nullptr;
        return;
    }
    // Lets libusb detach a kernel driver when the interface is claimed and attach it again on
    // release.
    libusb_set_auto_detach_kernel_driver(handle->Usb, 1);
    KitDeviceInfo info;
    if (GetDeviceInfo(handle.get(), info) != KitStatusCode::Success)
        return;
    Handle* raw = handle.get();
    {
        std::lock_guard lock(HandlesMutex);
        // Stored before the notification, so the kit already owns the pointer that the client
        // receives.
        Handles.push_back(std::move(handle));
    }
    const bool accepted = Notifications.Attach && Notifications.Attach(raw, info);
    raw->Accepted = accepted;
    // A declined handle remains in the list but is dead: calls on it give NoDevice, and Detach
    // passes over it.
    if (!accepted)
        raw->Gone = true;
}

void LibusbKit::Detach(libusb_device* device) {
    Handle* gone = nullptr;
    {
        std::lock_guard lock(HandlesMutex);
        for (const auto& h : Handles) {
            // Comparing pointers is enough because the handle's reference keeps this address from
            // being reused for another device.
            if (h->Device == device && !h->Gone) {
                h->Gone = true;
                if (h->Accepted)
                    gone = h.get();
            }
        }
    }
    // Called without the lock and after Gone is set, so calls the client makes from here with this
    // handle return NoDevice.
    if (gone && Notifications.Detach)
        Notifications.Detach(gone);
}

namespace {

KitStatus Usable(KitDevice* device) {
    if (!device)
        return KitStatusCode::DeviceNotFound;
    return KitStatusCode::Success;
}

} // namespace

KitStatus LibusbKit::SetInterface(KitDevice* device, int interfaceNumber, int alternateSetting) {
    if (const KitStatus status = Usable(device))
        return status;
    auto* h = static_cast<Handle*>(device);
    if (h->Gone)
        return KitStatusCode::NoDevice;
    if (const KitStatus status = KitArguments::Interface(interfaceNumber, alternateSetting))
        return status;
    // Claims only when the number changes; a repeated call with the same number just selects the
    // alternate setting.
    if (h->Interface != interfaceNumber) {
        if (const int rc = libusb_claim_interface(h->Usb, interfaceNumber); rc < 0)
            return FromLibusb(rc);
        h->Interface = interfaceNumber;
    }
    if (const int rc = libusb_set_interface_alt_setting(h->Usb, interfaceNumber, alternateSetting); rc < 0)
        return FromLibusb(rc);
    h->AlternateSetting = alternateSetting;
    return KitStatusCode::Success;
}

// Looks up the descriptor of the current interface and alternate setting. info is filled only on a
// match and is otherwise left as it was.
KitStatus LibusbKit::GetDeviceInfo(KitDevice* device, KitDeviceInfo& info) {
    if (const KitStatus status = Usable(device))
        return status;
    auto* h = static_cast<Handle*>(device);
    if (h->Gone)
        return KitStatusCode::NoDevice;
    libusb_device_descriptor dd;
    if (const int rc = libusb_get_device_descriptor(h->Device, &dd); rc < 0)
        return FromLibusb(rc);
    libusb_config_descriptor* config = nullptr;
    if (const int rc = libusb_get_active_config_descriptor(h->Device, &config); rc < 0)
        return FromLibusb(rc);
    // Before any claim interface 0 is described, which is what Attach reports to the client.
    const int wanted = h->Interface < 0 ? 0 : h->Interface;
    KitStatus status = KitStatusCode::NotFound;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& itf = config->interface[i];
        for (int a = 0; a < itf.num_altsetting; ++a) {
            const libusb_interface_descriptor& d = itf.altsetting[a];
            if (d.bInterfaceNumber == wanted && d.bAlternateSetting == h->AlternateSetting) {
                info.VendorId = dd.idVendor;
                info.ProductId = dd.idProduct;
                info.InterfaceNumber = d.bInterfaceNumber;
                info.AlternateSetting = d.bAlternateSetting;
                info.EndpointCount = d.bNumEndpoints;
                info.InterfaceProtocol = d.bInterfaceProtocol;
                status = KitStatusCode::Success;
            }
        }
    }
    libusb_free_config_descriptor(config);
    return status;
}

KitStatus LibusbKit::ResetPipe(KitDevice* device, uint8_t endpoint) {
    if (const KitStatus status = Usable(device))
        return status;
    auto* h = static_cast<Handle*>(device);
    if (h->Gone)
        return KitStatusCode::NoDevice;
    return FromLibusb(libusb_clear_halt(h->Usb, endpoint));
}

KitStatus LibusbKit::Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                              uint32_t* transferred, uint32_t timeoutMs) {
    // Cleared first, so every early return reports zero bytes.
    if (transferred)
        *transferred = 0;
    if (const KitStatus status = Usable(device))
        return status;
    auto* h = static_cast<Handle*>(device);
    if (h->Gone)
        return KitStatusCode::NoDevice;
    if (const KitStatus status = KitArguments::Buffer(buffer, length))
        return status;
    int done = 0;
    const int rc = libusb_bulk_transfer(h->Usb, endpoint, buffer, static_cast<int>(length), &done, timeoutMs);
    // Set on failure as well: a transfer that timed out may have moved some bytes.
    if (transferred)
        *transferred = static_cast<uint32_t>(done);
    return FromLibusb(rc);
}

KitStatus LibusbKit::ControlWrite(KitDevice* device, uint8_t requestType, uint8_t request, uint16_t value,
                                  uint16_t index, const uint8_t* data, uint16_t length, uint32_t timeoutMs) {
    if (const KitStatus status = Usable(device))
        return status;
    auto* h = static_cast<Handle*>(device);
    if (h->Gone)
        return KitStatusCode::NoDevice;
    if (const KitStatus status = KitArguments::ControlWrite(requestType, data, length))
        return status;
    const int rc = libusb_control_transfer(h->Usb, requestType, request, value, index,
                                           const_cast<uint8_t*>(data), length, timeoutMs);
    // A control write that moved fewer bytes than asked counts as an error, not as a partial
    // success.
    if (rc >= 0 && rc != length)
        return KitStatusCode::Io;
    return FromLibusb(rc);
}

const char* KitStatusText(KitStatus status) {
    if (status == KitStatusCode::Success)
        return "Success";
    if (status == KitStatusCode::DeviceNotFound)
        return "Device not found";
    if (status == KitStatusCode::WaitTimeout)
        return "Wait timed out";
    // 0x20000007 turns back into -7, libusb's time-out error. DeviceNotFound, at 0x20000100, lies
    // just outside this range.
    if (status > KitStatusCode::LibusbBase && status < KitStatusCode::LibusbBase + 0x100)
        return libusb_strerror(-static_cast<int>(status - KitStatusCode::LibusbBase));
    return "Unknown status";
}
