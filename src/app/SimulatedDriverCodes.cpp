// SimulatedDriverCodes: reading back the channel codes of the parallel and USB simulators.
#include "app/SimulatedDriverCodes.h"

#include "devices/ZOLTdriverInfo.h"
#include "platform/simulated/SimulatedParallelDriver.h"
#include "platform/simulated/SimulatedUsbDriver.h"

#include <algorithm>

std::optional<std::vector<int>> SimulatedDriverCodes(const ZOLTdriverInfo& driver,
                                                     SimulatedParallelDriver* port, SimulatedUsbDriver* usb) {
    const int channels = std::clamp(driver.ChannelCount, 0, MaxDriverChannels);
    std::vector<int> codes;
    switch (driver.DriverType) {
    case ParallelDI:
    case ParallelAX:
        if (port == nullptr)
            return std::nullopt;
        for (int c = 0; c < channels; ++c)
            codes.push_back(driver.DriverType == ParallelDI ? port->DICode(c) : port->AXCode(c));
        return codes;
    case UsbDI:
    case UsbAX: {
        const int device = usb != nullptr ? usb->OpenDevice() : -1;
        if (device < 0)
            return std::nullopt;
        for (int c = 0; c < channels; ++c)
            codes.push_back(usb->Code(device, c));
        return codes;
    }
    default:
        return std::nullopt;
    }
}
