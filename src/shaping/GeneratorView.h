// GeneratorView: what the generator and pulse-loop settings show on the Generator page.
#pragma once

#include <string>

// The edit boxes the settings write back into, named after their controls.
enum class GeneratorField {
    WaveFreqBox,
    WaveChanBox,
    WaveVoltageBox,
    PulseVoltageBox,
    PulseTimeBox,
    PulseSkipChannelBox,
    PulseLoopGroupEditBox
};

class GeneratorView {
public:
    virtual ~GeneratorView() = default;
    // The stored value of a setting, formatted for its edit box.
    virtual void ShowGeneratorField(GeneratorField field, const std::string& text) = 0;
    // A message for the status line.
    virtual void ShowGeneratorStatus(const std::string& text) = 0;
    // The waveform shape (1 sine, 2 triangle, 3 square) and the skip check box, as set.
    virtual void ShowGeneratorShape(int shape) { static_cast<void>(shape); }
    virtual void ShowPulseSkipEnabled(bool enabled) { static_cast<void>(enabled); }
};
