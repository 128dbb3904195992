// SimulatedKit: a kit whose bus holds one SimulatedOrvanta, with a notification thread of its own.
#include "kit/SimulatedKit.h"

#include <atomic>

// Puts a simulated device behind the kit interface. The device announces arrivals and departures
// through the host callbacks, which only queue events; the notification thread takes them in
// order, creates handles and calls the client. Transfers and control writes go straight from the
// caller's thread to the device once the handle and arguments have been checked. The device may
// outlive the kit, so the kit disconnects from it before stopping its thread.
class SimulatedKit::Handle final : public KitDevice {
public:
    std::atomic<bool> Gone{false};
};

SimulatedKit::SimulatedKit(std::shared_ptr<SimulatedOrvanta> device) : Device(std::move(device)) {}

// Disconnecting first means the device can post nothing more. Quit then joins the end of the
// queue, so events already waiting are still handled before the thread ends.
SimulatedKit::~SimulatedKit() {
    Device->Disconnect(this);
    if (Thread.joinable()) {
        Post(Event::Quit);
        Thread.join();
    }
}

// Created on first use and shared by all callers, so a firmware download survives the kit that
// made it.
std::shared_ptr<SimulatedOrvanta> SimulatedKit::SharedDevice() {
    static const std::shared_ptr<SimulatedOrvanta> device = std::make_shared<SimulatedOrvanta>();
    return device;
}

KitStatus SimulatedKit::Init(uint16_t vendorId, uint16_t productId, KitNotifications notifications) {
    // The running thread marks a kit that is already initialised.
    if (Thread.joinable())
        return KitStatusCode::Busy;
    Notifications = std::move(notifications);
    Thread = std::thread([this] { Run(); });
    // A fresh scan of the bus: a device that was re-enumerating shows up with its new identity.
    Device->Settle();
    // Connecting after Settle keeps this kit from receiving the re-enumeration as Left and Arrived
    // on top of the Arrived posted below, which would attach the device twice.
    Device->Connect(this);
    // With other IDs, or with no device present, Init still succeeds; nothing is announced yet.
    if (vendorId == SimulatedOrvanta::VendorId && productId == SimulatedOrvanta::ProductId &&
        Device->Present())
        Post(Event::Arrived);
    return KitStatusCode::Success;
}

// The device calls this while holding its own lock, so it must only queue and never call back into
// the device.
void SimulatedKit::DeviceArrived() {
    Post(Event::Arrived);
}
void SimulatedKit::DeviceLeft() {
    Post(Event::Left);
}

void SimulatedKit::Post(Event event) {
    std::lock_guard lock(QueueMutex);
    Queue.push_back(event);
    QueueChanged.notify_one();
}

// Handles one event at a time with the queue unlocked, so a client callback can take its time
// without blocking Post.
void SimulatedKit::Run() {
    for (;;) {
        Event event;
        {
            std::unique_lock lock(QueueMutex);
            QueueChanged.wait(lock, [this] { return !Queue.empty(); });
            event = Queue.front();
            Queue.pop_front();
        }
        if (event == Event::Quit)
            return;
        if (event == Event::Arrived) {
            // The device may have left again since the event was queued.
            if (!Device->Present())
                continue;
            // Handles are kept until the kit is destroyed, so pointers held by the client stay
            // valid.
            Handles.push_back(std::make_unique<Handle>());
            Handle* handle = Handles.back().get();
            const KitDeviceInfo info = Device->Info();
            const bool accepted = Notifications.Attach && Notifications.Attach(handle, info);
            // Only an accepted handle becomes Current; without one, a later Left event is ignored.
            if (accepted)
                Current = handle;
            else
                handle->Gone = true;
        } else if (event == Event::Left && Current) {
            Handle* handle = Current;
            Current = nullptr;
            // Set before the callback, so calls made with this handle from then on give NoDevice.
            handle->Gone = true;
            if (Notifications.Detach)
                Notifications.Detach(handle);
        }
    }
}

// A non-null device must be a handle of this kit, because the cast does not verify it.
KitStatus SimulatedKit::Check(KitDevice* device) const {
    if (!device)
        return KitStatusCode::DeviceNotFound;
    if (static_cast<Handle*>(device)->Gone)
        return KitStatusCode::NoDevice;
    return KitStatusCode::Success;
}

KitStatus SimulatedKit::SetInterface(KitDevice* device, int interfaceNumber, int alternateSetting) {
    if (const KitStatus status = Check(device))
        return status;
    if (const KitStatus status = KitArguments::Interface(interfaceNumber, alternateSetting))
        return status;
    return Device->SetInterface(interfaceNumber, alternateSetting);
}

KitStatus SimulatedKit::GetDeviceInfo(KitDevice* device, KitDeviceInfo& info) {
    if (const KitStatus status = Check(device))
        return status;
    info = Device->Info();
    return KitStatusCode::Success;
}

KitStatus SimulatedKit::ResetPipe(KitDevice* device, uint8_t endpoint) {
    if (const KitStatus status = Check(device))
        return status;
    const KitStatus status = Device->ClearHalt(endpoint);
    // libusb reports a halt clear the device refuses like any failure it cannot name.
    return status == KitStatusCode::Stall ? KitStatusCode::Other : status;
}

KitStatus SimulatedKit::Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                                 uint32_t* transferred, uint32_t /*timeoutMs*/) {
    uint32_t done = 0;
    KitStatus status = Check(device);
    if (status == KitStatusCode::Success)
        status = KitArguments::Buffer(buffer, length);
    if (status == KitStatusCode::Success) {
        // Bit 7 marks a read, which may return fewer bytes than asked. A successful write counts
        // as complete.
        if (endpoint & 0x80) {
            status = Device->BulkIn(endpoint, buffer, length, &done);
        } else {
            status = Device->BulkOut(endpoint, buffer, length);
            if (status == KitStatusCode::Success)
                done = length;
        }
    }
    // Written for every outcome; a refused call reports zero bytes.
    if (transferred)
        *transferred = done;
    return status;
}

KitStatus SimulatedKit::ControlWrite(KitDevice* device, uint8_t requestType, uint8_t request, uint16_t value,
                                     uint16_t index, const uint8_t* data, uint16_t length,
                                     uint32_t /*timeoutMs*/) {
    if (const KitStatus status = Check(device))
        return status;
    if (const KitStatus status = KitArguments::ControlWrite(requestType, data, length))
        return status;
    return Device->Control(requestType, request, value, index, data, length);
}

std::string SimulatedKit::TakeNotice() {
    return Device->TakeNotice();
}
