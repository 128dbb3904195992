// VoltageTap: passes voltage writes on to the output engine and tells one listener of each.
#include "app/VoltageTap.h"

void VoltageTap::WriteVoltages(std::span<const int> volts) {
    if (To != nullptr)
        To->WriteVoltages(volts);
    if (Listener)
        Listener(volts);
}

void VoltageTap::FollowGroupMembership(std::span<const std::vector<int>> groups) {
    if (To != nullptr)
        To->FollowGroupMembership(groups);
}
