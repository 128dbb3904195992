// KitBuses: the buses a kit implementation runs on in tests, each holding one SimulatedOrvanta.
#include "KitBuses.h"

#include "kit/LibusbKit.h"
#include "kit/SimulatedKit.h"

std::unique_ptr<Kit> SimulatedKitBus::MakeKit() {
    return std::make_unique<SimulatedKit>(Device);
}

bool LibusbKitBus::Usable(std::string& why) {
    if (EmulatedBus::Preloaded())
        return true;
    why = "needs umockdev-wrapper (or libumockdev-preload in LD_PRELOAD)";
    return false;
}

void LibusbKitBus::Plug() {
    Device->Plug();
    Bus.AddDevice();
}

void LibusbKitBus::Unplug() {
    Bus.RemoveDevice();
    Device->Unplug();
}

std::unique_ptr<Kit> LibusbKitBus::MakeKit() {
    Bus.RenumerateIfPending();
    return std::make_unique<LibusbKit>();
}
