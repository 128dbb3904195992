// LoopCommands: what the Loop window asks of the adaptive-optics loop.
#pragma once

#include "app/LoopControl.h"

// The part of LoopControl the window uses, so that the window can be shown any state of the loop.
// Called on the GUI thread only; each call returns at once (long work only starts).
class LoopCommands {
public:
    virtual ~LoopCommands() = default;
    virtual LoopControlStatus Status() const = 0;
    virtual LoopPicture Picture() const = 0;
    // Whether a flat (the voltages of the last closed loop or optimisation) exists to be saved.
    virtual bool HasFlat() const = 0;

    virtual Result<void> SetSensor(LoopSensorKind kind) = 0;
    virtual Result<void> OpenCamera() = 0;
    virtual void CloseCamera() = 0;
    virtual Result<void> TakeReference() = 0;
    virtual Result<void> Calibrate(PokeBasis basis) = 0;
    virtual void CancelCalibration() = 0;
    virtual Result<void> SetGain(double gain) = 0;
    virtual Result<void> SetLeak(double leak) = 0;
    virtual Result<void> SetModesKept(int modes) = 0;
    virtual Result<void> CloseLoop() = 0;
    virtual void OpenLoop() = 0;
    virtual Result<void> Optimise() = 0;
    virtual Result<std::filesystem::path> SaveFlat(const std::string& fileName) = 0;
    virtual Result<void> SaveCalibration(const std::filesystem::path& file) = 0;
    virtual Result<void> LoadCalibration(const std::filesystem::path& file) = 0;
    virtual Result<LoopModelComparison> CompareModel() = 0;
};
