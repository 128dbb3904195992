// LoopControl: the adaptive-optics loop as the window and scripts use it.
#include "app/LoopControl.h"

#include "app/MirrorSystem.h"

namespace {
const Failure NotYet{"the adaptive-optics loop is not available in this build"};
} // namespace

struct LoopControl::Parts {};

LoopControl::LoopControl(MirrorSystem& system, LoopConfig settings)
    : System(system), Config(std::move(settings)), Impl(std::make_unique<Parts>()) {}
LoopControl::~LoopControl() = default;
void LoopControl::SetPoster(MainThreadPost*) {}
void LoopControl::SetCameraFactory(std::function<std::unique_ptr<CameraFrames>()>) {}
Result<void> LoopControl::SetSensor(LoopSensorKind) {
    return NotYet;
}
Result<void> LoopControl::OpenCamera() {
    return NotYet;
}
void LoopControl::CloseCamera() {}
Result<void> LoopControl::TakeReference() {
    return NotYet;
}
Result<void> LoopControl::Calibrate(double, double) {
    return NotYet;
}
void LoopControl::CancelCalibration() {}
Result<void> LoopControl::SetModesKept(int) {
    return NotYet;
}
Result<void> LoopControl::SetGain(double) {
    return NotYet;
}
Result<void> LoopControl::SetLeak(double) {
    return NotYet;
}
Result<void> LoopControl::CloseLoop() {
    return NotYet;
}
void LoopControl::OpenLoop() {}
Result<void> LoopControl::Optimise(std::vector<int>, int, double) {
    return NotYet;
}
Result<std::filesystem::path> LoopControl::SaveFlat(const std::string&) {
    return NotYet;
}
Result<void> LoopControl::SaveCalibration(const std::filesystem::path&) {
    return NotYet;
}
Result<void> LoopControl::LoadCalibration(const std::filesystem::path&) {
    return NotYet;
}
Result<LoopModelComparison> LoopControl::CompareModel() {
    return NotYet;
}
LoopControlStatus LoopControl::Status() const {
    return {};
}
LoopPicture LoopControl::Picture() const {
    return {};
}
LoopSlopes LoopControl::Slopes() const {
    return {};
}
int LoopControl::Actuators() const {
    return 0;
}
std::vector<double> LoopControl::FlatVolts() const {
    return {};
}
void LoopControl::MirrorChanged(const std::string&) {}
