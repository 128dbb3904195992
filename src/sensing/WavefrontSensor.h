// WavefrontSensor: turns camera frames into the signal the loop works on.
#pragma once

#include "camera/CameraFrame.h"
#include "platform/Result.h"
#include "sensing/SensorReading.h"

#include <string>

class WavefrontSensor {
public:
    virtual ~WavefrontSensor() = default;
    // A frame of the wrong size, or one the sensor cannot use, fails with why.
    virtual Result<SensorReading> Read(const CameraFrame& frame) = 0;
    // The length of every reading's Signal.
    virtual int SignalCount() const = 0;
    // The sensor's geometry in one line (kind, frame size, lenslets, registration), so that a
    // calibration made with another geometry can be told apart and refused.
    virtual std::string Geometry() const = 0;
};
