// PanxLibrary: the library's one process-wide state: error text, attach context, kit connection.
#include "PanxLibrary.h"

#include "PanxSettings.h"
#include "kit/LibusbKit.h"
#include "kit/SimulatedKit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// A kit that cannot start, for a backend name nobody knows.
class UnknownKit final : public Kit {
public:
    // AttachDevice sees this failure from Init, reports it and closes, so a misspelt backend fails
    // the open at once instead of waiting for a device.
    KitStatus Init(uint16_t, uint16_t, KitNotifications) override { return KitStatusCode::NotSupported; }
    KitStatus SetInterface(KitDevice*, int, int) override { return KitStatusCode::DeviceNotFound; }
    KitStatus GetDeviceInfo(KitDevice*, KitDeviceInfo&) override { return KitStatusCode::DeviceNotFound; }
    KitStatus ResetPipe(KitDevice*, uint8_t) override { return KitStatusCode::DeviceNotFound; }
    KitStatus Transfer(KitDevice*, uint8_t, uint8_t*, uint32_t, uint32_t* transferred, uint32_t) override {
        *transferred = 0;
        return KitStatusCode::DeviceNotFound;
    }
    KitStatus ControlWrite(KitDevice*, uint8_t, uint8_t, uint16_t, uint16_t, const uint8_t*, uint16_t,
                           uint32_t) override {
        return KitStatusCode::DeviceNotFound;
    }
};

} // namespace

// Built on first use; C++ makes that initialization happen once even if two threads arrive
// together.
PanxLibrary& PanxLibrary::Instance() {
    static PanxLibrary library;
    return library;
}

// Formatting is done in a local buffer so that the lock covers only the copy. A long text keeps
// its first 255 characters and a terminating NUL.
void PanxLibrary::SetError(const char* format, ...) {
    char text[ErrorTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(ErrorMutex);
    std::memcpy(Error, text, sizeof Error);
}

// Copies up to and including the NUL, at most 256 bytes, then empties the text under the same lock
// so that no message set in between is lost. destination must not be null.
void PanxLibrary::ReadError(char* destination) {
    std::lock_guard lock(ErrorMutex);
    std::memcpy(destination, Error, std::strlen(Error) + 1);
    Error[0] = '\0';
}

bool PanxLibrary::Given(const void* pointer, const char* function, const char* argument) {
    if (pointer)
        return true;
    SetError("ERROR: ORVANTA %s Called With A NULL %s", function, argument);
    return false;
}

std::string PanxLibrary::ErrorText() const {
    std::lock_guard lock(ErrorMutex);
    return Error;
}

std::unique_ptr<Kit> PanxLibrary::CreateKit(const PanxSettings& settings) const {
    if (TestKitFactory)
        return TestKitFactory();
    const std::string backend = settings.Backend();
    if (strcasecmp(backend.c_str(), "simulated") == 0) {
        const std::shared_ptr<SimulatedOrvanta> device = SimulatedKit::SharedDevice();
        const SimulatedOrvantaFaults faults = SimulatedOrvantaFaults::FromIni(settings.Ini());
        device->SetFaults(faults);
        // Nobody reads the shared device's records; kept, they would grow with every open.
        device->ClearLogs();
        // Long runs unplug the device again and again; each open may plug it back in.
        if (faults.Replug)
            device->Plug();
        return std::make_unique<SimulatedKit>(device);
    }
    if (strcasecmp(backend.c_str(), "libusb") == 0)
        return std::make_unique<LibusbKit>();
    return std::make_unique<UnknownKit>();
}

// done starts at zero, so a caller that asks for the count gets a defined value even when nothing
// is open.
KitStatus PanxLibrary::Transfer(uint8_t endpoint, uint8_t* buffer, uint32_t length, uint32_t timeoutMs,
                                uint32_t* transferred) {
    uint32_t done = 0;
    KitStatus status = KitStatusCode::DeviceNotFound;
    if (Connection)
        status = Connection->Transfer(Context.Device.load(), endpoint, buffer, length, &done, timeoutMs);
    if (transferred)
        *transferred = done;
    return status;
}

// Takes effect at the next CreateKit; a connection already open keeps its kit.
void PanxTesting::SetKitFactory(std::function<std::unique_ptr<Kit>()> factory) {
    PanxLibrary::Instance().TestKitFactory = std::move(factory);
}
