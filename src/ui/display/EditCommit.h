// EditCommit: runs an edit box's rule when the operator commits the edit, not on each keystroke.
#pragma once

#include <functional>

class QLineEdit;
class QObject;

// Calls apply when the operator commits an edit of box: Enter, or leaving the box after typing
// in it. Keystrokes alone run nothing, so a rule that rewrites the box (a clamp, a format) does
// not fight the typing: "10" is not held as "1" first, and Backspace can empty the box. Text set
// by the program is no edit and runs nothing. Lives as long as context.
void ConnectEditCommit(QLineEdit* box, QObject* context, std::function<void()> apply);

// Commits a pending edit of box now: an arrow beside the box steps from what was typed.
void CommitPendingEdit(QLineEdit* box);
