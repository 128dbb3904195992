// GroupSetupWidget: the control-group part of the "Mapping Setup" page.
#pragma once

#include "shaping/ControlGroupsView.h"

#include <QWidget>

class ControlGroups;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class UpDownArrows;

// Shows the current group and its members and offers the group presets. Controls carry their
// component names as object names. The widget registers itself with the group table for the
// life of the widget.
class GroupSetupWidget : public QWidget, public ControlGroupsView {
    Q_OBJECT
public:
    explicit GroupSetupWidget(ControlGroups& groups, QWidget* parent = nullptr);
    ~GroupSetupWidget() override;

    // Showing the page needs nothing refreshed: the controls follow every change as it happens.
    void RefreshGroupSetupPage() {}

    // ControlGroupsView
    void SetGroupRange(int min, int max, int position) override;
    void ShowCurrentGroup(int group) override;
    void ShowGroupMembers(const std::vector<std::string>& lines) override;

    // Handlers.
    void OnGroupNumberEditBoxChange();
    void OnGroupNumberUpDownClick();
    void OnGroupResetButtonClick();
    void OnSet1to1ButtonClick();
    void OnSetRingsButtonClick();

private:
    ControlGroups& Groups;
    QGroupBox* GroupMemberGroupBox;
    QLabel* GroupNumberLabel;
    QLineEdit* GroupNumberEditBox;
    UpDownArrows* GroupNumberUpDown;
    QLabel* GroupMemberBoxLabel;
    QPlainTextEdit* GroupMembersMemoBox;
    QLabel* Group0NoteLabel;
    QGroupBox* PresetsGroupBox;
    QPushButton* GroupResetButton;
    QPushButton* Set1to1Button;
    QPushButton* SetRingsButton;
};
