// PanxLibrary: the library's one process-wide state: error text, attach context, kit connection.
#pragma once

#include "kit/Kit.h"
#include "kit/KitEvent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class PanxSettings;

// Shared with the kit's attach and detach notifications, which run on the kit's thread.
struct AttachContext {
    int InterfaceNumber = 0;
    int AlternateSetting = 0;
    std::atomic<KitDevice*> Device{nullptr};
    std::unique_ptr<KitEvent> Event;
    std::atomic<KitStatus> Status{KitStatusCode::Success};
};

class PanxLibrary {
public:
    static constexpr size_t ErrorTextSize = 256;

    static PanxLibrary& Instance();

    // printf-style, always cut to the 256-byte text. The kit thread writes it too, hence the lock.
    void SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ReadError(char* destination);
    // True when pointer is set; else false, with a text that names the function and the argument.
    // Checked before the first transfer, so a null argument leaves the device as it was.
    bool Given(const void* pointer, const char* function, const char* argument = "Buffer");
    std::string ErrorText() const;

    AttachContext Context;
    std::unique_ptr<Kit> Connection;

    // The kit for a new connection: the test factory when one is set, else by [Kit] Backend.
    std::unique_ptr<Kit> CreateKit(const PanxSettings& settings) const;
    std::function<std::unique_ptr<Kit>()> TestKitFactory;

    // Transfer time-outs, from [Kit] in panx.ini as the device was opened.
    uint32_t TimeoutMs = 3000;
    uint32_t LongTimeoutMs = 30000;

    // One transfer on the open device; DeviceNotFound when nothing is open.
    KitStatus Transfer(uint8_t endpoint, uint8_t* buffer, uint32_t length, uint32_t timeoutMs,
                       uint32_t* transferred = nullptr);

private:
    mutable std::mutex ErrorMutex;
    char Error[ErrorTextSize] = {};
};

// Hooks for the library's own tests (not exported from libpanx.so).
namespace PanxTesting {
// Every following open uses kits made by factory (an empty function restores the settings' choice).
void SetKitFactory(std::function<std::unique_ptr<Kit>()> factory);
} // namespace PanxTesting
