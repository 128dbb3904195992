// FileActuatorMapDialog: the open-file dialog for a hand-picked actuator map.
#pragma once

#include "app/DeviceSetupView.h"

class QWidget;

// Runs a modal QFileDialog that opens in the given folder with the one map filter.
class FileActuatorMapDialog final : public ActuatorMapDialog {
public:
    explicit FileActuatorMapDialog(QWidget* parent = nullptr) : Parent(parent) {}

    std::optional<std::filesystem::path> ChooseActuatorMap(const std::filesystem::path& initialFolder,
                                                           const std::string& filterText,
                                                           const std::string& mask) override;

    // The Qt name filter for a filter entry: its text, with the mask added in parentheses when
    // the text does not already end with it.
    static std::string NameFilter(const std::string& filterText, const std::string& mask);

private:
    QWidget* Parent;
};
