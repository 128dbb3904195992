// SimulatedSystemOptions: the control system on the simulated drivers with the demo devices.
#pragma once

#include "app/MirrorSystem.h"
#include "platform/HardwareSettings.h"

inline HardwareSettings SimulatedSettings() {
    HardwareSettings settings;
    settings.PortBackend = HardwareSettings::PortKind::Simulated;
    settings.UsbBackend = HardwareSettings::UsbKind::Simulated;
    return settings;
}

// The demo device folder; the write-rate wait of a driver choice looks every 2 ms.
inline MirrorSystemOptions DemoOptions() {
    MirrorSystemOptions options;
    options.DeviceFolder = ZOLT_SOURCE_DIR "/demo/devices";
    options.Drivers.PollMs = 2;
    return options;
}
