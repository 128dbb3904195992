// RecordingKit: a kit that passes every call to another kit, notes each transfer, and can throw.
#include "RecordingKit.h"

#include <stdexcept>

// Keeps a mutex-guarded list of transfers that outlives single kits, and forwards each transfer to
// the inner kit before noting it.
void TransferRecord::Add(const Transfer& transfer) {
    std::lock_guard lock(Mutex);
    List.push_back(transfer);
}

// Returns a copy made under the lock, so the caller can walk it while more transfers are added.
std::vector<TransferRecord::Transfer> TransferRecord::Transfers() const {
    std::lock_guard lock(Mutex);
    return List;
}

void TransferRecord::Clear() {
    std::lock_guard lock(Mutex);
    List.clear();
}

void TransferRecord::ThrowIfSet() const {
    if (ThrowingNow)
        throw std::runtime_error("kit failure");
}

KitStatus RecordingKit::Transfer(KitDevice* device, uint8_t endpoint, uint8_t* buffer, uint32_t length,
                                 uint32_t* transferred, uint32_t timeoutMs) {
    // Comes first, so a throwing call neither reaches the inner kit nor gets recorded.
    Record->ThrowIfSet();
    const KitStatus status = Inner->Transfer(device, endpoint, buffer, length, transferred, timeoutMs);
    Record->Add({endpoint, length, timeoutMs, status});
    return status;
}
