// VoltageTap: passes voltage writes on to the output engine and tells one listener of each.
#pragma once

#include "output/VoltageOutput.h"

#include <functional>
#include <span>
#include <vector>

// Every static voltage set reaches the engine through ControlGroups::ApplyVoltages; the tap in
// front of it lets the simulated bench follow them with or without a window. GUI thread only.
class VoltageTap final : public VoltageOutput {
public:
    // to is borrowed and may be null (nothing is written).
    explicit VoltageTap(VoltageOutput* to) : To(to) {}

    // Called after each write with the volts per actuator index; empty: none.
    void SetListener(std::function<void(std::span<const int>)> listener) { Listener = std::move(listener); }

    void WriteVoltages(std::span<const int> volts) override;
    void FollowGroupMembership(std::span<const std::vector<int>> groups) override;

private:
    VoltageOutput* To;
    std::function<void(std::span<const int>)> Listener;
};
