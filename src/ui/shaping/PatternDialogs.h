// PatternDialogs: how the window's open and save dialogs are set up for each kind of pattern file.
#pragma once

#include "devices/PatternFiles.h"

#include <filesystem>

class FileDialog;

// Sets the default extension, the initial folder, title, filter and (save dialogs) overwrite
// prompt of the dialog for use; the file name stays as the dialog's last use left it.
void ConfigurePatternDialog(FileDialog& dialog, PatternFileUse use, const std::filesystem::path& folder);
