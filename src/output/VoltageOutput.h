// VoltageOutput: what the voltage sources ask of the output engine (voltages and the groups).
#pragma once

#include <span>
#include <vector>

// The group table and the display handlers send through this, so they can be tested without
// starting an engine. The group table is the one writer of the group membership; the engine's
// copy follows it.
class VoltageOutput {
public:
    virtual ~VoltageOutput() = default;
    // Volts per actuator index, converted to driver codes within the voltage limit.
    virtual void WriteVoltages(std::span<const int> volts) = 0;
    // The whole group membership after a change: groups[g] lists the actuator indices of group g
    // in the order they joined it, groups[0] those in no group.
    virtual void FollowGroupMembership(std::span<const std::vector<int>> groups) = 0;
};
