// StatusKind: what a message for the main window's status line is, which decides whether it shows.
#pragma once

// The values are the numbers the status line has always used for them.
enum class StatusKind : int {
    Information = 0,     // shown
    CyclingStarted = 5,  // shown: pattern cycling runs
    CyclingStopping = 6, // shown: pattern cycling ends
    FileScanned = 7,     // not shown: a setup page shows the scan itself
};
