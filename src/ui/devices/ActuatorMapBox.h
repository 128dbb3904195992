// ActuatorMapBox: the "Current Actuator Map" box of the "Mapping Setup" page.
#pragma once

#include <QGroupBox>

#include <memory>
#include <string>

class ActuatorMapDialog;
class MirrorLoader;
class QLineEdit;
class QPushButton;

// Shows which actuator map is in use and loads one the operator picks. The box itself is
// ActuatorMapGroupBox; the window forwards the loader's map text to ShowActuatorMapText.
class ActuatorMapBox : public QGroupBox {
    Q_OBJECT
public:
    // dialog: how the map file is picked; null = the file dialog.
    explicit ActuatorMapBox(MirrorLoader& mirrors, std::unique_ptr<ActuatorMapDialog> dialog = nullptr,
                            QWidget* parent = nullptr);
    ~ActuatorMapBox() override;

    // CurrentActuatorMapEditBox.
    void ShowActuatorMapText(const std::string& text);

    // Handler of LoadActuatorMapButton.
    void LoadActuatorMapButtonClick();

private:
    MirrorLoader& Mirrors;
    std::unique_ptr<ActuatorMapDialog> Dialog;
    QLineEdit* CurrentActuatorMapEditBox;
    QPushButton* LoadActuatorMapButton;
};
