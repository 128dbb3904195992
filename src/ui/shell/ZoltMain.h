// ZoltMain: the program's entry point, shared by the program and its start-up tests.
#pragma once

class Notices;

struct ZoltMainOptions {
    // Where messages go; null: message boxes.
    Notices* MessageSink = nullptr;
    // Quit as soon as the main window has painted once (start-up tests and measurements).
    bool QuitWhenPainted = false;
    // Print "first paint after N ms" on standard output when the main window first paints.
    bool ReportStartupTime = false;
};

// Guards against a second copy, builds the windows and runs the event loop. Returns the exit code.
int ZoltMain(int argc, char** argv, const ZoltMainOptions& options = {});
