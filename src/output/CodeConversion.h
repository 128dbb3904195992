// CodeConversion: volts to driver codes, and the limits every code is held to.
#pragma once

// The output values of a driver description: what the conversion and the channel writes need.
struct DriverOutput {
    int Type = 0; // DriverNone, ParallelDI, ParallelAX, UsbDI or UsbAX (devices/ZOLTdriverInfo.h)
    int ChannelCount = 0;
    int MaxVoltage = 0;
    int MaxDigitalValue = 0;
    float CodesPerVolt = 0.0f;
};

// The limits a code is held to for the current driver.
struct CodeLimits {
    float CodesPerVolt = 0.0f;
    int VoltageLimit = 0; // volts
    int MaxCode = 0;      // smallest of MaxDigitalValue, the transport's width, and the limit's code
};

// The one funnel every code passes before it reaches a transport (pure; any thread).
class CodeConversion {
public:
    // volts -> code: the smaller of volts and limit, below 0 becomes 0, times CodesPerVolt as a
    // 32-bit float product, truncated toward zero, then LimitCode.
    static int CodeForVolts(int volts, const CodeLimits& limits);
    // A computed code (waveform) held to 0..limits.MaxCode.
    static int LimitCode(int code, const CodeLimits& limits);
    // The limits for a driver at a voltage limit.
    static CodeLimits LimitsFor(const DriverOutput& output, int voltageLimit);
    // Code width of a driver type's transport (0 for none).
    static int TransportMaxCode(int driverType);
    // Highest channel a driver type's transport can address (-1 for none).
    static int TransportMaxChannel(int driverType);
    // USB drivers of either address mode go over USB; the others over the parallel port.
    static bool IsUsb(int driverType);
};
