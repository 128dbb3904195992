// DriverTable: the channel map, the driver-side groups and resolving codes to channels.
#include "output/DriverTable.h"

#include <algorithm>
#include <mutex>

DriverTable::DriverTable(const DriverOutput& initial) : Driver(initial) {
    ChannelMap.fill(-1);
}

void DriverTable::Install(const DriverOutput& output) {
    std::unique_lock lock(Lock);
    Driver = output;
    const int n = std::clamp(Driver.ChannelCount, 0, ChannelMapSize);
    Groups.assign(static_cast<std::size_t>(n) + 1, DriverGroup{});
    for (DriverGroup& group : Groups)
        group.Members.reserve(static_cast<std::size_t>(n));
    // Identity for the driver's channels; everything beyond is unconnected, so that a stale
    // entry of a larger driver can never be written.
    ChannelMap.fill(-1);
    for (int i = 0; i < n; ++i) {
        ChannelMap[static_cast<std::size_t>(i)] = i;
        Groups[0].Members.push_back(i);
    }
    GroupsExist = true;
    ApplyMembershipLocked();
}

void DriverTable::SetChannelMap(int count, std::span<const int> channels) {
    std::unique_lock lock(Lock);
    const int given =
        std::clamp(count, 0, static_cast<int>(std::min<std::size_t>(channels.size(), ChannelMapSize)));
    const int n = std::clamp(Driver.ChannelCount, 0, ChannelMapSize);
    for (int i = 0; i < n; ++i) {
        const int channel = i < given ? channels[static_cast<std::size_t>(i)] : 0;
        ChannelMap[static_cast<std::size_t>(i)] = channel > 0 ? channel - 1 : -1;
    }
}

void DriverTable::FollowGroups(std::span<const std::vector<int>> groups) {
    std::unique_lock lock(Lock);
    Membership.assign(groups.begin(), groups.end());
    ApplyMembershipLocked();
}

void DriverTable::ApplyMembershipLocked() {
    if (!GroupsExist)
        return;
    const std::size_t capacity = Groups.size() - 1; // a group holds at most ChannelCount members
    std::vector<bool> placed(ChannelMapSize, false);
    const auto valid = [&](int a) {
        return a >= 0 && a < ChannelMapSize && !placed[static_cast<std::size_t>(a)];
    };
    bool grouped = false;
    for (std::size_t g = 1; g < Groups.size(); ++g) {
        DriverGroup& group = Groups[g];
        group.Members.clear();
        if (g >= Membership.size())
            continue;
        for (int a : Membership[g]) {
            if (!valid(a))
                continue;
            placed[static_cast<std::size_t>(a)] = true;
            if (group.Members.size() < capacity)
                group.Members.push_back(a);
        }
        grouped = grouped || !group.Members.empty();
    }
    // Group 0: the table's group 0, with the driver channels no group holds.
    std::vector<int> ungrouped;
    if (!Membership.empty())
        for (int a : Membership[0])
            if (valid(a)) {
                placed[static_cast<std::size_t>(a)] = true;
                ungrouped.push_back(a);
            }
    std::vector<bool> inGroupZero(ChannelMapSize, false);
    for (int a : ungrouped)
        inGroupZero[static_cast<std::size_t>(a)] = true;
    std::vector<int> spare; // driver channels no group holds, ascending
    for (int channel = 0; channel < static_cast<int>(capacity); ++channel)
        if (!placed[static_cast<std::size_t>(channel)]) {
            spare.push_back(channel);
            inGroupZero[static_cast<std::size_t>(channel)] = true;
        }
    const std::vector<int> previous = std::move(Groups[0].Members);
    std::vector<int>& members = Groups[0].Members;
    members.clear();
    // The order the moves between two handovers leave, as the table has it: members that stay
    // keep their places, those that join follow. A reset layout starts from channel order.
    std::vector<int> stayed;
    for (int a : previous)
        if (a >= 0 && a < ChannelMapSize && inGroupZero[static_cast<std::size_t>(a)])
            stayed.push_back(a);
    std::vector<int> stayedInTable;
    for (int a : stayed)
        if (std::find(ungrouped.begin(), ungrouped.end(), a) != ungrouped.end())
            stayedInTable.push_back(a);
    const bool reset = !grouped && std::is_sorted(ungrouped.begin(), ungrouped.end());
    // stayedInTable is a part of ungrouped, so it is never the longer.
    const bool continues = std::equal(stayedInTable.begin(), stayedInTable.end(), ungrouped.begin());
    if (reset) {
        members = ungrouped;
        members.insert(members.end(), spare.begin(), spare.end());
        std::sort(members.begin(), members.end());
    } else if (continues) {
        members = stayed;
        std::vector<bool> kept(ChannelMapSize, false);
        for (int a : stayed)
            kept[static_cast<std::size_t>(a)] = true;
        for (const std::vector<int>* joining : {&ungrouped, &spare})
            for (int a : *joining)
                if (!kept[static_cast<std::size_t>(a)])
                    members.push_back(a);
    } else {
        members = ungrouped;
        members.insert(members.end(), spare.begin(), spare.end());
    }
    if (members.size() > capacity)
        members.resize(capacity);
    for (DriverGroup& group : Groups)
        group.Count = static_cast<int>(group.Members.size());
}

void DriverTable::SetVoltageLimit(int volts) {
    std::shared_lock lock(Lock);
    Limit.store(std::min(volts, Driver.MaxVoltage), std::memory_order_release);
}

DriverOutput DriverTable::Output() const {
    std::shared_lock lock(Lock);
    return Driver;
}

CodeLimits DriverTable::LimitsLocked() const {
    return CodeConversion::LimitsFor(Driver, Limit.load(std::memory_order_relaxed));
}

std::vector<int> DriverTable::CodesFor(std::span<const int> volts) const {
    std::shared_lock lock(Lock);
    const CodeLimits limits = LimitsLocked();
    const std::size_t n =
        std::min(volts.size(), static_cast<std::size_t>(std::clamp(Driver.ChannelCount, 0, ChannelMapSize)));
    std::vector<int> codes;
    codes.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        codes.push_back(CodeConversion::CodeForVolts(volts[i], limits));
    return codes;
}

bool DriverTable::ResolveLocked(int code, int index, const CodeLimits& limits, ChannelTarget& target) const {
    if (index < 0 || index >= ChannelMapSize)
        return false;
    const int channel = ChannelMap[static_cast<std::size_t>(index)];
    // A channel the transport cannot address is not written at all (masking it would alias it
    // onto another channel), nor counted among the channels an update did not reach.
    if (channel < 0 || channel > CodeConversion::TransportMaxChannel(Driver.Type))
        return false;
    target = {Driver.Type, channel, CodeConversion::LimitCode(code, limits)};
    return true;
}

std::vector<ChannelTarget> DriverTable::Resolve(std::span<const int> codes) const {
    std::shared_lock lock(Lock);
    const CodeLimits limits = LimitsLocked();
    std::vector<ChannelTarget> targets;
    targets.reserve(codes.size());
    ChannelTarget target;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (ResolveLocked(codes[i], static_cast<int>(i), limits, target))
            targets.push_back(target);
    return targets;
}

bool DriverTable::Resolve(int code, int index, ChannelTarget& target) const {
    std::shared_lock lock(Lock);
    return ResolveLocked(code, index, LimitsLocked(), target);
}

template <typename Visit>
void DriverTable::ForEachWaveActuatorLocked(int target, int assigned, Visit&& visit) const {
    if (target > assigned) {
        visit(target - 1);
        return;
    }
    if (target <= 0 || !GroupsExist || target >= static_cast<int>(Groups.size()))
        return;
    const DriverGroup& group = Groups[static_cast<std::size_t>(target)];
    for (int k = 0; k < group.Count; ++k)
        visit(group.Members[static_cast<std::size_t>(k)]);
}

int DriverTable::AssignedCountLocked() const {
    int assigned = 0;
    for (std::size_t g = 1; g < Groups.size(); ++g)
        assigned += Groups[g].Count;
    return assigned;
}

int DriverTable::AssignedCount() const {
    std::shared_lock lock(Lock);
    return AssignedCountLocked();
}

int DriverTable::ResolveWave(int target, int assigned, int code, std::vector<ChannelTarget>& targets) const {
    std::shared_lock lock(Lock);
    const CodeLimits limits = LimitsLocked();
    ChannelTarget channel;
    ForEachWaveActuatorLocked(target, assigned, [&](int actuator) {
        if (ResolveLocked(code, actuator, limits, channel))
            targets.push_back(channel);
    });
    return CodeConversion::LimitCode(code, limits);
}

std::vector<int> DriverTable::WaveActuators(int target, int code) const {
    std::vector<int> actuators;
    std::shared_lock lock(Lock);
    const CodeLimits limits = LimitsLocked();
    ChannelTarget channel;
    // Groups change only while the loop is idle, so the count is the one the loop took.
    ForEachWaveActuatorLocked(target, AssignedCountLocked(), [&](int actuator) {
        if (ResolveLocked(code, actuator, limits, channel))
            actuators.push_back(actuator);
    });
    return actuators;
}

bool DriverTable::HasGroups() const {
    std::shared_lock lock(Lock);
    return GroupsExist;
}

int DriverTable::ChannelMapEntry(int index) const {
    if (index < 0 || index >= ChannelMapSize)
        return -1;
    std::shared_lock lock(Lock);
    return ChannelMap[static_cast<std::size_t>(index)];
}

int DriverTable::GroupMemberCount(int g) const {
    std::shared_lock lock(Lock);
    if (!GroupsExist || g < 0 || g >= static_cast<int>(Groups.size()))
        return 0;
    return Groups[static_cast<std::size_t>(g)].Count;
}

std::vector<int> DriverTable::GroupMembers(int g) const {
    std::shared_lock lock(Lock);
    if (!GroupsExist || g < 0 || g >= static_cast<int>(Groups.size()))
        return {};
    const DriverGroup& group = Groups[static_cast<std::size_t>(g)];
    return {group.Members.begin(), group.Members.begin() + group.Count};
}
