// ActuatorMapBox: current actuator map text and the "Load Map" button.
#include "ui/devices/ActuatorMapBox.h"

#include "app/MirrorLoader.h"
#include "ui/devices/FileActuatorMapDialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

// Shows the map text in a line edit and passes a button press on to the loader. A click lends the
// box's own dialog to the loader, runs the load and takes the dialog back. Nothing in the click
// writes to the edit: its text starts as NoMapText and is replaced only through
// ShowActuatorMapText. A null dialog argument is replaced by a FileActuatorMapDialog with this box
// as its parent widget.
ActuatorMapBox::ActuatorMapBox(MirrorLoader& mirrors, std::unique_ptr<ActuatorMapDialog> dialog,
                               QWidget* parent)
    : QGroupBox(QStringLiteral("Current Actuator Map"), parent), Mirrors(mirrors),
      Dialog(dialog ? std::move(dialog) : std::make_unique<FileActuatorMapDialog>(this)),
      CurrentActuatorMapEditBox(new QLineEdit(QString::fromLatin1(MirrorLoader::NoMapText), this)),
      LoadActuatorMapButton(new QPushButton(QStringLiteral("Load Map"), this)) {
    setObjectName(QStringLiteral("ActuatorMapGroupBox"));
    CurrentActuatorMapEditBox->setObjectName(QStringLiteral("CurrentActuatorMapEditBox"));
    LoadActuatorMapButton->setObjectName(QStringLiteral("LoadActuatorMapButton"));

    auto* row = new QHBoxLayout(this);
    row->addWidget(CurrentActuatorMapEditBox, 1);
    row->addWidget(LoadActuatorMapButton);

    connect(LoadActuatorMapButton, &QPushButton::clicked, this, [this] { LoadActuatorMapButtonClick(); });
}

// Defaulted here and not in the header, because the unique_ptr needs the complete
// ActuatorMapDialog to delete it and the header only forward-declares that class.
ActuatorMapBox::~ActuatorMapBox() = default;

void ActuatorMapBox::ShowActuatorMapText(const std::string& text) {
    CurrentActuatorMapEditBox->setText(QString::fromStdString(text));
}

void ActuatorMapBox::LoadActuatorMapButtonClick() {
    // The loader borrows the dialog only for this load, so it never holds a pointer that
    // outlives the box.
    Mirrors.SetMapDialog(Dialog.get());
    Mirrors.LoadActuatorMap(ActuatorMapSource::Chosen);
    Mirrors.SetMapDialog(nullptr);
}
