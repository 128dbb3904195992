// RecordingKit: a kit that passes every call to another kit, notes each transfer, and can throw.
#pragma once

#include "kit/Kit.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// What the library asked of the kit, kept across the connections of one test.
class TransferRecord {
public:
    struct Transfer {
        uint8_t Endpoint;
        uint32_t Length;
        uint32_t TimeoutMs;
        KitStatus Status;
    };

    void Add(const Transfer& transfer);
    std::vector<Transfer> Transfers() const;
    void Clear();

    // While set, every call of the kit made on the library's side throws, as a failed allocation
    // would.
    void SetThrowing(bool on) { ThrowingNow = on; }
    void ThrowIfSet() const;

private:
    mutable std::mutex Mutex;
    std::vector<Transfer> List;
    std::atomic<bool> ThrowingNow{false};
};

class RecordingKit final : public Kit {
public:
    RecordingKit(std::unique_ptr<Kit> inner, std::shared_ptr<TransferRecord> record)
        : Inner(std::move(inner)), Record(std::move(record)) {}

    KitStatus Init(uint16_t vendorId, uint16_t productId, KitNotifications notifications) override {
        Record->ThrowIfSet();
        return Inner->Init(vendorId, productId, std::move(notifications));
    }
    // Called on the kit's own thread, where nothing could catch: never throws.
    KitStatus SetInterface(KitDevice* device, int interfaceNumber, int alternateSetting) override {
        return Inner->SetInterface(device, interfaceNumber, alternateSetting);
    }
    KitStatus GetDeviceInfo(KitDevice* device, KitDeviceInfo& info) override {
        Record->ThrowIfSet();
        return Inner->GetDeviceInfo(device, info);
    }
    KitStatus ResetPipe(KitDevice* device, uint8_t endpoint) override {
        Record->ThrowIfSet();
        return Inner->ResetPipe(device, endpoint);
    }
    KitStatus Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                       uint32_t* transferred, uint32_t timeoutMs) override;
    KitStatus ControlWrite(KitDevice* device, uint8_t requestType, uint8_t request, uint16_t value,
                           uint16_t index, const uint8_t* data, uint16_t length,
                           uint32_t timeoutMs) override {
        Record->ThrowIfSet();
        return Inner->ControlWrite(device, requestType, request, value, index, data, length, timeoutMs);
    }

private:
    std::unique_ptr<Kit> Inner;
    std::shared_ptr<TransferRecord> Record;
};
