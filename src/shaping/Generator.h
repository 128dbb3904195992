// Generator: the waveform generator's and the pulse loop's settings, the pulse step and the
// run, pause, step and stop actions of the Generator page.
#pragma once

#include "output/WaveArithmetic.h"
#include "shaping/GeneratorView.h"

#include <optional>
#include <string>

class ControlGroups;
class MirrorInfo;
class RunModes;
class ZOLToutputThread;

// The frequency box's text rule: nothing when the text is only '0' and '.' (also when empty), so
// that typing "0.5" passes "0" and "0." untouched; else the leading decimal number as "%f" reads
// it (leading blanks skipped, the rest ignored), or nothing when there is none.
std::optional<float> FrequencyFromText(const std::string& text);
// An edit box's integer, or fallback when the text is not a whole decimal integer.
int IntegerFromText(const std::string& text, int fallback);

class Generator {
public:
    // All borrowed from the main window; output may be null (no output engine). The waveform
    // settings live in modes (GeneratorShape, GeneratorFrequency, GeneratorGroup,
    // GeneratorVoltage, PulseTime), where SetRunMode reads them.
    Generator(const MirrorInfo& mirror, ControlGroups& groups, RunModes& modes, ZOLToutputThread* output);

    void SetView(GeneratorView* view) { View = view; }

    // The ranges the setters hold their values to (lower bound first, so without a mirror the
    // group settings end at an upper bound below the lower one).
    struct Range {
        int Low;
        int High;
    };
    static constexpr int MinShape = static_cast<int>(WaveShape::Sine);
    static constexpr int MaxShape = static_cast<int>(WaveShape::Square);
    static constexpr float MinFrequency = 0.1f;
    static constexpr float MaxFrequency = 1000.0f;
    Range GeneratorGroupRange() const; // 1 .. GroupCount - 1
    Range VoltageRange() const;        // 0 .. the voltage limit: waveform and pulse voltage
    static Range PulseTimeRange();     // 1 ms and above
    Range PulseGroupRange() const;     // 1 .. N: pulse group and skip group

    // Setters: clamp (lower bound first), store, show, and hand waveform settings to the thread.
    void SetGeneratorShape(int shape); // the radio group: 1 sine, 2 triangle, 3 square
    void SetGeneratorFrequency(float hz);
    void SetGeneratorGroup(int g);
    void SetGeneratorVoltage(int v);
    void SetPulseVoltage(int v);
    void SetPulseTime(int ms);
    void SetPulseSkipGroup(int g);
    void SetPulseSkipEnabled(bool enabled);
    void SetPulseGroup(int g);

    // The frequency box changed (the text rule above).
    void WaveFreqTextChanged(const std::string& text);

    void WaveRun();
    void WaveStop();
    void PulseRun();
    void PulsePause();
    void PulseStep();
    void PulseStop();

    int GeneratorShape() const;
    float GeneratorFrequency() const;
    int GeneratorGroup() const;
    int GeneratorVoltage() const;
    int PulseTime() const;
    int PulseVoltage() const { return PulseVoltageValue; }
    int PulseSkipGroup() const { return PulseSkipGroupValue; }
    bool PulseSkipIsEnabled() const { return PulseSkipEnabled; }
    int PulseGroup() const { return PulseGroupValue; }

private:
    int ActuatorCount() const; // N of the group table, 0 without one
    void Show(GeneratorField field, const std::string& text);
    void Status(const std::string& text);

    const MirrorInfo& Mirror;
    ControlGroups& Groups;
    RunModes& Modes;
    ZOLToutputThread* Output;
    GeneratorView* View = nullptr;

    int PulseVoltageValue = 100;
    int PulseSkipGroupValue = 1;
    bool PulseSkipEnabled = false;
    int PulseGroupValue = 1;
};
