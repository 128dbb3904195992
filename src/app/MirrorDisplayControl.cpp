// MirrorDisplayControl: click semantics, hit tests and the values both mirror views share.
#include "app/MirrorDisplayControl.h"

#include "devices/DM.h"
#include "devices/MirrorInfo.h"
#include "model/PixelArithmetic.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/ProfileIni.h"
#include "shaping/ControlGroups.h"
#include "shaping/ControlGroupsView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Turns clicks, arrows and edit texts of the mirror views into changes of the control groups and
// the plot model, and tells the registered views the new values. The hit tests turn pixels into an
// element index, actuators first and extra channels after them, which ClickDisplayElement passes
// to the voltage or the group handler by mouse mode. Group changes come back through
// GroupsAdapter, which keeps the range and position that the group arrows step through. Sums are
// formed in long long and narrowed by ClampToInt where they could leave the int range.
int ClampToInt(long long v) {
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

// Hears the control groups' display of the current group and the up-downs' range, which the
// group edits and arrows of both windows follow.
class MirrorDisplayControl::GroupsAdapter final : public ControlGroupsView {
public:
    explicit GroupsAdapter(MirrorDisplayControl& owner) : Owner(owner) {}

    // An upper bound below the lower one is raised to it, since std::clamp needs ordered bounds: a
    // range of 1 to 0 becomes 1 to 1.
    void SetGroupRange(int min, int max, int position) override {
        Owner.GroupMin = min;
        Owner.GroupMax = std::max(min, max);
        Owner.GroupPosition = std::clamp(position, Owner.GroupMin, Owner.GroupMax);
    }

    // The arrows' position is held within the range, while the views receive the group number as
    // it came.
    void ShowCurrentGroup(int group) override {
        Owner.GroupPosition = std::clamp(group, Owner.GroupMin, Owner.GroupMax);
        // Iterating over a copy keeps the loop valid when a view registers or unregisters during
        // the call. A view removed meanwhile is still called, so it must live until the loop ends.
        const std::vector<MirrorDisplayControlView*> views = Owner.Views;
        for (MirrorDisplayControlView* view : views)
            view->GroupChanged(group);
    }

private:
    MirrorDisplayControl& Owner;
};

MirrorDisplayControl::MirrorDisplayControl(const MirrorInfo& mirror, TActuatorPlot& plot,
                                           ControlGroups& groups, ZOLToutputThread* output)
    : MirrorDesc(mirror), PlotModel(plot), Groups(groups), Output(output),
      GroupsView(std::make_unique<GroupsAdapter>(*this)) {
    // Registered in the body, when the members that the adapter writes to have been built.
    Groups.AddView(GroupsView.get());
}

// The groups must outlive this object, because the adapter is unregistered here before it is
// destroyed.
MirrorDisplayControl::~MirrorDisplayControl() {
    Groups.RemoveView(GroupsView.get());
}

// Null and repeated views are ignored, so a view hears each change once.
void MirrorDisplayControl::AddView(MirrorDisplayControlView* view) {
    if (view != nullptr && std::find(Views.begin(), Views.end(), view) == Views.end())
        Views.push_back(view);
}

void MirrorDisplayControl::RemoveView(MirrorDisplayControlView* view) {
    std::erase(Views, view);
}

int MirrorDisplayControl::SetAllValue() const {
    return PlotModel.SetAllVoltage;
}

int MirrorDisplayControl::CurrentGroup() const {
    return Groups.CurrentGroup();
}

// With 37 actuators and 2 extra channels, elements 0 to 38 are accepted; other indices and other
// actions do nothing.
void MirrorDisplayControl::ClickDisplayElement(int element, int action) {
    if (action != ClickLeft && action != ClickRight && action != ClickMiddle)
        return;
    if (element < 0 || element >= PlotModel.ShapeCount() + PlotModel.ExtraCount())
        return;
    if (VoltageMode)
        VoltageClick(element, action);
    else
        GroupClick(element, action);
}

// Numbers are shown from one: element 0 is "Actuator 1". With 37 actuators, element 37 is
// "Surface" and 38 is "M1". Without an output thread the element reads as not connected.
std::string MirrorDisplayControl::ElementToolTip(int element) const {
    const int shapes = PlotModel.ShapeCount();
    if (element < 0 || element >= shapes + PlotModel.ExtraCount())
        return {};
    const int channel = Output != nullptr ? Output->ChannelMapEntry(element) : -1;
    const std::string wiring =
        channel >= 0 ? "driver channel " + std::to_string(channel + 1) : "not connected to a driver channel";
    if (element >= shapes) {
        // Named as the column names it.
        const int j = element - shapes;
        const std::string name = j == 0 ? "Surface" : "M" + std::to_string(j);
        return "Extra channel " + name + ": " + std::to_string(PlotModel.GetExtraVoltage(element)) + " V, " +
               wiring;
    }
    const int group = Groups.GroupOfActuator(element);
    return "Actuator " + std::to_string(element + 1) + ": " +
           std::to_string(PlotModel.GetActuatorVoltage(element)) + " V, " + wiring + ", group " +
           std::to_string(group) + (group == 0 ? " (no group)" : "");
}

std::string MirrorDisplayControl::NotConnectedText(int element) {
    return "Actuator " + std::to_string(element + 1) + " is not connected to a driver channel";
}

void MirrorDisplayControl::VoltageClick(int element, int action) {
    const int shapes = PlotModel.ShapeCount();
    if (element < shapes && !PlotModel.IsConnected(element)) {
        if (ShowStatus)
            ShowStatus(NotConnectedText(element));
        return;
    }
    const long long cur =
        element < shapes ? PlotModel.GetActuatorVoltage(element) : PlotModel.GetExtraVoltage(element);
    const long long limit = MirrorDesc.LimitVoltage;
    const long long step = Step;
    long long next = 0;
    if (action == ClickRight)
        next = cur < step ? 0 : cur - step;
    else if (action == ClickLeft)
        next = cur > limit - step ? limit : cur + step;
    // A limit below zero (a broken description) must not drive the mirror negative.
    next = std::max(0LL, next);
    if (next == cur)
        return;
    Groups.SetElementVoltage(element, ClampToInt(next));
    Groups.ApplyReplacedVoltages();
}

void MirrorDisplayControl::GroupClick(int element, int action) {
    // Extra channels keep their own groups: the column ignores clicks in this mode.
    if (element >= PlotModel.ShapeCount())
        return;
    const int target = action == ClickLeft ? Groups.CurrentGroup() : 0;
    // The group table refuses a group above the actuators (an extra channel's); the output
    // engine's copy follows the table.
    if (!Groups.HasTable() || target < 0 || target > Groups.TableActuators() ||
        element >= Groups.TableActuators())
        return;
    Groups.AssignToGroup(target, element);
    PlotModel.NeedsRedraw = true; // the group colours changed
}

// The step is at least 1, so a left or right click cannot turn into a move of zero or in the
// opposite direction.
void MirrorDisplayControl::SetVoltageStep(int v) {
    Step = std::max(1, v);
    const std::vector<MirrorDisplayControlView*> views = Views;
    for (MirrorDisplayControlView* view : views)
        view->StepChanged(Step);
}

// The value is clamped before the views hear it, so they show what is stored and not what was
// typed.
void MirrorDisplayControl::SetSetAllValue(int v) {
    PlotModel.SetAllVoltage = std::clamp(v, 0, 999);
    const std::vector<MirrorDisplayControlView*> views = Views;
    for (MirrorDisplayControlView* view : views)
        view->SetAllChanged(PlotModel.SetAllVoltage);
}

void MirrorDisplayControl::ChooseGroup(int g) {
    Groups.SelectCurrentGroup(g);
}

// Item 0 selects voltage clicks and item 1 group clicks. The mode is stored before the views are
// told, so a view that reads it back gets the new one.
void MirrorDisplayControl::SetMouseMode(int item) {
    if (item != 0 && item != 1)
        return;
    VoltageMode = item == 0;
    const std::string hint = MouseModeHint();
    const std::vector<MirrorDisplayControlView*> views = Views;
    for (MirrorDisplayControlView* view : views)
        view->MouseModeChanged(item, hint);
}

void MirrorDisplayControl::SetAllButtonClick() {
    if (PlotModel.ShapeCount() > 0)
        Groups.SetAllVoltages(PlotModel.SetAllVoltage);
}

void MirrorDisplayControl::ZeroAllButtonClick() {
    if (PlotModel.ShapeCount() > 0)
        Groups.SetAllVoltages(0);
}

// Text that is not a number becomes -1, which SetVoltageStep raises to 1.
void MirrorDisplayControl::StepEditChanged(std::string_view text) {
    SetVoltageStep(ProfileIni::ParseInteger(text).value_or(-1));
}

// Steps from the text in the edit, not from the stored step: "5" goes up to 6, and "1" stays at 1
// going down. Unreadable text gives 1 either way.
void MirrorDisplayControl::StepArrowClick(std::string_view stepText, bool up) {
    const long long n = ProfileIni::ParseInteger(stepText).value_or(-2);
    SetVoltageStep(ClampToInt(up ? n + 1 : n - 1));
}

// Unreadable text keeps the stored value, and the views are still told it.
void MirrorDisplayControl::SetAllEditChanged(std::string_view text) {
    SetSetAllValue(ProfileIni::ParseInteger(text).value_or(PlotModel.SetAllVoltage));
}

// Stops at 0 and 999, unlike the group arrows, which wrap round.
void MirrorDisplayControl::SetAllArrowClick(bool up) {
    SetSetAllValue(PlotModel.SetAllVoltage + (up ? 1 : -1));
}

void MirrorDisplayControl::GroupEditChanged(std::string_view text) {
    ChooseGroup(ProfileIni::ParseInteger(text).value_or(1));
}

// In a range of 0 to 5, up from 5 gives 0 and down from 0 gives 5. The position is stored before
// the group is chosen, because ShowCurrentGroup may then set it again.
void MirrorDisplayControl::GroupArrowClick(bool up) {
    int position = GroupPosition + (up ? 1 : -1);
    if (position > GroupMax)
        position = GroupMin;
    if (position < GroupMin)
        position = GroupMax;
    GroupPosition = position;
    // An up-down position is a 16-bit value.
    ChooseGroup(static_cast<std::int16_t>(position));
}

// Gives pixels per unit of diameter with a 5 percent margin: diameter 10 in a 630 by 420 area
// gives 420 / 10.5 = 40. On failure scale is left unchanged.
bool MirrorDisplayControl::FieldScale(double diameter, int width, int height, double& scale) {
    // The negated comparison also refuses NaN.
    if (!(diameter > 0.0) || !std::isfinite(diameter))
        return false;
    const double s = std::min(width, height) / (diameter * 1.05);
    // A tiny diameter can make the quotient infinite.
    if (!std::isfinite(s))
        return false;
    scale = s;
    return true;
}

bool MirrorDisplayControl::FieldScale(int width, int height, double& scale) const {
    if (!MirrorDesc.Model)
        return false;
    return FieldScale(MirrorDesc.Model->Diameter, width, height, scale);
}

int MirrorDisplayControl::HitTestField(int width, int height, double scale, int x, int y) const {
    return HitTestField(PlotModel, width, height, scale, x, y);
}

int MirrorDisplayControl::HitTestField(const TActuatorPlot& plot, int width, int height, double scale, int x,
                                       int y) {
    if (!(scale > 0.0) || !std::isfinite(scale))
        return NoElement;
    const double xp = static_cast<double>(x) - Half(width);
    const double yp = static_cast<double>(y) - Half(height);
    const int r = Near(std::sqrt(xp * xp + yp * yp));
    for (int i = 0; i < plot.ShapeCount(); ++i) {
        const TActuatorInfo& shape = plot.Shape(i);
        const int cx = Near(scale * shape.X);
        const int cy = Near(scale * shape.Y);
        const int h1 = Half(Near(scale * shape.Size1));
        const int h2 = Half(Near(scale * shape.Size2));
        bool hit = false;
        switch (shape.Kind) {
        case Circ: // the square around the hexagon
            hit = cx - h1 <= xp && xp <= cx + h1 && cy - h1 <= yp && yp <= cy + h1;
            break;
        case Rect:
            hit = cx - h1 <= xp && xp <= cx + h1 && cy - h2 <= yp && yp <= cy + h2;
            break;
        case Ring: // distance from the display centre
            hit = h1 <= r && r <= h2;
            break;
        case QuarterRing: // also in the quarter's quadrant (never on an axis)
            hit = h1 <= r && r <= h2 && xp * shape.X > 0.0 && yp * shape.Y > 0.0;
            break;
        default: // unfilled slot
            break;
        }
        if (hit)
            return i;
    }
    return NoElement;
}

int MirrorDisplayControl::HitTestExtra(int width, int y) const {
    return HitTestExtra(PlotModel, width, y);
}

// Cells are stacked from the top, three quarters of the width high with an eighth between them.
// Width 80 gives cells at 0 to 60 and 70 to 130, so y 100 hits the second and y 65 falls in the
// gap.
int MirrorDisplayControl::HitTestExtra(const TActuatorPlot& plot, int width, int y) {
    if (y < 0 || width < 0)
        return NoElement;
    const long long cell = (3LL * width) / 4;
    const long long pitch = cell + width / 8;
    for (int j = 0; j < plot.ExtraCount(); ++j) {
        const long long top = j * pitch;
        // Tops never decrease, so no later cell can contain y.
        if (top > y)
            break;
        if (y <= top + cell)
            return plot.ShapeCount() + j;
    }
    return NoElement;
}
