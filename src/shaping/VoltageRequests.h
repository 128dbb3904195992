// VoltageRequests: voltages asked for by number for many elements or groups at once, checked whole.
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

class ControlGroups;
class DisplayValues;
class MirrorInfo;

// A program that names voltages (a script) rather than clicking them in steps. Each request is
// checked whole before anything changes, so it is applied whole or not at all; applied, it sets
// and sends the voltages as clicks would: a value for an actuator sets its whole control group,
// the Zernike controls forget their shape. Every operation fails with why nothing changed. All borrowed; runs
// on the GUI thread while a group table exists.
class VoltageRequests {
public:
    using Entry = std::pair<int, std::int64_t>;

    VoltageRequests(const MirrorInfo& mirror, const DisplayValues& plot, ControlGroups& groups);

    // Voltages by display element: actuators 0..S-1, extra channels S..S+E-1. Members of one
    // control group must be given the same voltage.
    Result<void> SetElementVoltages(std::span<const Entry> values);
    // One voltage per element in element order: S values, or S + E with the extra channels.
    Result<void> SetElementVoltageList(std::span<const std::int64_t> volts);
    // Voltages by control group: groups 0..N set their members, a group above N (an extra
    // channel's) sets that channel alone.
    Result<void> SetGroupVoltages(std::span<const Entry> values);

private:
    // Fails with the range error when volts cannot be given to a display element.
    Result<void> CheckVoltage(int element, std::int64_t volts) const;

    const MirrorInfo& Mirror;
    const DisplayValues& Plot;
    ControlGroups& Groups;
};
