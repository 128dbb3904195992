// KitBuses: the buses a kit implementation runs on in tests, each holding one SimulatedOrvanta.
#pragma once

#include "EmulatedBus.h"
#include "kit/Kit.h"
#include "kit/SimulatedOrvanta.h"

#include <memory>
#include <string>

// The simulated kit: the device model sits directly behind the kit.
class SimulatedKitBus {
public:
    static constexpr const char* Name = "SimulatedKit";
    explicit SimulatedKitBus(std::shared_ptr<SimulatedOrvanta> device) : Device(std::move(device)) {}

    static bool Usable(std::string&) { return true; }
    void Plug() { Device->Plug(); }
    void Unplug() { Device->Unplug(); }
    // A new connection; like a fresh bus scan it finds a re-enumerated device with its new identity.
    std::unique_ptr<Kit> MakeKit();

    std::shared_ptr<SimulatedOrvanta> Device;
};

// The libusb kit on umockdev's emulated usbfs device, answered by the same device model.
class LibusbKitBus {
public:
    static constexpr const char* Name = "LibusbKit";
    explicit LibusbKitBus(std::shared_ptr<SimulatedOrvanta> device)
        : Device(device), Bus(std::move(device)) {}

    static bool Usable(std::string& why);
    void Plug();
    void Unplug();
    std::unique_ptr<Kit> MakeKit();

    std::shared_ptr<SimulatedOrvanta> Device;
    EmulatedBus Bus;
};
