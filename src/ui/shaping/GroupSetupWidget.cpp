// GroupSetupWidget: group membership display and group presets of the "Mapping Setup" page.
#include "ui/shaping/GroupSetupWidget.h"

#include "shaping/ControlGroups.h"
#include "ui/display/EditCommit.h"
#include "ui/display/UpDownArrows.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <cstdint>

GroupSetupWidget::GroupSetupWidget(ControlGroups& groups, QWidget* parent)
    : QWidget(parent), Groups(groups),
      GroupMemberGroupBox(new QGroupBox(QStringLiteral("Group Membership"), this)),
      GroupNumberLabel(new QLabel(QStringLiteral("Group"), GroupMemberGroupBox)),
      GroupNumberEditBox(new QLineEdit(QStringLiteral("0"), GroupMemberGroupBox)),
      GroupNumberUpDown(new UpDownArrows(QStringLiteral("GroupNumberUpDown"),
                                         QStringLiteral("Control group to display"), GroupMemberGroupBox)),
      GroupMemberBoxLabel(new QLabel(QStringLiteral("Members"), GroupMemberGroupBox)),
      GroupMembersMemoBox(new QPlainTextEdit(GroupMemberGroupBox)),
      Group0NoteLabel(
          new QLabel(QStringLiteral("Note: Group 0 holds unassigned actuators"), GroupMemberGroupBox)),
      PresetsGroupBox(new QGroupBox(QStringLiteral("Group Presets"), this)),
      GroupResetButton(new QPushButton(QStringLiteral("Clear Groups"), PresetsGroupBox)),
      Set1to1Button(new QPushButton(QStringLiteral("1:1 Mapping"), PresetsGroupBox)),
      SetRingsButton(new QPushButton(QStringLiteral("Rings"), PresetsGroupBox)) {
    GroupMemberGroupBox->setObjectName(QStringLiteral("GroupMemberGroupBox"));
    GroupMemberGroupBox->setToolTip(QStringLiteral("Displays control group information"));
    GroupNumberLabel->setObjectName(QStringLiteral("GroupNumberLabel"));
    GroupNumberEditBox->setObjectName(QStringLiteral("GroupNumberEditBox"));
    GroupNumberEditBox->setToolTip(QStringLiteral("Control group to display"));
    GroupNumberEditBox->setMaximumWidth(60);
    GroupNumberUpDown->SetWrap(true);
    GroupNumberUpDown->SetRange(0, 100);
    GroupNumberUpDown->SetPosition(0);
    GroupMemberBoxLabel->setObjectName(QStringLiteral("GroupMemberBoxLabel"));
    GroupMembersMemoBox->setObjectName(QStringLiteral("GroupMembersMemoBox"));
    GroupMembersMemoBox->setToolTip(QStringLiteral("Control group members"));
    GroupMembersMemoBox->setReadOnly(true);
    GroupMembersMemoBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Group0NoteLabel->setObjectName(QStringLiteral("Group0NoteLabel"));
    PresetsGroupBox->setObjectName(QStringLiteral("PresetsGroupBox"));
    GroupResetButton->setObjectName(QStringLiteral("GroupResetButton"));
    GroupResetButton->setToolTip(QStringLiteral("Places all actuators in the \"idle\" control group"));
    Set1to1Button->setObjectName(QStringLiteral("Set1to1Button"));
    Set1to1Button->setToolTip(QStringLiteral("Maps every actuator to its own control group"));
    SetRingsButton->setObjectName(QStringLiteral("SetRingsButton"));
    SetRingsButton->setToolTip(QStringLiteral("Maps actuators to control groups in rings"));

    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(GroupNumberLabel);
    numberRow->addWidget(GroupNumberEditBox);
    numberRow->addWidget(GroupNumberUpDown);
    numberRow->addStretch();
    auto* membership = new QVBoxLayout(GroupMemberGroupBox);
    membership->addLayout(numberRow);
    membership->addWidget(GroupMemberBoxLabel);
    membership->addWidget(GroupMembersMemoBox, 1);
    membership->addWidget(Group0NoteLabel);

    auto* presets = new QVBoxLayout(PresetsGroupBox);
    presets->addWidget(GroupResetButton);
    presets->addWidget(Set1to1Button);
    presets->addWidget(SetRingsButton);

    auto* instructions = new QVBoxLayout;
    const char* texts[] = {
        "To change group membership:",
        "In Mirror Display Select \"Group Add/Delete\".",
        "Choose \"Group\" number at top center.",
        "Left mouse click actuator to add it to group.",
        "Right mouse click actuator delete from group.",
    };
    int line = 1;
    for (const char* text : texts) {
        auto* label = new QLabel(QString::fromLatin1(text), this);
        label->setObjectName(QStringLiteral("GroupInstructionLabel%1").arg(line++));
        instructions->addWidget(label);
    }
    instructions->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(PresetsGroupBox);
    right->addLayout(instructions, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(GroupMemberGroupBox, 1);
    layout->addLayout(right);

    // The number applies when committed (Enter, leaving the box), so typing "12" does not pass
    // through group 1, and an emptied box is not group 1 at once.
    ConnectEditCommit(GroupNumberEditBox, this, [this] { OnGroupNumberEditBoxChange(); });
    connect(GroupNumberUpDown, &UpDownArrows::Up, this, [this] { OnGroupNumberUpDownClick(); });
    connect(GroupNumberUpDown, &UpDownArrows::Down, this, [this] { OnGroupNumberUpDownClick(); });
    connect(GroupResetButton, &QPushButton::clicked, this, [this] { OnGroupResetButtonClick(); });
    connect(Set1to1Button, &QPushButton::clicked, this, [this] { OnSet1to1ButtonClick(); });
    connect(SetRingsButton, &QPushButton::clicked, this, [this] { OnSetRingsButtonClick(); });

    Groups.AddView(this);
}

// Unregisters while the child controls still exist; they are destroyed after this body. Groups is
// not owned and has to outlive the widget.
GroupSetupWidget::~GroupSetupWidget() {
    Groups.RemoveView(this);
}

// The range goes first because SetPosition clamps to the range in force. With 0 to 100 still set,
// position 150 of a new range 0 to 200 would end up as 100. Neither call emits Up or Down, so no
// group is selected from here.
void GroupSetupWidget::SetGroupRange(int min, int max, int position) {
    GroupNumberUpDown->SetRange(min, max);
    GroupNumberUpDown->SetPosition(position);
}

// The arrows are moved first, so they already agree when the text change runs the handler. The
// next arrow click then steps from this group and not from an older position.
void GroupSetupWidget::ShowCurrentGroup(int group) {
    GroupNumberUpDown->SetPosition(group);
    const QString text = QString::number(group);
    // A new text raises the change handler, which selects the same group once more.
    if (GroupNumberEditBox->text() != text)
        GroupNumberEditBox->setText(text);
}

// Replaces the whole text. Line breaks go only between entries, and an empty vector leaves the box
// empty.
void GroupSetupWidget::ShowGroupMembers(const std::vector<std::string>& lines) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list.append(QString::fromStdString(line));
    GroupMembersMemoBox->setPlainText(list.join(QLatin1Char('\n')));
}

// The ok flag decides, not the number, so a typed 0 selects group 0. Empty text, "abc" or a number
// too large for int selects group 1. A negative number parses and is passed on as it is.
void GroupSetupWidget::OnGroupNumberEditBoxChange() {
    bool ok = false;
    const int group = GroupNumberEditBox->text().toInt(&ok);
    Groups.SelectCurrentGroup(ok ? group : 1);
}

// Serves both arrows: the position has already been stepped when the signal arrives, so the
// direction is not needed. With the range 0 to 100 and wrapping on, Up at 100 selects group 0.
void GroupSetupWidget::OnGroupNumberUpDownClick() {
    Groups.SelectCurrentGroup(static_cast<std::int16_t>(GroupNumberUpDown->Position()));
}

// Like the other two presets, this changes no control itself; the member list is rewritten only
// when Groups calls ShowGroupMembers.
void GroupSetupWidget::OnGroupResetButtonClick() {
    Groups.ClearGroups();
}

void GroupSetupWidget::OnSet1to1ButtonClick() {
    Groups.SetOneToOneGroups();
}

void GroupSetupWidget::OnSetRingsButtonClick() {
    Groups.SetRingGroups();
}
