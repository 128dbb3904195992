// PatternSequence: the Sequence page's state and handlers: selecting, applying, storing and
// editing patterns, pattern files, and timed cycling through the run modes.
#pragma once

#include "shaping/PatternUtil.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class ControlGroups;
class MirrorInfo;
class Notices;
class PatternSequenceView;
class RunModes;
class RunTimerControl;
class TActuatorPlot;

// Runs on the GUI thread. Every object it works on is borrowed from the main window. Voltages
// reach the mirror only through the control groups (SetGroupVoltage, then ApplyVoltages). The
// handlers take what their controls hold; the window's widgets call them and nothing else.
class PatternSequence {
public:
    // Sets the run modes' hook for the next pattern; modes must outlive this object.
    PatternSequence(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups& groups, RunModes& modes,
                    RunTimerControl& runTimer, Notices& notices, std::filesystem::path startDirectory);
    // Takes the hook back from the run modes.
    ~PatternSequence();
    PatternSequence(const PatternSequence&) = delete;
    PatternSequence& operator=(const PatternSequence&) = delete;

    // The page (null: nothing shown, and the handlers that need a dialog do nothing).
    void SetView(PatternSequenceView* view) { View = view; }

    PatternUtil Set;
    int CurrentPattern = 0;
    int CyclingDelay() const;

    // Selects pattern index (wrapping past either end), shows it, and puts it on the mirror.
    void SelectPattern(int index);
    // Value i of the selected pattern on the group of actuator i, for every actuator the pattern
    // has a value for; then ApplyVoltages.
    void ApplyCurrentPattern();
    // The displayed actuator voltages into pattern index (every pattern resized to the actuators).
    void StoreVoltagesInPattern(int index);
    void RefreshPatternList();
    // Holds the period to 1 .. 100000000 ms, shows it, and makes it the run timer's interval.
    void SetCyclingDelay(int ms);

    // The file operations of the handlers below once a file is chosen (a script names its file).
    // A failure has been told to the notices, and its message is given back; it changes nothing.
    // The first pattern of a pattern set, or a voltage set, onto the mirror.
    Result<void> LoadPatternFile(const std::filesystem::path& path);
    // The displayed actuator voltages as a one-pattern set.
    Result<void> SavePatternFile(const std::filesystem::path& path);
    // Replaces the set, shows it and puts its first pattern on the mirror.
    Result<void> LoadSetFile(const std::filesystem::path& path);
    // The set as it is, under the descriptor it has.
    Result<void> SaveSetFile(const std::filesystem::path& path);
    // Where the files of use are chosen from and saved to.
    std::filesystem::path FolderFor(PatternFileUse use) const;

    // Handlers.
    void OnPatternLoadClick();
    void OnPatternSaveClick();
    void OnPatternSetLoadClick();
    void OnPatternSetSaveClick(const std::string& descriptor, const std::string& fileName);
    void OnPatternSetClearClick();
    void OnPatternAddClick();
    void OnPatternInsertClick();
    void OnPatternDeleteClick();
    void OnPatternNumberChange(std::string_view text);
    void OnPatternNumberUpDnClick(bool up);
    void OnPatternTotalBoxChange();
    // line: the list line under the pointer, -1 for none.
    void OnPatternListMouseUp(bool leftButton, int line);
    // key: the Windows virtual key code (33..40 are the page, end, home and arrow keys);
    // selectedLine: -1 for none.
    void OnPatternListKeyUp(int key, int selectedLine, int lineCount);
    void OnPatternDelayChange(std::string_view text);
    void OnPatternCyclingDelayUpDnClick(bool up);
    void OnPatternCyclingRunClick();
    void OnPatternCyclingPauseClick();
    void OnPatternCyclingStepClick();
    void OnPatternCyclingStopClick();

    static constexpr int MinCyclingDelay = 1;
    static constexpr int MaxCyclingDelay = 100000000;

private:
    int MirrorActuators() const;
    std::optional<std::filesystem::path> ChooseFile(PatternFileUse use,
                                                    const std::optional<std::string>& suggested);
    // result, told to the notices when it is a failure.
    Result<void> Reported(Result<void> result);
    void ShowTotal();
    void ShowLoadedSet();
    void CreatePattern(bool insert);

    const MirrorInfo& Mirror;
    TActuatorPlot& Plot;
    ControlGroups& Groups;
    RunModes& Modes;
    RunTimerControl& Timer;
    Notices& Notice;
    const std::filesystem::path StartDirectory;
    PatternSequenceView* View = nullptr;
};
