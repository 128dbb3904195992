// HeadlessMain: the program without a window, driven through its script endpoint.
#pragma once

class Notices;

// True when the command line asks for the program without a window ("--headless").
bool HeadlessRequested(int argc, char** argv);

// Runs the program without a window: the same single-instance lock, settings file and device
// folder as the window, the same core, and the script endpoint always on. Ends with exit code 0
// on SIGTERM or SIGINT, leaving every channel with the code it was last written. Messages go to
// notices. Returns the exit code.
int HeadlessMain(int argc, char** argv, Notices& notices);
