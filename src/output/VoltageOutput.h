// VoltageOutput: what the voltage sources ask of the output engine (voltages and group moves).
#pragma once

#include <span>

// The group table and the display handlers send through this, so they can be tested without
// starting an engine. The engine keeps its own copy of the group membership in step with it.
class VoltageOutput {
public:
    virtual ~VoltageOutput() = default;
    // Volts per actuator index, converted to driver codes within the voltage limit.
    virtual void WriteVoltages(std::span<const int> volts) = 0;
    // Moves actuator index a into group g.
    virtual void SetActuatorGroup(int g, int a) = 0;
    // Every actuator back in group 0.
    virtual void ResetGroups() = 0;
};
