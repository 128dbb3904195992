// ControlGroups: group table, presets, voltages, and handing the membership to the output engine.
#include "shaping/ControlGroups.h"

#include "devices/MirrorInfo.h"
#include "model/DisplayValues.h"
#include "output/VoltageOutput.h"
#include "shaping/ControlGroupsView.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// Keeps group membership in two forms, member lists in Table and the reverse map GroupIndex, and
// turns group voltages into channel voltages. SetGroupVoltage and SetChannelVoltage only change
// Voltages; ApplyVoltages then hands the whole list to the plot and the output. The presets change
// membership through MoveToGroup or ResetControlGroups, repeat the change on Output and show the
// current group once at the end. Views are told of the group range, the selection and the status
// texts.
const std::vector<int> NoMembers;

} // namespace

ControlGroups::ControlGroups(const MirrorInfo& mirror, DisplayValues& plot, VoltageOutput* output)
    : Mirror(mirror), Plot(plot), Output(output) {}

void ControlGroups::AddView(ControlGroupsView* view) {
    if (view != nullptr)
        Views.push_back(view);
}

void ControlGroups::RemoveView(ControlGroupsView* view) {
    // Removes every entry of this view, so a view added twice is gone after one call.
    std::erase(Views, view);
}

void ControlGroups::ShowStatus(const std::string& text) {
    for (ControlGroupsView* view : Views)
        view->ShowStatus(text);
}

void ControlGroups::AllocateControlGroups() {
    FreeControlGroups();
    // A model with a negative count has no actuators to group.
    Actuators = Mirror.Model ? std::max(0, Mirror.Model->Actuators) : 0;
    const int extras = Plot.ExtraCount();
    // One list for group 0, one per actuator and one per extra channel: 4 actuators and 2 extras
    // give 7 lists, groups 0 to 6.
    Table.assign(static_cast<std::size_t>(Actuators + extras + 1), {});
    for (auto& members : Table)
        members.reserve(static_cast<std::size_t>(std::max(Actuators, 1)));
    GroupIndex.assign(static_cast<std::size_t>(Actuators), 0);
    // Must be set before ResetControlGroups, which does nothing without a table.
    TableExists = true;
    for (ControlGroupsView* view : Views)
        view->SetGroupRange(0, Actuators + extras, 1);
    ResetControlGroups();
}

void ControlGroups::FreeControlGroups() {
    Table.clear();
    Table.shrink_to_fit();
    GroupIndex.clear();
    TableExists = false;
    Actuators = 0;
}

void ControlGroups::ResetControlGroups() {
    if (!TableExists)
        return;
    for (auto& members : Table)
        members.clear();
    auto& unassigned = Table[0];
    for (int a = 0; a < Actuators; ++a)
        unassigned.push_back(a);
    std::fill(GroupIndex.begin(), GroupIndex.end(), 0);
    for (int g = Actuators + 1; g < GroupCount(); ++g)
        Table[static_cast<std::size_t>(g)].push_back(g - 1);
    SendMembership();
}

void ControlGroups::SendMembership() {
    if (Output != nullptr && TableExists)
        Output->FollowGroupMembership(std::span(Table).first(static_cast<std::size_t>(Actuators) + 1));
}

bool ControlGroups::MoveToGroup(int g, int a) {
    // Groups above N belong to the extra channels and never change; an index that is no
    // actuator of the table has no group to leave.
    if (!TableExists || g < 0 || g > Actuators || a < 0 || a >= Actuators)
        return false;
    const int from = GroupIndex[static_cast<std::size_t>(a)];
    // An actuator already in g keeps its place in the member order, and the move still counts as
    // done.
    if (from == g)
        return true;
    std::erase(Table[static_cast<std::size_t>(from)], a);
    Table[static_cast<std::size_t>(g)].push_back(a);
    GroupIndex[static_cast<std::size_t>(a)] = g;
    // Actuators count from 0, so actuator 3 is in its one-to-one place in group 4. A move
    // elsewhere clears the flag; a move back does not set it again, only SetOneToOneGroups does.
    if (g != a + 1)
        OneToOne = false;
    return true;
}

void ControlGroups::AssignToGroup(int g, int a) {
    if (!MoveToGroup(g, a))
        return;
    SendMembership();
    SelectCurrentGroup(Current);
}

int ControlGroups::GroupOfActuator(int a) const {
    if (!TableExists || a < 0 || a >= Actuators)
        return 0;
    return GroupIndex[static_cast<std::size_t>(a)];
}

int ControlGroups::GroupMemberCount(int g) const {
    return static_cast<int>(GroupMembers(g).size());
}

const std::vector<int>& ControlGroups::GroupMembers(int g) const {
    // The result is a reference, so the empty case needs a list that outlives the call.
    if (!TableExists || g < 0 || g >= GroupCount())
        return NoMembers;
    return Table[static_cast<std::size_t>(g)];
}

void ControlGroups::SetGroupVoltage(int g, int v) {
    // Groups above Actuators hold extra channels and are refused; those are set through
    // SetChannelVoltage. The value is stored unclamped, so the caller answers for its range.
    if (!TableExists || g < 0 || g > Actuators)
        return;
    for (int m : Table[static_cast<std::size_t>(g)])
        SetChannelVoltage(m, v);
}

void ControlGroups::SetChannelVoltage(int i, int v) {
    // Voltages is sized by ResizeActuatorVoltages, not with the table, so a group member can lie
    // beyond its end and is then ignored.
    if (i >= 0 && i < static_cast<int>(Voltages.size()))
        Voltages[static_cast<std::size_t>(i)] = v;
}

void ControlGroups::SetElementVoltage(int e, int v) {
    if (e < Plot.ShapeCount())
        SetGroupVoltage(GroupOfActuator(e), v);
    else
        SetChannelVoltage(e, v);
}

void ControlGroups::SetAllVoltages(int v) {
    if (!TableExists)
        return;
    v = std::max(0, std::min(v, Mirror.LimitVoltage));
    for (int g = 0; g <= Actuators; ++g)
        SetGroupVoltage(g, v);
    if (v == 0) {
        const int shapes = Plot.ShapeCount();
        for (int j = 0; j < Plot.ExtraCount(); ++j)
            SetChannelVoltage(shapes + j, 0);
    }
    VoltagesReplaced(VoltageChange::Reset);
    ApplyVoltages();
}

void ControlGroups::VoltagesReplaced(VoltageChange change) {
    if (Listener != nullptr)
        Listener->VoltagesReplaced(change);
}

void ControlGroups::ApplyReplacedVoltages() {
    VoltagesReplaced(VoltageChange::Shape);
    ApplyVoltages();
}

void ControlGroups::ApplyVoltages() {
    if (!TableExists)
        return;
    const std::span<const int> all(Voltages);
    // The first ShapeCount entries are actuators and the rest extra channels: 40 entries with 37
    // shapes give 37 and 3. The minimum keeps the split within a list shorter than the shape
    // count, which then has no extras.
    const std::size_t shapes = std::min(all.size(), static_cast<std::size_t>(Plot.ShapeCount()));
    Plot.SetActuatorVoltages(all.first(shapes));
    Plot.SetExtraVoltages(all.subspan(shapes));
    if (Output != nullptr)
        Output->WriteVoltages(all);
}

void ControlGroups::ResizeActuatorVoltages(int n) {
    Voltages.resize(static_cast<std::size_t>(std::max(0, n)), 0);
}

void ControlGroups::ZeroActuatorVoltages() {
    std::fill(Voltages.begin(), Voltages.end(), 0);
}

bool ControlGroups::CutVoltagesTo(int limit) {
    bool cut = false;
    for (int& v : Voltages) {
        if (v > limit) {
            v = limit;
            cut = true;
        }
    }
    return cut;
}

void ControlGroups::SelectCurrentGroup(int g) {
    const int count = GroupCount();
    // The selection wraps at both ends: with 7 groups, -1 selects group 6 and 7 selects group 0.
    if (g < 0)
        g = count - 1;
    if (g > count - 1)
        g = 0;
    Current = g;
    std::vector<std::string> lines;
    for (int m : GroupMembers(g))
        lines.push_back(std::to_string(m + 1));
    for (ControlGroupsView* view : Views) {
        view->ShowCurrentGroup(g);
        view->ShowGroupMembers(lines);
    }
}

void ControlGroups::SetOneToOneGroups() {
    if (!TableExists)
        return;
    ShowStatus("Configuring 1-to-1 control group map");
    for (int i = 0; i < Actuators; ++i)
        MoveToGroup(i + 1, i);
    SendMembership();
    SelectCurrentGroup(Current);
    Plot.MarkChanged();
    OneToOne = true;
}

void ControlGroups::SetRingGroups() {
    if (!Mirror.Model || Mirror.Model->ActuatorType != Circ)
        return;
    ShowStatus("Configuring ring control group map");
    if (!TableExists)
        return;
    // The rings are built from the reset layout, so that each ring lists its members in order.
    ResetControlGroups();
    const int n = Actuators;
    std::vector<bool> assigned(static_cast<std::size_t>(n), false);
    int remaining = n;
    int ring = 1;
    const float pad = static_cast<float>(Mirror.Model->Actuator[0].Dpad);
    auto radius = [this](int i) {
        float x = 0.0f;
        float y = 0.0f;
        Plot.GetShapeXY(i, x, y);
        return std::sqrt(x * x + y * y);
    };
    while (remaining > 0) {
        float minR = 1.0e20f;
        for (int i = 0; i < n; ++i) {
            const float r = radius(i);
            if (!assigned[static_cast<std::size_t>(i)] && r < minR)
                minR = r;
        }
        const float limit = minR + 0.5f * pad;
        const int before = remaining;
        for (int i = 0; i < n; ++i) {
            const float r = radius(i);
            if (!assigned[static_cast<std::size_t>(i)] && r <= limit) {
                MoveToGroup(ring, i);
                --remaining;
                assigned[static_cast<std::size_t>(i)] = true;
            }
        }
        // Positions that are not numbers, or a negative pad, can leave a pass without a ring;
        // the rest stay unassigned rather than looping for ever.
        if (remaining == before)
            break;
        ++ring;
    }
    SendMembership();
    SelectCurrentGroup(Current);
    Plot.MarkChanged();
    OneToOne = false;
}

void ControlGroups::ClearGroups() {
    ShowStatus("Clearing all control groups");
    if (!TableExists)
        return;
    ResetControlGroups();
    SelectCurrentGroup(Current);
    Plot.MarkChanged();
    OneToOne = false;
}
