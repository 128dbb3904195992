// DriverTable: the driver's output values, the channel map and the driver-side group membership.
#pragma once

#include <array>
#include <atomic>
#include <shared_mutex>
#include <span>
#include <vector>

#include "output/CodeConversion.h"

// One entry of the driver-side groups: the actuator indices of a control group, in order.
struct DriverGroup {
    int Count = 0;
    std::vector<int> Members; // capacity ChannelCount; the first Count entries are valid
};

// One channel write resolved under the table lock: the transport, the channel and the limited code.
struct ChannelTarget {
    int Type = 0;
    int Channel = -1;
    int Code = 0;
};

// Everything a code needs on its way to a channel, under one shared/exclusive table lock: the
// loop and the static writes resolve under it (shared), driver loads and the map and group
// operations change under it (exclusive). No transfer runs under it. The voltage limit is an
// atomic beside it, read wherever codes are limited.
//
// The group membership is the group table's (shaping/ControlGroups), handed over whole after
// each change; the table keeps it so that the next driver gets the same groups.
class DriverTable {
public:
    static constexpr int ChannelMapSize = 1024;

    explicit DriverTable(const DriverOutput& initial);

    // A new driver: its output values, the identity map for its channels (everything beyond
    // unconnected) and the membership last handed over, sized to it.
    void Install(const DriverOutput& output);
    // ChannelMap[i] = channels[i] - 1 for i < min(count, channels.size()), else -1, for i from 0
    // to ChannelCount-1. Channel numbers are 1-based; 0 or below means not connected.
    void SetChannelMap(int count, std::span<const int> channels);
    // groups[g] lists the actuator indices of group g (1..) in the order they joined; groups[0]
    // those in no group. Groups above ChannelCount are dropped, an index outside 0..1023 or met
    // before in a lower group is ignored, a group keeps at most ChannelCount members. Group 0
    // holds groups[0] and every driver channel no group holds: in channel order for a reset
    // layout (no group holds anyone, groups[0] ascending), else its members keep their places
    // from the handover before and those joining follow, as the table's own moves leave them.
    void FollowGroups(std::span<const std::vector<int>> groups);
    // VoltageLimit = the smaller of volts and MaxVoltage.
    void SetVoltageLimit(int volts);
    int VoltageLimit() const { return Limit.load(std::memory_order_acquire); }

    DriverOutput Output() const;
    // The codes of volts (CodeForVolts) for the indices 0..ChannelCount-1 that volts covers.
    std::vector<int> CodesFor(std::span<const int> volts) const;
    // codes[i] for actuator index i, resolved to channels at once, so that an update goes out as
    // one consistent picture even when the map changes while a slow device takes it.
    std::vector<ChannelTarget> Resolve(std::span<const int> codes) const;
    // False for an index without a connected channel the transport can address.
    bool Resolve(int code, int index, ChannelTarget& target) const;

    // The members of groups 1.. together: a waveform target above it is an actuator number.
    int AssignedCount() const;
    // One waveform tick on target: the channels it writes (into targets) and the limited code.
    int ResolveWave(int target, int assigned, int code, std::vector<ChannelTarget>& targets) const;
    // The actuators a waveform on target writes code to.
    std::vector<int> WaveActuators(int target, int code) const;

    bool HasGroups() const;
    int ChannelMapEntry(int index) const;
    int GroupMemberCount(int g) const;
    std::vector<int> GroupMembers(int g) const;

private:
    CodeLimits LimitsLocked() const;
    bool ResolveLocked(int code, int index, const CodeLimits& limits, ChannelTarget& target) const;
    // Calls visit(actuator) for each actuator a waveform on target drives: the members of group
    // target while target <= assigned, else actuator target - 1. The loop and WaveActuators
    // share it, so the surface shows what the loop writes.
    template <typename Visit> void ForEachWaveActuatorLocked(int target, int assigned, Visit&& visit) const;
    void ApplyMembershipLocked();
    int AssignedCountLocked() const;

    mutable std::shared_mutex Lock;
    DriverOutput Driver;
    bool GroupsExist = false;
    std::vector<DriverGroup> Groups;
    std::vector<std::vector<int>> Membership; // as last handed over
    std::array<int, ChannelMapSize> ChannelMap;
    std::atomic<int> Limit{0};
};
