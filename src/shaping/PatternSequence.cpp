// PatternSequence: selection, application, editing, files and cycling of the pattern set.
#include "shaping/PatternSequence.h"

#include "devices/DM.h"
#include "devices/MirrorInfo.h"
#include "model/TActuatorPlot.h"
#include "platform/Notices.h"
#include "platform/ProfileIni.h"
#include "shaping/ControlGroups.h"
#include "shaping/PatternSequenceView.h"
#include "shaping/RunModes.h"

#include <algorithm>
#include <climits>

namespace {

// The Windows virtual key codes the list reacts to: Page Up, Page Down, End, Home and the arrows.
constexpr int FirstListKey = 33;
constexpr int LastListKey = 40;

std::string FilePart(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

PatternSequence::PatternSequence(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups& groups,
                                 RunModes& modes, RunTimerControl& runTimer, Notices& notices,
                                 std::filesystem::path startDirectory)
    : Mirror(mirror), Plot(plot), Groups(groups), Modes(modes), Timer(runTimer), Notice(notices),
      StartDirectory(std::move(startDirectory)) {
    // The function kept in Modes holds a bare pointer to this object, so the destructor has to
    // clear it. Modes must outlive this object for that.
    Modes.SelectNextPattern = [this] { SelectPattern(CurrentPattern + 1); };
}

PatternSequence::~PatternSequence() {
    Modes.SelectNextPattern = nullptr;
}

int PatternSequence::CyclingDelay() const {
    return Modes.CyclingDelay;
}

int PatternSequence::MirrorActuators() const {
    // Without a model the count is 0, and loading or saving a single pattern then works with an
    // empty voltage list.
    return Mirror.Model ? std::clamp(Mirror.Model->Actuators, 0, MaxMirrorActuators) : 0;
}

void PatternSequence::ShowTotal() {
    if (View)
        View->ShowPatternTotal(std::to_string(Set.PatternCount()));
}

void PatternSequence::SelectPattern(int index) {
    if (Set.PatternCount() > 0) {
        if (index < 0)
            index = Set.PatternCount() - 1;
        if (index > Set.PatternCount() - 1)
            index = 0;
        CurrentPattern = index;
        if (View) {
            View->SelectPatternLine(index);
            View->ShowPatternNumber(std::to_string(index + 1));
        }
    } else {
        CurrentPattern = 0;
        if (View)
            View->ShowPatternNumber("0");
    }
    Groups.VoltagesReplaced(VoltageChange::Shape);
    ApplyCurrentPattern();
}

void PatternSequence::ApplyCurrentPattern() {
    // A set made for a larger mirror has values for actuators this mirror does not have: they
    // name no actuator, so they are not put on any.
    const int count = std::min(Set.VoltageCount(), Groups.TableActuators());
    // Each value goes to the whole group of its actuator, so within a shared group the
    // highest-numbered actuator decides. If actuators 0 and 2 share a group and have values 50 and
    // 80, both end at 80. The same holds for the unassigned actuators in group 0.
    for (int i = 0; i < count; ++i)
        Groups.SetGroupVoltage(Groups.GroupOfActuator(i), Set.GetVoltage(CurrentPattern, i));
    Groups.ApplyVoltages();
}

void PatternSequence::StoreVoltagesInPattern(int index) {
    const int n = Plot.ShapeCount();
    // The voltage count belongs to the whole set, not to this pattern alone.
    Set.SetVoltageCount(n);
    for (int i = 0; i < n; ++i)
        Set.SetVoltage(index, i, Plot.GetActuatorVoltage(i));
}

void PatternSequence::RefreshPatternList() {
    if (!View)
        return;
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(Set.PatternCount()));
    for (int p = 0; p < Set.PatternCount(); ++p)
        names.push_back(Set.GetPatternName(p));
    View->ShowPatternList(names);
    // Marks the first line in the view only; CurrentPattern is unchanged, so the callers follow
    // with SelectPattern to bring the two together.
    View->SelectPatternLine(0);
}

void PatternSequence::SetCyclingDelay(int ms) {
    Modes.CyclingDelay = std::clamp(ms, MinCyclingDelay, MaxCyclingDelay);
    // Shows the clamped value, so an entry outside the range is replaced in the box.
    if (View)
        View->ShowCyclingDelay(std::to_string(Modes.CyclingDelay));
    Timer.SetInterval(Modes.CyclingDelay);
}

std::filesystem::path PatternSequence::FolderFor(PatternFileUse use) const {
    return PatternFolderFor(use, StartDirectory);
}

std::optional<std::filesystem::path>
PatternSequence::ChooseFile(PatternFileUse use, const std::optional<std::string>& suggested) {
    if (!View)
        return std::nullopt;
    return View->ChoosePatternFile(use, FolderFor(use), suggested);
}

Result<void> PatternSequence::Reported(Result<void> result) {
    if (!result)
        Notice.Inform(result.Error());
    return result;
}

void PatternSequence::OnPatternLoadClick() {
    // Cancel leaves the mirror as it is.
    if (const std::optional<std::filesystem::path> path =
            ChooseFile(PatternFileUse::LoadSingle, std::nullopt))
        (void)LoadPatternFile(*path);
}

Result<void> PatternSequence::LoadPatternFile(const std::filesystem::path& path) {
    const int n = MirrorActuators();
    const Result<PatternInfo> pattern = ReadSinglePattern(path, n);
    if (!pattern)
        return Reported(Failure{pattern.Error()});
    // Value i belongs to actuator i, so it goes to the group that holds actuator i.
    for (int i = 0; i < n; ++i)
        Groups.SetGroupVoltage(Groups.GroupOfActuator(i), pattern->Voltages[static_cast<size_t>(i)]);
    Groups.ApplyReplacedVoltages();
    return {};
}

void PatternSequence::OnPatternSaveClick() {
    if (const std::optional<std::filesystem::path> path =
            ChooseFile(PatternFileUse::SaveSingle, std::nullopt))
        (void)SavePatternFile(*path);
}

Result<void> PatternSequence::SavePatternFile(const std::filesystem::path& path) {
    const int n = MirrorActuators();
    PatternInfo pattern;
    pattern.Voltages.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        pattern.Voltages[static_cast<size_t>(i)] = Plot.GetActuatorVoltage(i);
    return Reported(SaveSinglePattern(path, pattern, n));
}

void PatternSequence::OnPatternSetLoadClick() {
    // Cancel and a refused file leave the set, the page and the mirror as they are.
    if (const std::optional<std::filesystem::path> path = ChooseFile(PatternFileUse::LoadSet, std::nullopt))
        (void)LoadSetFile(*path);
}

Result<void> PatternSequence::LoadSetFile(const std::filesystem::path& path) {
    if (Result<void> loaded = Set.LoadSet(path); !loaded)
        return Reported(std::move(loaded));
    ShowLoadedSet();
    return {};
}

void PatternSequence::ShowLoadedSet() {
    if (View) {
        View->ShowSequenceFileName(FilePart(Set.FileName));
        View->ShowSequenceName(Set.PatternSetName);
    }
    ShowTotal();
    // The list has to be filled before SelectPattern marks a line in it.
    RefreshPatternList();
    SelectPattern(0);
    ApplyCurrentPattern();
}

void PatternSequence::OnPatternSetSaveClick(const std::string& descriptor, const std::string& fileName) {
    if (!View)
        return;
    std::string description = descriptor;
    std::string name = fileName;
    if (description.empty() && !name.empty())
        description = name;
    else if (!description.empty() && name.empty())
        name = description;
    const std::optional<std::string> entered =
        View->AskText("Pattern Sequence Save", "Sequence Descriptor?", description);
    if (!entered)
        return;
    Set.PatternSetName = *entered;
    View->ShowSequenceName(*entered);
    if (const std::optional<std::filesystem::path> path = ChooseFile(PatternFileUse::SaveSet, name))
        (void)SaveSetFile(*path);
}

Result<void> PatternSequence::SaveSetFile(const std::filesystem::path& path) {
    if (Result<void> saved = Set.SaveSet(path); !saved)
        return Reported(std::move(saved));
    if (View)
        View->ShowSequenceFileName(FilePart(Set.FileName));
    return {};
}

void PatternSequence::OnPatternSetClearClick() {
    Set.ClearPatterns();
    RefreshPatternList();
    SelectPattern(0);
    ShowTotal();
    if (View) {
        View->ShowSequenceFileName("");
        View->ShowSequenceName("");
    }
}

void PatternSequence::CreatePattern(bool insert) {
    if (!View)
        return;
    // The suggested number is the count before the new pattern is added, so an empty set suggests
    // "Pattern 0".
    const std::optional<std::string> name =
        View->AskText("Pattern Create", "Pattern Name?", "Pattern " + std::to_string(Set.PatternCount()));
    if (!name)
        return;
    const int index = insert ? Set.InsertPattern(CurrentPattern) : Set.AddPattern();
    Set.SetPatternName(index, *name);
    // Must come before SelectPattern, which puts the pattern's stored voltages on the mirror: the
    // new pattern has to hold the present shape by then, or the mirror would lose it.
    StoreVoltagesInPattern(index);
    RefreshPatternList();
    SelectPattern(index);
    ShowTotal();
}

void PatternSequence::OnPatternAddClick() {
    CreatePattern(false);
}

void PatternSequence::OnPatternInsertClick() {
    CreatePattern(true);
}

void PatternSequence::OnPatternDeleteClick() {
    // The index handed back becomes the new selection, and its voltages go to the mirror at once.
    const int index = Set.DeletePattern(CurrentPattern);
    RefreshPatternList();
    SelectPattern(index);
    ShowTotal();
}

void PatternSequence::OnPatternNumberChange(std::string_view text) {
    // Text that is no integer stands for the current number, so the same pattern is selected again
    // and its number is written back into the box. An entry of 0 becomes index -1 and selects the
    // last pattern.
    const int number = ProfileIni::ParseInteger(text).value_or(CurrentPattern + 1);
    // Any index below 0 wraps to the last pattern, so the smallest number needs no subtraction.
    SelectPattern(number == INT_MIN ? -1 : number - 1);
}

void PatternSequence::OnPatternNumberUpDnClick(bool up) {
    // The up arrow moves up the list, towards pattern 1.
    SelectPattern(up ? CurrentPattern - 1 : CurrentPattern + 1);
}

void PatternSequence::OnPatternTotalBoxChange() {
    // Writes the real count over whatever was typed, so the box cannot change the total.
    ShowTotal();
}

void PatternSequence::OnPatternListMouseUp(bool leftButton, int line) {
    if (leftButton && line >= 0)
        SelectPattern(line);
}

void PatternSequence::OnPatternListKeyUp(int key, int selectedLine, int lineCount) {
    // Other keys do not move the selection in the list, so they must not apply a pattern again.
    if (key < FirstListKey || key > LastListKey)
        return;
    int line = lineCount - 1;
    while (line > 0 && line != selectedLine)
        --line;
    SelectPattern(line);
}

void PatternSequence::OnPatternDelayChange(std::string_view text) {
    // Unreadable text falls back to the present delay, which is then shown again.
    SetCyclingDelay(ProfileIni::ParseInteger(text).value_or(CyclingDelay()));
}

void PatternSequence::OnPatternCyclingDelayUpDnClick(bool up) {
    // The step may leave the range by one at either end; SetCyclingDelay brings it back.
    SetCyclingDelay(up ? CyclingDelay() + 1 : CyclingDelay() - 1);
}

void PatternSequence::OnPatternCyclingRunClick() {
    if (View)
        View->ShowStatus(StatusKind::CyclingStarted, "Cycling patterns");
    Modes.SetRunMode(rmPatternCycle, rsRunning);
}

void PatternSequence::OnPatternCyclingPauseClick() {
    Modes.SetRunMode(rmPatternCycle, rsPaused);
}

void PatternSequence::OnPatternCyclingStepClick() {
    SelectPattern(CurrentPattern + 1);
}

void PatternSequence::OnPatternCyclingStopClick() {
    if (View)
        View->ShowStatus(StatusKind::CyclingStopping, "Stopping pattern cycling");
    Modes.SetRunMode(rmPatternCycle, rsStopped);
    SelectPattern(0);
    Groups.SetAllVoltages(0);
}
