// FileDialog: an open or save dialog as the window configures and shows it.
#pragma once

#include <string>

// The main window's shared open and save dialogs. A handler sets the properties it needs and
// calls Execute; the properties it leaves alone keep the values of the dialog's previous use, as
// the operator expects from a dialog that remembers where it was. Filter uses the bar syntax
// "Description|mask|Description|mask"; the window's dialogs translate it to their own form.
class FileDialog {
public:
    virtual ~FileDialog() = default;

    // Shows the dialog; true when the operator confirmed a file, whose full path is then FileName.
    virtual bool Execute() = 0;

    std::string Title;
    std::string InitialDir;
    std::string DefaultExt; // without the dot
    std::string Filter;
    std::string FileName;
    bool OverwritePrompt = false;
};
