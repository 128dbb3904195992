// DisplayValues: what the voltage sources may change in the shown mirror (values, not drawing).
#pragma once

#include <span>

// Display elements 0..ShapeCount-1 are actuator slots; the extra channels follow them.
class DisplayValues {
public:
    virtual ~DisplayValues() = default;
    virtual int ShapeCount() const = 0;
    virtual int ExtraCount() const = 0;
    virtual void SetActuatorVoltages(std::span<const int> v) = 0;
    virtual void SetExtraVoltages(std::span<const int> v) = 0;
    // Centre of slot i in metres; x and y are left alone for a slot out of range.
    virtual void GetShapeXY(int i, float& x, float& y) const = 0;
    // Something the views show changed without a voltage (group membership, colours).
    virtual void MarkChanged() = 0;
};
