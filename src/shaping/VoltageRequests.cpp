// VoltageRequests: the checks of voltages asked for by number, then their application.
#include "shaping/VoltageRequests.h"

#include "devices/MirrorInfo.h"
#include "model/DisplayValues.h"
#include "shaping/ControlGroups.h"

#include <vector>

VoltageRequests::VoltageRequests(const MirrorInfo& mirror, const DisplayValues& plot, ControlGroups& groups)
    : Mirror(mirror), Plot(plot), Groups(groups) {}

Result<void> VoltageRequests::CheckVoltage(int element, std::int64_t volts) const {
    const int limit = Mirror.LimitVoltage;
    if (volts >= 0 && volts <= limit)
        return {};
    const bool actuator = element < Plot.ShapeCount();
    return Failure{"voltage " + std::to_string(volts) + " for " +
                   (actuator ? "actuator " : "extra channel ") + std::to_string(element) + " is outside 0.." +
                   std::to_string(limit) + " V (the voltage limit)"};
}

Result<void> VoltageRequests::SetElementVoltageList(std::span<const std::int64_t> volts) {
    const int shapes = Plot.ShapeCount();
    const int extras = Plot.ExtraCount();
    const auto count = static_cast<std::int64_t>(volts.size());
    if (count != shapes && count != shapes + extras) {
        const std::string got = ", got " + std::to_string(count);
        return Failure{extras > 0 ? "expected " + std::to_string(shapes) + " voltages (" +
                                        std::to_string(shapes + extras) + " with the extra channels)" + got
                                  : "expected " + std::to_string(shapes) + " voltages" + got};
    }
    std::vector<Entry> values;
    values.reserve(volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i)
        values.emplace_back(static_cast<int>(i), volts[i]);
    return SetElementVoltages(values);
}

Result<void> VoltageRequests::SetElementVoltages(std::span<const Entry> values) {
    const int shapes = Plot.ShapeCount();
    const int extras = Plot.ExtraCount();
    const int groupCount = Groups.GroupCount();
    std::vector<int> groupFrom(static_cast<std::size_t>(groupCount), -1);
    std::vector<std::int64_t> groupVolts(static_cast<std::size_t>(groupCount), 0);
    for (const auto& [element, volts] : values) {
        if (element >= shapes + extras) {
            std::string range = "actuators are 0.." + std::to_string(shapes - 1);
            if (extras > 0)
                range +=
                    ", extra channels " + std::to_string(shapes) + ".." + std::to_string(shapes + extras - 1);
            return Failure{"index " + std::to_string(element) + " does not exist (" + range + ")"};
        }
        if (Result<void> checked = CheckVoltage(element, volts); !checked)
            return checked;
        if (element >= shapes)
            continue;
        // A control group always has one voltage, whichever member a value is given for.
        const auto g = static_cast<std::size_t>(Groups.GroupOfActuator(element));
        if (g >= groupFrom.size())
            continue;
        if (groupFrom[g] >= 0 && groupVolts[g] != volts) {
            return Failure{"actuators " + std::to_string(groupFrom[g]) + " and " + std::to_string(element) +
                           " are both in control group " + std::to_string(g) + " but were given " +
                           std::to_string(groupVolts[g]) + " V and " + std::to_string(volts) + " V"};
        }
        groupFrom[g] = element;
        groupVolts[g] = volts;
    }

    for (std::size_t g = 0; g < groupFrom.size(); ++g)
        if (groupFrom[g] >= 0)
            Groups.SetGroupVoltage(static_cast<int>(g), static_cast<int>(groupVolts[g]));
    for (const auto& [element, volts] : values)
        if (element >= shapes)
            Groups.SetElementVoltage(element, static_cast<int>(volts));
    Groups.ApplyReplacedVoltages();
    return {};
}

Result<void> VoltageRequests::SetGroupVoltages(std::span<const Entry> values) {
    const int limit = Mirror.LimitVoltage;
    for (const auto& [g, volts] : values) {
        if (g >= Groups.GroupCount())
            return Failure{"control group " + std::to_string(g) + " does not exist (0.." +
                           std::to_string(Groups.GroupCount() - 1) + ")"};
        if (volts < 0 || volts > limit)
            return Failure{"voltage " + std::to_string(volts) + " for control group " + std::to_string(g) +
                           " is outside 0.." + std::to_string(limit) + " V (the voltage limit)"};
    }
    for (const auto& [g, volts] : values) {
        if (g <= Groups.TableActuators()) {
            Groups.SetGroupVoltage(g, static_cast<int>(volts));
        } else {
            // The group of an extra channel holds that channel alone.
            for (int member : Groups.GroupMembers(g))
                Groups.SetChannelVoltage(member, static_cast<int>(volts));
        }
    }
    Groups.ApplyReplacedVoltages();
    return {};
}
