// LoopControlCommands: the Loop window's commands carried out by the program's LoopControl.
#pragma once

#include "ui/loop/LoopCommands.h"

// Passes each command to loop, with the settings' defaults where LoopControl takes more.
class LoopControlCommands final : public LoopCommands {
public:
    explicit LoopControlCommands(LoopControl& loop) : Loop(loop) {}

    LoopControlStatus Status() const override;
    LoopPicture Picture() const override;
    bool HasFlat() const override;
    Result<void> SetSensor(LoopSensorKind kind) override;
    Result<void> OpenCamera() override;
    void CloseCamera() override;
    Result<void> TakeReference() override;
    Result<void> Calibrate(PokeBasis basis) override;
    void CancelCalibration() override;
    Result<void> SetGain(double gain) override;
    Result<void> SetLeak(double leak) override;
    Result<void> SetModesKept(int modes) override;
    Result<void> CloseLoop() override;
    void OpenLoop() override;
    Result<void> Optimise() override;
    Result<std::filesystem::path> SaveFlat(const std::string& fileName) override;
    Result<void> SaveCalibration(const std::filesystem::path& file) override;
    Result<void> LoadCalibration(const std::filesystem::path& file) override;
    Result<LoopModelComparison> CompareModel() override;

private:
    LoopControl& Loop;
};
