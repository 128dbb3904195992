// GroupLoopMirror: the loop's voltages handed to the GUI thread and set as a script sets them.
#include "app/GroupLoopMirror.h"

#include "app/MirrorSystem.h"
#include "platform/MainThreadPost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

// FNV-1a over the numbers: a short fingerprint of a map or a membership for the set-up line.
std::string Fingerprint(const std::vector<int>& values) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int v : values) {
        for (int b = 0; b < 4; ++b) {
            hash ^= static_cast<std::uint8_t>(static_cast<unsigned>(v) >> (8 * b));
            hash *= 1099511628211ull;
        }
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

GroupLoopMirror::GroupLoopMirror(MirrorSystem& system, MainThreadPost& poster)
    : System(system), Poster(poster), SetupLine(SetupOf(system)) {
    const ControlGroups& groups = system.Groups;
    if (groups.HasTable())
        for (int g = 1; g <= groups.TableActuators(); ++g)
            if (groups.GroupMemberCount(g) > 0) {
                GroupNumbers.push_back(g);
                GroupMembers.push_back(groups.GroupMembers(g));
            }
}

int GroupLoopMirror::VoltageLimit() const {
    return System.Output->GetVoltageLimit();
}

std::string GroupLoopMirror::SetupOf(const MirrorSystem& system) {
    std::ostringstream line;
    line << "mirror=" << system.Mirrors.CurrentMirrorFile() << " (" << system.CurrentMirror.DeviceName << ")"
         << "; driver=" << system.DriverInfo.DeviceName << " (" << system.DriverInfo.ChannelCount
         << " channels)";
    const std::vector<int>& map = system.Mirrors.LastChannelMap();
    // The map file by its name only: a calibration stays valid when the device folder moves.
    const std::string& mapText = system.Mirrors.ActuatorMapText();
    const bool mapFile = mapText.find('/') != std::string::npos;
    line << "; map=" << (mapFile ? std::filesystem::path(mapText).filename().string() : mapText) << " #"
         << Fingerprint(map);
    std::vector<int> membership;
    int actuators = 0;
    const ControlGroups& groups = system.Groups;
    if (groups.HasTable())
        for (int g = 1; g <= groups.TableActuators(); ++g)
            if (groups.GroupMemberCount(g) > 0) {
                ++actuators;
                membership.push_back(-g);
                const std::vector<int>& members = groups.GroupMembers(g);
                membership.insert(membership.end(), members.begin(), members.end());
            }
    line << "; groups=" << actuators << (groups.OneToOneGroups() ? " one-to-one" : "") << " #"
         << Fingerprint(membership);
    return line.str();
}

std::string GroupLoopMirror::OtherSource(const MirrorSystem& system) {
    if (system.Modes.RunState == rsStopped)
        return {};
    switch (system.Modes.RunMode) {
    case rmWaveform:
        return "a waveform started";
    case rmPulseLoop:
        return "the pulse loop started";
    case rmPatternCycle:
        return "pattern cycling started";
    default:
        return {};
    }
}

std::vector<double> GroupLoopMirror::PresentVolts(const MirrorSystem& system,
                                                  const std::vector<int>& groups) {
    std::vector<double> volts;
    volts.reserve(groups.size());
    for (int g : groups) {
        const std::vector<int>& members = system.Groups.GroupMembers(g);
        volts.push_back(members.empty() ? 0.0 : system.Plot.GetActuatorVoltage(members.front()));
    }
    return volts;
}

std::vector<int> GroupLoopMirror::LastApplied() const {
    std::lock_guard guard(Lock);
    return Applied;
}

void GroupLoopMirror::Interrupt() {
    Interrupted = true;
}

void GroupLoopMirror::Resume() {
    Interrupted = false;
}

std::vector<double> GroupLoopMirror::Volts() const {
    std::vector<double> volts;
    const bool ran = !Interrupted && Poster.RunAndWait([&] { volts = PresentVolts(System, GroupNumbers); },
                                                       [&] { return Interrupted.load(); });
    if (ran)
        return volts;
    // The GUI thread is busy or waits for the loop: what the loop set last is what the mirror has.
    const std::vector<int> applied = LastApplied();
    return applied.size() == GroupNumbers.size() ? std::vector<double>(applied.begin(), applied.end())
                                                 : std::vector<double>(GroupNumbers.size(), 0.0);
}

Result<void> GroupLoopMirror::Apply(std::span<const double> volts) {
    if (volts.size() != GroupNumbers.size())
        return Failure{"the loop gave " + std::to_string(volts.size()) + " voltages for " +
                       std::to_string(GroupNumbers.size()) + " actuators"};
    std::vector<int> whole(volts.size());
    for (std::size_t i = 0; i < volts.size(); ++i)
        whole[i] = std::isfinite(volts[i]) ? static_cast<int>(std::lround(std::max(volts[i], 0.0))) : 0;

    if (Interrupted)
        return Failure{"the loop was stopped"};
    Result<void> outcome;
    std::vector<int> submitted;
    const bool ran = Poster.RunAndWait(
        [&] {
            if (const std::string now = SetupOf(System); now != SetupLine) {
                outcome = Failure{"the mirror, driver, map or control groups changed"};
                return;
            }
            if (const std::string other = OtherSource(System); !other.empty()) {
                outcome = Failure{other};
                return;
            }
            // The limit in force now: it may have been lowered since the loop read it.
            const int limit = std::min(System.CurrentMirror.LimitVoltage, System.Output->GetVoltageLimit());
            std::vector<VoltageRequests::Entry> entries;
            entries.reserve(whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                whole[i] = std::clamp(whole[i], 0, std::max(limit, 0));
                entries.emplace_back(GroupNumbers[i], whole[i]);
            }
            outcome = System.Requests.SetGroupVoltages(entries);
            if (outcome && System.Bench)
                submitted = System.Bench->Submitted();
        },
        [&] { return Interrupted.load(); });
    if (!ran)
        return Failure{Interrupted ? "the loop was stopped" : "the program is ending"};
    if (!outcome)
        return outcome;
    {
        std::lock_guard guard(Lock);
        Applied = whole;
    }
    if (submitted.empty())
        return {};
    // In short slices, so that an Interrupt is heard at once.
    const auto benchStart = std::chrono::steady_clock::now();
    while (!System.Bench->WaitPublished(submitted, std::chrono::milliseconds(20))) {
        if (Interrupted)
            return Failure{"the loop was stopped"};
        if (std::chrono::steady_clock::now() - benchStart > BenchWait)
            return Failure{"the simulated bench did not show the new voltages within 10 s"};
    }
    return {};
}
