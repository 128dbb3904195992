// QuietRunModes: a run timer and run indicators that do nothing, for tests of the voltage sources.
#pragma once

#include "shaping/RunModes.h"

struct QuietRunTimer final : RunTimerControl {
    void SetInterval(int ms) override { Interval = ms; }
    void SetEnabled(bool enabled) override { Enabled = enabled; }
    int Interval = 0;
    bool Enabled = false;
};

struct QuietRunView final : RunModeView {
    void PaintGeneratorIndicator() override {}
    void UpdateRunIndicator() override {}
};
