// ControlGroupsView: what the control groups show on the forms (group edits, member list, status).
#pragma once

#include <string>
#include <vector>

// Each form that shows the current group implements the parts it has; the rest stay no-ops.
class ControlGroupsView {
public:
    virtual ~ControlGroupsView() = default;
    // Range and position of the group up-downs (after a new table is made).
    virtual void SetGroupRange(int min, int max, int position);
    // The current group in the group edits ("%d") and as the up-downs' position.
    virtual void ShowCurrentGroup(int group);
    // The member list of the current group, one line per member (shown 1-based); empty clears it.
    virtual void ShowGroupMembers(const std::vector<std::string>& lines);
    // A message for the status line.
    virtual void ShowStatus(const std::string& text);
};
