// MirrorDisplayControl: what a click on the mirror display does, and the click step, Set-All value,
// mouse mode and current group that the main window's panel and the voltage window share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ControlGroups;
class MirrorInfo;
class TActuatorPlot;
class ZOLToutputThread;

// The hints of the two mouse modes.
inline constexpr const char* VoltageModeHint =
    "Left Click to Increase. Right Click to Decrease. Middle Click to Zero.";
inline constexpr const char* GroupModeHint = "Left Click add to Group. Right Click remove from Group.";

// Mouse buttons as ClickDisplayElement takes them.
inline constexpr int ClickLeft = 1;
inline constexpr int ClickRight = 0;
inline constexpr int ClickMiddle = -1;

// No display element under the pointer.
inline constexpr int NoElement = -1;

// Each window that shows the shared values implements this; every change is sent to all of them,
// the window where it was made included, so the two never show different values.
class MirrorDisplayControlView {
public:
    virtual ~MirrorDisplayControlView() = default;
    virtual void StepChanged(int step) = 0;
    virtual void SetAllChanged(int value) = 0;
    virtual void MouseModeChanged(int item, const std::string& hint) = 0;
    virtual void GroupChanged(int group) = 0;
};

// Runs on the GUI thread only. Borrows everything it works on; output may be null.
class MirrorDisplayControl {
public:
    MirrorDisplayControl(const MirrorInfo& mirror, TActuatorPlot& plot, ControlGroups& groups,
                         ZOLToutputThread* output);
    ~MirrorDisplayControl();
    MirrorDisplayControl(const MirrorDisplayControl&) = delete;
    MirrorDisplayControl& operator=(const MirrorDisplayControl&) = delete;

    void AddView(MirrorDisplayControlView* view);
    void RemoveView(MirrorDisplayControlView* view);

    // The window's status line (a click that cannot change anything says why there).
    std::function<void(const std::string&)> ShowStatus = [](const std::string&) {};

    // The shared values.
    int VoltageStep() const { return Step; }
    bool MouseVoltageMode() const { return VoltageMode; }
    int MouseModeItem() const { return VoltageMode ? 0 : 1; }
    std::string MouseModeHint() const { return VoltageMode ? VoltageModeHint : GroupModeHint; }
    int SetAllValue() const; // TActuatorPlot's SetAllVoltage
    int CurrentGroup() const;

    // Element e clicked with action ClickLeft, ClickRight or ClickMiddle. In voltage mode it steps
    // the voltage of e's group (an extra channel alone) within 0..LimitVoltage and sends all
    // voltages; an actuator without a driver channel changes nothing and the status line says
    // NotConnectedText. In group mode it moves e into the current group (left) or group 0.
    void ClickDisplayElement(int element, int action);
    static std::string NotConnectedText(int element);

    // VoltageStep = max(1, v).
    void SetVoltageStep(int v);
    // SetAllVoltage = v held to 0..999 (applying it clamps to the mirror's limit).
    void SetSetAllValue(int v);
    // Selects the current group (wrapping into range) and shows it everywhere.
    void ChooseGroup(int g);
    // Item 0: voltage mode, item 1: group mode; other items are ignored.
    void SetMouseMode(int item);

    // The buttons: one voltage on every actuator, only while the display has actuators.
    void SetAllButtonClick();
    void ZeroAllButtonClick();

    // Handlers of the edits and arrows, shared by both windows. Text that is not an integer gives
    // step 1, the current Set-All value and group 1; the step arrows step from the edit's text
    // (-2 when it is no integer), the Set-All arrows from the stored value.
    void StepEditChanged(std::string_view text);
    void StepArrowClick(std::string_view stepText, bool up);
    void SetAllEditChanged(std::string_view text);
    void SetAllArrowClick(bool up);
    void GroupEditChanged(std::string_view text);
    // The group arrows move the up-down's position within the group range (wrapping), then
    // select that group.
    void GroupArrowClick(bool up);
    int GroupUpDownPosition() const { return GroupPosition; }
    int GroupUpDownMax() const { return GroupMax; }

    // Pixels per metre for a field of width x height: min(width, height) / (Diameter x 1.05).
    // False (scale untouched) for a mirror without a positive finite diameter.
    bool FieldScale(int width, int height, double& scale) const;
    static bool FieldScale(double diameter, int width, int height, double& scale);

    // The element drawn at (x, y) of a field of width x height at scale pixels per metre (lowest
    // slot first), or NoElement.
    int HitTestField(int width, int height, double scale, int x, int y) const;
    static int HitTestField(const TActuatorPlot& plot, int width, int height, double scale, int x, int y);
    // The extra channel whose box in a column of width covers y, or NoElement.
    int HitTestExtra(int width, int y) const;
    static int HitTestExtra(const TActuatorPlot& plot, int width, int y);

    // What hovering element shows: "Actuator 5: 40 V, driver channel 12, group 3" (or "not
    // connected to a driver channel", "group 0 (no group)"); for an extra channel its column name,
    // voltage and driver channel. Empty for NoElement. At a thousand actuators the drawn labels
    // cannot be read; this is how an operator reads one actuator.
    std::string ElementToolTip(int element) const;

    const MirrorInfo& Mirror() const { return MirrorDesc; }
    TActuatorPlot& Plot() const { return PlotModel; }

private:
    class GroupsAdapter;
    void VoltageClick(int element, int action);
    void GroupClick(int element, int action);

    const MirrorInfo& MirrorDesc;
    TActuatorPlot& PlotModel;
    ControlGroups& Groups;
    ZOLToutputThread* Output;
    std::unique_ptr<GroupsAdapter> GroupsView;
    std::vector<MirrorDisplayControlView*> Views;

    int Step = 10;
    bool VoltageMode = true;
    // The group up-downs (no table yet: the control's own default range).
    int GroupMin = 0;
    int GroupMax = 100;
    int GroupPosition = 0;
};
