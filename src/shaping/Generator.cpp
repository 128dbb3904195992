// Generator: settings with their ranges, the frequency text rule, the pulse step and the actions.
#include "shaping/Generator.h"

#include "devices/MirrorInfo.h"
#include "output/ZOLToutputThread.h"
#include "shaping/ControlGroups.h"
#include "shaping/RunModes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Takes the settings of the waveform generator and the pulse loop, limits them, stores them and
// writes the accepted numbers back to the view. Waveform settings and the pulse time are stored in
// Modes, and the waveform ones also go to the output thread when there is one; the other pulse
// settings stay in this object. Run, pause and stop switch the run mode through Modes. PulseStep
// drives the mirror itself, by setting group voltages in Groups and applying them once.
std::string IntText(int value) {
    return std::to_string(value);
}

std::string FrequencyText(float hz) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f", static_cast<double>(hz));
    return text;
}

// Lower bound first, then the upper one: without a mirror the upper bound wins.
int Clamp(int value, int low, int high) {
    // Clamp(3, 1, 0) gives 0: the bounds may be crossed here, which std::clamp does not allow.
    return std::min(std::max(value, low), high);
}

} // namespace

std::optional<float> FrequencyFromText(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '.'; }))
        return std::nullopt;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    bool negative = false;
    // from_chars accepts no leading plus, so the sign is taken off by hand and put back at the
    // end.
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // "%f" reads the leading number in the C locale whatever the user's locale says.
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // After one sign has been removed, from_chars would still accept a minus; the last test keeps
    // "--5" from being read as 5.
    if (ec == std::errc::invalid_argument || end == first || (first != last && *first == '-'))
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        value = HUGE_VALF;
    // A frequency that is not a number has no place in the range; such text is not one.
    if (std::isnan(value))
        return std::nullopt;
    return negative ? -value : value;
}

int IntegerFromText(const std::string& text, int fallback) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // One sign at most: a '+' is dropped, and what follows it must be a digit ("+-5" is no number).
    if (first != last && *first == '+' && ++first != last && *first == '-')
        return fallback;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last)
        return fallback;
    return value;
}

Generator::Generator(const MirrorInfo& mirror, ControlGroups& groups, RunModes& modes,
                     ZOLToutputThread* output)
    : Mirror(mirror), Groups(groups), Modes(modes), Output(output) {}

int Generator::ActuatorCount() const {
    return Groups.HasTable() ? Groups.TableActuators() : 0;
}

Generator::Range Generator::GeneratorGroupRange() const {
    return {1, Groups.GroupCount() - 1};
}
Generator::Range Generator::VoltageRange() const {
    return {0, Mirror.LimitVoltage};
}
Generator::Range Generator::PulseTimeRange() {
    return {1, std::numeric_limits<int>::max()};
}
Generator::Range Generator::PulseGroupRange() const {
    return {1, ActuatorCount()};
}

int Generator::GeneratorShape() const {
    return Modes.GeneratorShape;
}
float Generator::GeneratorFrequency() const {
    return Modes.GeneratorFrequency;
}
int Generator::GeneratorGroup() const {
    return Modes.GeneratorGroup;
}
int Generator::GeneratorVoltage() const {
    return Modes.GeneratorVoltage;
}
int Generator::PulseTime() const {
    return Modes.PulseTime;
}

void Generator::Show(GeneratorField field, const std::string& text) {
    if (View)
        View->ShowGeneratorField(field, text);
}

void Generator::Status(const std::string& text) {
    if (View)
        View->ShowGeneratorStatus(text);
}

void Generator::SetGeneratorShape(int shape) {
    if (shape < MinShape || shape > MaxShape)
        return;
    Modes.GeneratorShape = shape;
    if (View)
        View->ShowGeneratorShape(shape);
    if (Output) {
        Output->SetWaveType(static_cast<WaveShape>(shape));
        Modes.ShortPause();
    }
}

void Generator::SetGeneratorFrequency(float hz) {
    hz = std::min(std::max(hz, MinFrequency), MaxFrequency);
    Modes.GeneratorFrequency = hz;
    Show(GeneratorField::WaveFreqBox, FrequencyText(hz));
    if (Output) {
        Output->SetWaveFrequency(Modes.GeneratorFrequency);
        Modes.ShortPause();
    }
}

void Generator::SetGeneratorGroup(int g) {
    Modes.GeneratorGroup = Clamp(g, GeneratorGroupRange().Low, GeneratorGroupRange().High);
    Show(GeneratorField::WaveChanBox, IntText(Modes.GeneratorGroup));
    if (Output) {
        Output->SetWaveTarget(Modes.GeneratorGroup);
        Modes.ShortPause();
    }
}

void Generator::SetGeneratorVoltage(int v) {
    Modes.GeneratorVoltage = Clamp(v, VoltageRange().Low, VoltageRange().High);
    Show(GeneratorField::WaveVoltageBox, IntText(Modes.GeneratorVoltage));
    if (Output) {
        Output->SetWaveAmplitude(Modes.GeneratorVoltage);
        Modes.ShortPause();
    }
}

void Generator::SetPulseVoltage(int v) {
    PulseVoltageValue = Clamp(v, VoltageRange().Low, VoltageRange().High);
    Show(GeneratorField::PulseVoltageBox, IntText(PulseVoltageValue));
}

void Generator::SetPulseTime(int ms) {
    Modes.PulseTime = std::max(ms, PulseTimeRange().Low);
    Show(GeneratorField::PulseTimeBox, IntText(Modes.PulseTime));
    if (Modes.RunMode == rmPulseLoop)
        Modes.SetTimerInterval(Modes.PulseTime);
}

void Generator::SetPulseSkipGroup(int g) {
    PulseSkipGroupValue = Clamp(g, PulseGroupRange().Low, PulseGroupRange().High);
    Show(GeneratorField::PulseSkipChannelBox, IntText(PulseSkipGroupValue));
}

void Generator::SetPulseSkipEnabled(bool enabled) {
    PulseSkipEnabled = enabled;
    if (View)
        View->ShowPulseSkipEnabled(enabled);
}

void Generator::SetPulseGroup(int g) {
    PulseGroupValue = Clamp(g, PulseGroupRange().Low, PulseGroupRange().High);
    Show(GeneratorField::PulseLoopGroupEditBox, IntText(PulseGroupValue));
}

void Generator::WaveFreqTextChanged(const std::string& text) {
    if (const std::optional<float> hz = FrequencyFromText(text))
        SetGeneratorFrequency(*hz);
}

void Generator::WaveRun() {
    Status("Generating waveform");
    Modes.SetRunMode(rmWaveform, rsRunning);
}

void Generator::WaveStop() {
    Status("Stopping waveform generation");
    Modes.SetRunMode(rmWaveform, rsStopped);
    // Zeroing comes after the mode change, so that zero is the last voltage this action sets.
    Groups.SetAllVoltages(0);
}

void Generator::PulseRun() {
    Status("Looping pulse");
    Modes.SetRunMode(rmPulseLoop, rsRunning);
}

void Generator::PulsePause() {
    Modes.SetRunMode(rmPulseLoop, rsPaused);
}

void Generator::PulseStep() {
    if (!Groups.HasTable())
        return;
    // A step taken from another mode enters the pulse loop paused. Within the loop the state is
    // left alone, so a step does not pause a running loop.
    if (Modes.RunMode != rmPulseLoop)
        Modes.SetRunMode(rmPulseLoop, rsPaused);
    const int n = Groups.TableActuators();
    // Every pass, the wrap included, counts: with nothing to pulse g comes back to PulseGroup.
    int g = PulseGroupValue + 1;
    // Looks for the next group with members, passing over the skip group when that is enabled.
    // With 4 groups, members in 1 and 3 only and a start from 1, g goes from 2 to 3 and stops. If
    // 3 is to be skipped, it goes on through 4 and 5 and wraps to 1.
    for (int pass = 0; pass < n; ++pass) {
        if (g > n)
            g = 1;
        else if (PulseSkipEnabled && g == PulseSkipGroupValue)
            ++g;
        else if (Groups.GroupMemberCount(g) > 0)
            break;
        else
            ++g;
    }
    PulseGroupValue = g;
    Show(GeneratorField::PulseLoopGroupEditBox, IntText(g));
    // All operator groups are written, so the previously pulsed one drops to 0. Group 0 is not
    // touched: unassigned actuators keep their voltages.
    for (int k = 1; k <= n; ++k)
        Groups.SetGroupVoltage(k, k == g ? PulseVoltageValue : 0);
    Groups.ApplyVoltages();
}

void Generator::PulseStop() {
    Status("Stopping pulse loop");
    Modes.SetRunMode(rmPulseLoop, rsStopped);
    // Starting from the last group makes PulseStep wrap at once, so the loop is left at the first
    // group it can pulse. That step also puts the pulse voltage on the group, so the zeroing has
    // to follow it.
    PulseGroupValue = ActuatorCount();
    PulseStep();
    Groups.SetAllVoltages(0);
}
