// Zernike: control changes, base capture, influence lookup and the voltage sum.
// Built with -ffp-contract=off: v = c * influence + v must round the product before the sum, or
// a fused multiply-add moves some voltages across a whole volt (9 V becoming 8 V).
#include "shaping/Zernike.h"

#include "devices/DM.h"
#include "devices/MirrorInfo.h"
#include "devices/PatternClass.h"
#include "model/TActuatorPlot.h"
#include "platform/ProfileIni.h"
#include "shaping/ControlGroups.h"
#include "shaping/RunModes.h"
#include "shaping/ZernikeSets.h"

#include <algorithm>
#include <cmath>

// Shapes the mirror by adding weighted Zernike influences to a captured base voltage for each
// actuator. InitZernike takes the base from the plot, picks the influences and zeroes the
// controls; ZernikeControlChanged and SetControls then store coefficients and call ApplyZernike,
// which sums them and sends the result through the control groups. ZernikeReady ties these
// together: while it is false ApplyZernike does nothing, and the next control change has to run
// InitZernike first. Actuator i is driven as group i + 1, so control changes require one-to-one
// groups.
std::optional<ZernikeInfluenceFile> ReadZernikeInfluenceFile(const std::filesystem::path& path) {
    const PatternClass file(path);
    if (!file.Loaded)
        return std::nullopt;
    ZernikeInfluenceFile values(static_cast<std::size_t>(file.PatternCount));
    for (int k = 0; k < file.PatternCount; ++k)
        for (int i = 0; i < file.VoltageCount; ++i)
            values[static_cast<std::size_t>(k)].push_back(file.GetValue(k, i));
    return values;
}

Zernike::Zernike(const MirrorInfo& mirror, ControlGroups& groups, RunModes& modes, const TActuatorPlot& plot,
                 std::function<std::filesystem::path()> descriptionPath, ZernikeFileReader readFile)
    : Mirror(mirror), Groups(groups), Modes(modes), Plot(plot), DescriptionPath(std::move(descriptionPath)),
      ReadFile(std::move(readFile)) {}

std::string Zernike::NoInfluencesText(int actuators) {
    return "No Zernike influences for a mirror of " + std::to_string(actuators) +
           " actuators: name an influence pattern file (ZernikeFileName) in its description";
}

// Without a mirror model the count is 0, so the loops over actuators have nothing to do.
int Zernike::ActuatorCount() const {
    return Mirror.Model ? Mirror.Model->Actuators : 0;
}

bool Zernike::NotAHexagonalArray() const {
    return Mirror.Model->ActuatorType != Circ && ActuatorCount() != 8;
}

bool Zernike::MoveOpensABox() const {
    return Mirror.Model && (NotAHexagonalArray() || !Groups.OneToOneGroups());
}

void Zernike::ZernikeControlChanged(int k, int position, const std::string& boxText) {
    if (k < 0 || k >= ZernikeControlCount)
        return;
    const int n = ActuatorCount();
    if (NotAHexagonalArray()) {
        if (View)
            View->ShowZernikeMessage(HexagonalOnlyText);
        return;
    }
    if (!Groups.OneToOneGroups() && View && View->ConfirmOneToOne(OneToOneQuestion))
        Groups.SetOneToOneGroups();
    if (!Groups.OneToOneGroups())
        return;
    Modes.SetRunMode(rmZernike, rsStopped);
    if (!ZernikeReady) {
        // Zeroes every control, this one included: the move that starts Zernike control applies
        // nothing. Without influences the control goes back to 0 and stays without effect.
        InitZernike();
        if (!ZernikeReady && View)
            View->ShowZernikeStatus(NoInfluencesText(n));
        return;
    }
    // A box that does not hold an integer fails the comparison: nothing is applied for this move.
    const std::optional<int> shown = ProfileIni::ParseInteger(boxText);
    if (!shown || position == *shown)
        return;
    if (View)
        View->ShowZernikeBox(k, position);
    ZernikeCoefficients[static_cast<std::size_t>(k)] = position;
    ApplyZernike();
}

void Zernike::ApplyZernike() {
    const int n = ActuatorCount();
    // Influences exist only while ready; without them there is nothing to add.
    if (!ZernikeReady || static_cast<int>(ZernikeInfluence.size()) < n ||
        static_cast<int>(ZernikeBase.size()) < n)
        return;
    const double limit = static_cast<double>(Mirror.LimitVoltage);
    bool clipped = false;
    for (int i = 0; i < n; ++i) {
        const std::size_t row = static_cast<std::size_t>(i);
        // Each call starts again from the captured base, so moves do not accumulate and setting
        // every control back to 0 gives the base voltages again.
        double v = ZernikeBase[row];
        for (std::size_t k = 0; k < ZernikeControlCount; ++k)
            v = static_cast<double>(ZernikeCoefficients[k]) * ZernikeInfluence[row][k] + v;
        // Only the finished sum is limited, so partial sums may leave the range and come back. A
        // base of 100 with coefficient 20 and influence -6 gives -20, which is sent as 0 and
        // lights the clip lamp.
        if (v < 0) {
            v = 0;
            clipped = true;
        }
        if (v > limit) {
            v = limit;
            clipped = true;
        }
        // Truncation drops the fraction, so 8.9 is sent as 8. It comes after the limits, and
        // losing a fraction does not count as clipping.
        Groups.SetGroupVoltage(i + 1, static_cast<int>(std::trunc(v)));
    }
    Groups.ApplyVoltages();
    if (View)
        View->SetClipLamp(clipped);
}

void Zernike::ZeroZernikeControls() {
    for (int k = 0; k < ZernikeControlCount; ++k) {
        if (View)
            View->ShowZernikeControl(k, 0);
        ZernikeCoefficients[static_cast<std::size_t>(k)] = 0;
    }
}

void Zernike::InitZernike() {
    const int n = ActuatorCount();
    // Readiness is decided afresh: a mirror whose influences existed once may have none now.
    ZernikeReady = false;
    ZernikeBase.assign(static_cast<std::size_t>(n), 0.0);
    ZernikeInfluence.clear();
    ZeroZernikeControls();
    // The voltages plotted now become the shape that belongs to all controls at 0, so this has to
    // agree with the zeroing above.
    for (int i = 0; i < n; ++i)
        ZernikeBase[static_cast<std::size_t>(i)] = Plot.GetActuatorVoltage(i);
    if (const ZernikeSet* set = ZernikeSetFor(n)) {
        ZernikeInfluence.resize(static_cast<std::size_t>(n));
        // The built-in set is stored by control and then actuator, while the table is indexed the
        // other way round. The division is done in double: 30 over 4 gives 7.5.
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
            for (std::size_t k = 0; k < ZernikeControlCount; ++k)
                ZernikeInfluence[i][k] = static_cast<double>(set->Values[k][i]) / set->Normaliser[k];
        ZernikeReady = true;
    }
    // Read after the built-in set so that a valid file replaces it. A missing or refused file
    // leaves the built-in influences, if there are any, in force.
    if (std::optional<InfluenceTable> file = ReadInfluenceFile(n)) {
        ZernikeInfluence = std::move(*file);
        ZernikeReady = true;
    }
    if (View)
        View->SetClipLamp(false);
}

std::optional<Zernike::InfluenceTable> Zernike::ReadInfluenceFile(int n) const {
    const std::filesystem::path description = DescriptionPath ? DescriptionPath() : std::filesystem::path();
    if (description.empty() || !ReadFile)
        return std::nullopt;
    const std::optional<ProfileIni> ini = ProfileIni::Load(description);
    if (!ini || ini->ReadString("General", "FileType", "") != "Mirror Info")
        return std::nullopt;
    const std::string name = ini->ReadString("Patterns", "ZernikeFileName", "");
    if (name.empty())
        return std::nullopt;
    // A relative name is looked up beside the description file; an absolute one replaces the
    // folder altogether.
    const std::filesystem::path path = description.parent_path() / name;
    // With the error code argument a file system error makes the test false instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const std::optional<ZernikeInfluenceFile> file = ReadFile(path);
    if (!file || file->size() != ZernikeControlCount)
        return std::nullopt;
    // One pattern of the wrong length refuses the whole file, so the copy below can index every
    // pattern up to n.
    for (const std::vector<double>& pattern : *file)
        if (static_cast<int>(pattern.size()) != n)
            return std::nullopt;
    InfluenceTable table(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
        for (std::size_t k = 0; k < ZernikeControlCount; ++k)
            table[i][k] = (*file)[k][i];
    return table;
}

// Sets several controls in one step and reports a refusal as text, with an empty string for
// success. Unlike a control move it does not ask to change the groups, and it applies the values
// even when it has just started Zernike control.
std::string Zernike::SetControls(const std::array<std::optional<int>, ZernikeControlCount>& values) {
    const int n = ActuatorCount();
    if (!Mirror.Model || (Mirror.Model->ActuatorType != Circ && n != 8))
        return HexagonalOnlyText;
    if (!Groups.OneToOneGroups())
        return OneToOneText;
    // Checked before anything changes: without influences a move would only zero the controls.
    if (!ZernikeReady && ZernikeSetFor(n) == nullptr && !ReadInfluenceFile(n))
        return NoInfluencesText(n);
    Modes.SetRunMode(rmZernike, rsStopped);
    if (!ZernikeReady)
        InitZernike();
    for (int k = 0; k < ZernikeControlCount; ++k) {
        const std::optional<int>& value = values[static_cast<std::size_t>(k)];
        // A control without a value keeps its coefficient, which is 0 if InitZernike has just run.
        if (!value)
            continue;
        const int position = std::clamp(*value, ZernikeMinControl, ZernikeMaxControl);
        ZernikeCoefficients[static_cast<std::size_t>(k)] = position;
        if (View)
            View->ShowZernikeControl(k, position);
    }
    ApplyZernike();
    return {};
}

// Forgets the shape without sending any voltages. The old base and influences stay in memory, but
// the cleared flag keeps ApplyZernike from using them until InitZernike replaces them.
void Zernike::InvalidateZernike() {
    if (!ZernikeReady)
        return;
    ZeroZernikeControls();
    if (View)
        View->SetClipLamp(false);
    ZernikeReady = false;
}

void Zernike::VoltagesReplaced(VoltageChange change) {
    if (change == VoltageChange::Shape)
        InvalidateZernike();
    else
        ClearZernikeReady();
}

// The voltages go out first because InitZernike takes its new base from the plot.
void Zernike::ZernikeZeroButtonClick() {
    Groups.SetAllVoltages(0);
    Groups.ApplyVoltages();
    InitZernike();
}

// Makes the currently plotted voltages the new base with all controls at 0, and sends nothing to
// the mirror.
void Zernike::ZernikeSetButtonClick() {
    InitZernike();
}

void Zernike::ZernikeRestoreButtonClick() {
    if (ZernikeReady) {
        // The mirror's actuator count may differ from the one the base was captured for, so the
        // smaller of the two bounds the loop.
        const int n = std::min(ActuatorCount(), static_cast<int>(ZernikeBase.size()));
        for (int i = 0; i < n; ++i)
            Groups.SetGroupVoltage(i + 1,
                                   static_cast<int>(std::trunc(ZernikeBase[static_cast<std::size_t>(i)])));
        Groups.ApplyVoltages();
    }
    // Also runs when there was nothing to restore; then it only captures the plotted voltages as a
    // base.
    InitZernike();
}
