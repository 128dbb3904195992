// LoopControlCommands: forwarding the window's commands to LoopControl.
#include "ui/loop/LoopControlCommands.h"

LoopControlStatus LoopControlCommands::Status() const {
    return Loop.Status();
}
LoopPicture LoopControlCommands::Picture() const {
    return Loop.Picture();
}
bool LoopControlCommands::HasFlat() const {
    return !Loop.FlatVolts().empty();
}
Result<void> LoopControlCommands::SetSensor(LoopSensorKind kind) {
    return Loop.SetSensor(kind);
}
Result<void> LoopControlCommands::OpenCamera() {
    return Loop.OpenCamera();
}
void LoopControlCommands::CloseCamera() {
    Loop.CloseCamera();
}
Result<void> LoopControlCommands::TakeReference() {
    return Loop.TakeReference();
}
Result<void> LoopControlCommands::Calibrate(PokeBasis basis) {
    return Loop.Calibrate(0.0, 0.0, basis);
}
void LoopControlCommands::CancelCalibration() {
    Loop.CancelCalibration();
}
Result<void> LoopControlCommands::SetGain(double gain) {
    return Loop.SetGain(gain);
}
Result<void> LoopControlCommands::SetLeak(double leak) {
    return Loop.SetLeak(leak);
}
Result<void> LoopControlCommands::SetModesKept(int modes) {
    return Loop.SetModesKept(modes);
}
Result<void> LoopControlCommands::CloseLoop() {
    return Loop.CloseLoop();
}
void LoopControlCommands::OpenLoop() {
    Loop.OpenLoop();
}
Result<void> LoopControlCommands::Optimise() {
    return Loop.Optimise();
}
Result<std::filesystem::path> LoopControlCommands::SaveFlat(const std::string& fileName) {
    return Loop.SaveFlat(fileName);
}
Result<void> LoopControlCommands::SaveCalibration(const std::filesystem::path& file) {
    return Loop.SaveCalibration(file);
}
Result<void> LoopControlCommands::LoadCalibration(const std::filesystem::path& file) {
    return Loop.LoadCalibration(file);
}
Result<LoopModelComparison> LoopControlCommands::CompareModel() {
    return Loop.CompareModel();
}
