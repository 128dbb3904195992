// DeviceParameters: formatting of the mirror and driver parameter memos.
#include "devices/DeviceParameters.h"

#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"

#include <cstdio>

// Formats fields of a mirror or driver description as label and value lines, one string per line,
// without changing the description.
std::vector<std::string> MirrorParameterLines(const MirrorInfo& mirror) {
    // Without a model the memo shows 0 actuators and a size of 0.0 mm.
    const int actuators = mirror.Model ? mirror.Model->Actuators : 0;
    const double diameter = mirror.Model ? mirror.Model->Diameter : 0.0;
    char size[64];
    // Metres become millimetres with one decimal in a field of six: 0.0254 gives "  25.4 mm".
    std::snprintf(size, sizeof size, "%6.1lf mm", diameter * 1000.0);
    return {
        "Name     : " + mirror.DeviceName,
        "Num Act  : " + std::to_string(actuators),
        std::string("Act Size : ") + size,
        "Nom Limit: " + std::to_string(mirror.LimitVoltage) + " V",
    };
}

std::vector<std::string> DriverParameterLines(const ZOLTdriverInfo& driver) {
    return {
        "Name : " + driver.DeviceName,
        "Intfc: " + driver.TypeName(),
        "Num Chans: " + std::to_string(driver.ChannelCount),
        "Max Volts: " + std::to_string(driver.MaxVoltage) + " V",
        "Max Code: " + std::to_string(driver.MaxDigitalValue),
    };
}
