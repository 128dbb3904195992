// QuitVoltages: the check and the zeroing through the output engine.
#include "app/QuitVoltages.h"

#include "app/MirrorSystem.h"

#include <algorithm>
#include <numeric>
#include <vector>

bool VoltagesOnMirror(const MirrorSystem& system) {
    const int mode = system.Modes.RunMode;
    const bool sourceOn = mode == rmWaveform || mode == rmPulseLoop || mode == rmPatternCycle;
    if (sourceOn && system.Modes.RunState != rsStopped)
        return true;
    const std::vector<int>& volts = system.Groups.ActuatorVoltages();
    return std::any_of(volts.begin(), volts.end(), [](int v) { return v > 0; });
}

void ZeroMirrorBeforeQuit(MirrorSystem& system) {
    system.Modes.SetRunMode(rmManual, rsStopped);
    system.Display.ZeroAllButtonClick();
    // Channels the present map leaves out may still hold what an earlier map put there: through
    // the identity map every channel of the driver gets its 0 V.
    const int channels = system.Output->Driver().ChannelCount;
    if (channels <= 0)
        return;
    std::vector<int> identity(static_cast<std::size_t>(channels));
    std::iota(identity.begin(), identity.end(), 1);
    system.Output->SetChannelMap(channels, identity);
    system.Output->WriteVoltages(std::vector<int>(identity.size(), 0));
}
