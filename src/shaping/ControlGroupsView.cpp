// ControlGroupsView: default no-op implementations.
#include "shaping/ControlGroupsView.h"

void ControlGroupsView::SetGroupRange(int, int, int) {}
void ControlGroupsView::ShowCurrentGroup(int) {}
void ControlGroupsView::ShowGroupMembers(const std::vector<std::string>&) {}
void ControlGroupsView::ShowStatus(const std::string&) {}
