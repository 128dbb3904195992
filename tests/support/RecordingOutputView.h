// RecordingOutputView: an output view for tests that keeps what the engine shows and answers its wait.
#pragma once

#include "output/OutputView.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Header only: the tests that use it link the output engine, which holds the view's interface.
// The wait lets its slices pass in real time; OnSlice runs in each (as the window's events would)
// and CancelAtSlice answers Cancel from that slice on (0: never).
class RecordingOutputView final : public OutputView {
public:
    void ShowOutputStatus(const std::string& text) override { Statuses.push_back(text); }
    void ShowOutputFailing(bool failing) override { Failing.push_back(failing); }
    void WaveformStopped() override { ++Stops; }
    void BeginOutputWait(const std::string& text) override {
        WaitText = text;
        ++WaitsBegun;
    }
    bool WaitOutput(int ms) override {
        ++Slices;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (OnSlice)
            OnSlice(Slices);
        return CancelAtSlice == 0 || Slices < CancelAtSlice;
    }
    void EndOutputWait() override { ++WaitsEnded; }

    std::vector<std::string> Statuses;
    std::vector<bool> Failing;
    int Stops = 0;
    std::string WaitText;
    int WaitsBegun = 0, WaitsEnded = 0, Slices = 0;
    int CancelAtSlice = 0;
    std::function<void(int slice)> OnSlice;
};
