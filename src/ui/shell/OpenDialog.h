// OpenDialog: which dialog of the program is open in front of its windows.
#pragma once

#include <QString>

#include <optional>

// The title of the modal dialog or message box the operator has in front of the windows (its
// object name when it has no title), nothing when none is open.
std::optional<QString> OpenDialogTitle();
