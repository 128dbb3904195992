// SimulatedKit: a kit whose bus holds one SimulatedOrvanta, with a notification thread of its own.
#pragma once

#include "kit/Kit.h"
#include "kit/SimulatedOrvanta.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SimulatedKit final : public Kit, private SimulatedOrvantaHost {
public:
    explicit SimulatedKit(std::shared_ptr<SimulatedOrvanta> device);
    ~SimulatedKit() override;

    KitStatus Init(uint16_t vendorId, uint16_t productId, KitNotifications notifications) override;
    KitStatus SetInterface(KitDevice* device, int interfaceNumber, int alternateSetting) override;
    KitStatus GetDeviceInfo(KitDevice* device, KitDeviceInfo& info) override;
    KitStatus ResetPipe(KitDevice* device, uint8_t endpoint) override;
    KitStatus Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, uint32_t timeoutMs) override;
    KitStatus ControlWrite(KitDevice* device, uint8_t requestType, uint8_t request, uint16_t value,
                           uint16_t index, const uint8_t* data, uint16_t length, uint32_t timeoutMs) override;
    std::string TakeNotice() override;

    // The process-wide simulated device of the "simulated" backend; it keeps its firmware state
    // from one connection to the next, as a real device on the bus does.
    static std::shared_ptr<SimulatedOrvanta> SharedDevice();

private:
    class Handle;
    enum class Event { Arrived, Left, Quit };

    void DeviceArrived() override;
    void DeviceLeft() override;
    void Post(Event event);
    void Run();
    KitStatus Check(KitDevice* device) const;

    std::shared_ptr<SimulatedOrvanta> Device;
    KitNotifications Notifications;
    std::mutex QueueMutex;
    std::condition_variable QueueChanged;
    std::deque<Event> Queue;
    std::vector<std::unique_ptr<Handle>> Handles; // touched on the notification thread only
    Handle* Current = nullptr;                    // likewise
    std::thread Thread;
};
