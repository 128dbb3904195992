// ControlGroups: the control-group table, the actuator voltages and the operations every voltage
// source goes through.
#pragma once

#include "model/PlotView.h"
#include "shaping/VoltageChangeListener.h"

#include <string>
#include <vector>

class ControlGroupsView;
class MirrorInfo;
class DisplayValues;
class VoltageOutput;

// Group 0 holds the actuators in no group; groups 1..N (N = the mirror's actuator count when the
// table was made) are the operator's; group N + 1 + j holds extra channel j (index N + j) alone.
// This table is the one writer of the membership: the output engine's copy follows it, handed
// groups 0..N whole after every change. All operations run on the GUI thread.
class ControlGroups final : public ActuatorGroupLookup {
public:
    // All three are borrowed from the main window; output may be null (no output engine).
    ControlGroups(const MirrorInfo& mirror, DisplayValues& plot, VoltageOutput* output);
    ControlGroups(const ControlGroups&) = delete;
    ControlGroups& operator=(const ControlGroups&) = delete;

    void AddView(ControlGroupsView* view);
    void RemoveView(ControlGroupsView* view);
    // The one listener told when the voltages are replaced from elsewhere (borrowed; null: none).
    void SetChangeListener(VoltageChangeListener* listener) { Listener = listener; }

    // The table.
    void AllocateControlGroups();
    void FreeControlGroups();
    void ResetControlGroups();
    void AssignToGroup(int g, int a);
    int GroupOfActuator(int a) const override;
    int GroupMemberCount(int g) const;
    // Members of group g in the order they were added (empty without a table or out of range).
    const std::vector<int>& GroupMembers(int g) const;

    // Voltages. Only SetAllVoltages sends anything; callers finish with ApplyVoltages.
    void SetGroupVoltage(int g, int v);
    void SetChannelVoltage(int i, int v);
    // Display element e as a click sets it: an actuator's whole group, an extra channel alone.
    void SetElementVoltage(int e, int v);
    // SetAllVoltages tells the listener VoltageChange::Reset before it applies.
    void SetAllVoltages(int v);
    void ApplyVoltages();
    // The voltages were replaced from elsewhere: tells the listener, sends nothing.
    void VoltagesReplaced(VoltageChange change);
    // ApplyVoltages for voltages set by another source than the listener: it hears Shape first.
    void ApplyReplacedVoltages();
    // Sizes ActuatorVoltages (actuator-map load): entries in both sizes keep their value, new ones are 0.
    void ResizeActuatorVoltages(int n);
    // Every stored voltage, extra channels included, becomes 0 (nothing is sent).
    void ZeroActuatorVoltages();
    // Every stored voltage above limit becomes limit (nothing is sent); true when one was cut.
    bool CutVoltagesTo(int limit);

    // Selection and presets.
    void SelectCurrentGroup(int g);
    void SetOneToOneGroups();
    void SetRingGroups();
    void ClearGroups(); // "Clear Groups"

    bool HasTable() const { return TableExists; }
    // N + A + 1 while a table exists, else 0.
    int GroupCount() const { return static_cast<int>(Table.size()); }
    int TableActuators() const { return Actuators; }
    int CurrentGroup() const { return Current; }
    bool OneToOneGroups() const { return OneToOne; }
    const std::vector<int>& ActuatorVoltages() const { return Voltages; }

private:
    // Moves a into g without showing the change (presets show once at the end).
    bool MoveToGroup(int g, int a);
    // Hands groups 0..N to the output engine.
    void SendMembership();
    void ShowStatus(const std::string& text);

    const MirrorInfo& Mirror;
    DisplayValues& Plot;
    VoltageOutput* Output;
    std::vector<ControlGroupsView*> Views;
    VoltageChangeListener* Listener = nullptr;

    bool TableExists = false;
    int Actuators = 0; // N of the current table
    std::vector<std::vector<int>> Table;
    std::vector<int> GroupIndex; // group 0..N of each actuator 0..N-1, kept with Table
    int Current = 0;
    bool OneToOne = false;
    std::vector<int> Voltages;
};
