// GroupLoopMirror: the loop's mirror over the program's control groups and voltage requests.
#pragma once

#include "loop/LoopMirror.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

class MainThreadPost;
class MirrorSystem;

// The actuators are the control groups with members, in group order, as they were when the
// mirror was made (GUI thread). Apply runs on the loop's thread: it rounds to whole volts and
// hands them to the GUI thread, which holds them to the limit in force there and sets them with
// the script's voltage requests (the map, the groups and the window follow as for a click); on
// the simulated bench it then waits until the bench file shows that surface, so a frame read
// after Apply sees the new shape. A mirror, driver, map or group change since the mirror was
// made, or another source running, fails Apply with the reason, and nothing is set.
class GroupLoopMirror final : public LoopMirror {
public:
    // GUI thread; both borrowed and must outlive this object.
    GroupLoopMirror(MirrorSystem& system, MainThreadPost& poster);

    int Actuators() const override { return static_cast<int>(GroupNumbers.size()); }
    int VoltageLimit() const override; // any thread: the output engine's limit
    Result<void> Apply(std::span<const double> volts) override;
    std::string Setup() const override { return SetupLine; }
    // The voltages of the actuators' groups now, read on the GUI thread.
    std::vector<double> Volts() const override;
    // From Interrupt (the GUI thread calls it before it waits for the loop's thread) until Resume,
    // an Apply or Volts waiting for the GUI thread or the bench gives up, and new ones do not wait:
    // Apply fails, Volts gives the voltages the loop set last.
    void Interrupt() override;
    void Resume() override;

    // The control group of each actuator, and the members of each (GUI thread values, fixed).
    const std::vector<int>& Groups() const { return GroupNumbers; }
    const std::vector<std::vector<int>>& Members() const { return GroupMembers; }
    // The whole volts of the last Apply that reached the mirror (empty before).
    std::vector<int> LastApplied() const;
    // The present voltage of each actuator's group (GUI thread).
    static std::vector<double> PresentVolts(const MirrorSystem& system, const std::vector<int>& groups);
    // The set-up line of the present mirror, driver, map and groups (GUI thread).
    static std::string SetupOf(const MirrorSystem& system);
    // Why another source keeps the loop from the mirror now (empty: none; GUI thread).
    static std::string OtherSource(const MirrorSystem& system);

    // Longest wait for the simulated bench to show a new shape.
    static constexpr std::chrono::milliseconds BenchWait{10000};

private:
    MirrorSystem& System;
    MainThreadPost& Poster;
    std::vector<int> GroupNumbers;
    std::vector<std::vector<int>> GroupMembers;
    std::string SetupLine;
    std::atomic<bool> Interrupted{false};
    mutable std::mutex Lock;
    std::vector<int> Applied; // guarded by Lock
};
