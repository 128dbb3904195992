// CodeConversion: volts to codes, the voltage limit's code and the transports' widths.
#include "output/CodeConversion.h"

#include <algorithm>

#include "devices/ZOLTdriverInfo.h"
#include "output/ParallelTransport.h"
#include "output/UsbTransport.h"

// The description loader refuses what the transports cannot carry; both must agree.
static_assert(InterfaceMaxCode(ParallelDI) == ParallelTransport::DIMaxCode);
static_assert(InterfaceMaxCode(ParallelAX) == ParallelTransport::AXMaxCode);
static_assert(InterfaceMaxCode(UsbDI) == UsbTransport::MaxCode &&
              InterfaceMaxCode(UsbAX) == UsbTransport::MaxCode);

bool CodeConversion::IsUsb(int driverType) {
    return driverType == UsbDI || driverType == UsbAX;
}

int CodeConversion::TransportMaxCode(int driverType) {
    switch (driverType) {
    case ParallelDI:
        return ParallelTransport::DIMaxCode;
    case ParallelAX:
        return ParallelTransport::AXMaxCode;
    case UsbDI:
    case UsbAX:
        return UsbTransport::MaxCode;
    default:
        return 0;
    }
}

int CodeConversion::TransportMaxChannel(int driverType) {
    switch (driverType) {
    case ParallelDI:
        return ParallelTransport::DIMaxChannel;
    case ParallelAX:
        return ParallelTransport::AXMaxChannel;
    case UsbDI:
    case UsbAX:
        return UsbTransport::MaxChannel;
    default:
        return -1;
    }
}

int CodeConversion::LimitCode(int code, const CodeLimits& limits) {
    if (code < 0 || limits.MaxCode <= 0)
        return 0;
    return std::min(code, limits.MaxCode);
}

int CodeConversion::CodeForVolts(int volts, const CodeLimits& limits) {
    const int v = std::min(volts, limits.VoltageLimit);
    if (v <= 0)
        return 0;
    // The product of the whole volts and the 32-bit CodesPerVolt is exact in double precision,
    // so truncation sees the true product (150 * 13.65f lands just below 2047.5).
    const double product = static_cast<double>(v) * static_cast<double>(limits.CodesPerVolt);
    if (!(product > 0.0))
        return 0;
    if (product >= static_cast<double>(limits.MaxCode))
        return LimitCode(limits.MaxCode, limits);
    return LimitCode(static_cast<int>(product), limits);
}

CodeLimits CodeConversion::LimitsFor(const DriverOutput& output, int voltageLimit) {
    CodeLimits limits;
    limits.CodesPerVolt = output.CodesPerVolt;
    limits.VoltageLimit = voltageLimit;
    int maxCode = std::min(output.MaxDigitalValue, TransportMaxCode(output.Type));
    // The code of the voltage limit caps computed codes (waveforms) as well as converted ones.
    // At the driver's full scale the cap is the full-scale code itself (the truncated product of
    // MaxVoltage and the 32-bit CodesPerVolt can fall one code short of it).
    if (limits.VoltageLimit < output.MaxVoltage) {
        const double limitProduct =
            static_cast<double>(std::max(limits.VoltageLimit, 0)) * static_cast<double>(limits.CodesPerVolt);
        if (!(limitProduct > 0.0))
            maxCode = 0;
        else if (limitProduct < static_cast<double>(maxCode))
            maxCode = static_cast<int>(limitProduct);
    }
    limits.MaxCode = std::max(maxCode, 0);
    return limits;
}
