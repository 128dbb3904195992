// MirrorLoader: mirror application, display-slot and actuator map files, and the voltage limit.
#include "app/MirrorLoader.h"

#include "app/DeviceSetupView.h"
#include "devices/DeviceParameters.h"
#include "devices/MirrorCtrl.h"
#include "devices/PairScanner.h"
#include "devices/ZOLTdriverInfo.h"
#include "model/ShapePlacement.h"
#include "model/TActuatorPlot.h"
#include "output/ZOLToutputThread.h"
#include "platform/Notices.h"
#include "platform/ProfileIni.h"
#include "shaping/ControlGroups.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace {

// Prefix of the generic mirrors that stand in for an unknown mirror.
constexpr const char* GenericPrefix = "XX";

// Folds one byte at a time. The cast is needed because tolower is undefined for the negative
// values a plain char can hold.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

MirrorLoader::MirrorLoader(MirrorCtrl& mirror, const ZOLTdriverInfo& driver, TActuatorPlot& plot,
                           ControlGroups& groups, ZOLToutputThread& output, Notices& notices,
                           std::filesystem::path deviceFolder)
    : Mirror(mirror), Driver(driver), Plot(plot), Groups(groups), Output(output), Notice(notices),
      Folder(std::move(deviceFolder)) {}

std::string MirrorLoader::ActuatorMapFileName(const std::string& mirrorPrefix,
                                              const std::string& driverPrefix) {
    return "ActMap" + mirrorPrefix + "-" + driverPrefix + ".dat";
}

std::string MirrorLoader::DisplaySlotFileName(const std::string& mirrorPrefix) {
    return "DMmap_" + mirrorPrefix + ".dat";
}

std::filesystem::path MirrorLoader::AutomaticMapPath() const {
    return DeviceFile(ActuatorMapFileName(Mirror.MapPrefix, Driver.MapPrefix));
}

// Tries the exact name first and scans the folder only when that fails. When nothing matches, the
// exact path still comes back, so callers find out by failing to open it. A scan error goes to ec
// instead of throwing and ends the loop.
std::filesystem::path MirrorLoader::DeviceFile(const std::string& name) const {
    const std::filesystem::path exact = Folder / name;
    std::error_code ec;
    if (std::filesystem::exists(exact, ec))
        return exact;
    // Map files come from a file system that ignores case; take the first such match by name.
    const std::string wanted = Lower(name);
    std::string found;
    for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        // Directory order is unspecified, so the smallest matching name wins and the choice is the
        // same on each run. With actmapA-B.dat and ACTMAPA-B.DAT both present, the second is
        // taken, because capitals sort before small letters.
        if (Lower(candidate) == wanted && (found.empty() || candidate < found))
            found = candidate;
    }
    return found.empty() ? exact : Folder / found;
}

void MirrorLoader::Status(const std::string& text) {
    if (View != nullptr)
        View->ShowStatus(StatusKind::Information, text);
}

void MirrorLoader::LoadMirrorFile(const std::string& fileName) {
    Status("Loading mirror file '" + fileName + "'");
    // A running waveform would go on driving the old map's channels after they were zeroed, and
    // a channel the new map leaves out would keep its code for good: the loop idles meanwhile.
    const bool waveform = Output.GetRequestedMode() == OutputMode::Waveform;
    IdleOutputLoop();
    // The old map's channels go to 0 V while that map still names them.
    ApplySafeState();
    Groups.FreeControlGroups();
    (void)Mirror.Load(fileName); // its messages went to notices; a refused file keeps the mirror
    if (Mirror.MapPrefix != GenericPrefix)
        NoRealMirror = false;
    MirrorFile = fileName;
    SetLimitVoltage(Mirror.LimitVoltage);
    Groups.AllocateControlGroups();

    const int n = Mirror.Model ? std::clamp(Mirror.Model->Actuators, 0, MaxMirrorActuators) : 0;
    Plot.SetMirrorModel(Mirror.Model.get());
    Plot.SetActuatorCount(n);
    Plot.SetLayoutKind(Mirror.Model ? Mirror.Model->ActuatorType : Circ);
    PlaceActuators(n);

    Groups.SetOneToOneGroups();
    if (View != nullptr)
        View->ShowCurrentMirror(MirrorParameterLines(Mirror));
    LoadActuatorMap(ActuatorMapSource::Automatic);
    ApplySafeState();
    if (View != nullptr)
        View->ShowClipping(false);

    DeviceName = Mirror.DeviceName;
    if (View != nullptr)
        View->SetMirrorName(DeviceName);
    ResumeAfterRewiring(waveform);
}

void MirrorLoader::ResumeAfterRewiring(bool waveform) {
    Groups.VoltagesReplaced(VoltageChange::Reset);
    Plot.NeedsRedraw = true;
    if (View != nullptr)
        View->RedrawDisplays();
    if (waveform)
        Output.SetOutputMode(OutputMode::Waveform);
}

void MirrorLoader::IdleOutputLoop() {
    Output.SetOutputMode(OutputMode::Idle);
    // A mode change ends a write's attempts, so the loop is idle within one transfer.
    for (int i = 0; i < 5000 && Output.GetCurrentMode() != OutputMode::Idle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void MirrorLoader::ApplySafeState() {
    Groups.ZeroActuatorVoltages();
    Groups.ApplyVoltages();
}

// Gives one slot per position, in the order the pairs stand in the file; the first number of a
// pair is read but not used. The pairs "0 4" and "1 2" yield slots 4 and 2, and with n = 3 the
// third position gets -1. Without a file, position i takes slot i.
std::vector<int> MirrorLoader::ReadDisplaySlots(int n) const {
    std::vector<int> slotMap(static_cast<std::size_t>(n));
    PairScanner file(DeviceFile(DisplaySlotFileName(Mirror.MapPrefix)));
    for (int i = 0; i < n; ++i) {
        if (!file.IsOpen()) {
            slotMap[static_cast<std::size_t>(i)] = i;
            continue;
        }
        // A position the file does not supply is left out of the picture rather than numbered
        // i: identity numbering could put it on a slot the file gave to another position, and a
        // click there would then drive the wrong actuator.
        int position = 0;
        int slot = -1;
        if (file.Next(position, slot) < 2)
            slot = -1;
        slotMap[static_cast<std::size_t>(i)] = slot;
    }
    return slotMap;
}

void MirrorLoader::PlaceActuators(int n) {
    if (!Mirror.Model)
        return;
    const DM& model = *Mirror.Model;
    // Only hexagonal arrays are renumbered; for the other kinds position i is actuator i.
    const std::vector<int> slotMap = model.ActuatorType == Circ ? ReadDisplaySlots(n) : std::vector<int>{};
    PlaceShapes(Plot, model, n, slotMap);
}

void MirrorLoader::LoadActuatorMap(ActuatorMapSource source) {
    std::filesystem::path path;
    if (source == ActuatorMapSource::Automatic) {
        path = AutomaticMapPath();
    } else if (source == ActuatorMapSource::Chosen) {
        if (Dialog == nullptr)
            return;
        const std::optional<std::filesystem::path> chosen =
            Dialog->ChooseActuatorMap(Folder, MapFilterText, MapFilterMask);
        if (!chosen)
            return;
        path = *chosen;
    } else {
        return;
    }
    PairScanner file(path);
    if (source == ActuatorMapSource::Chosen && !file.IsOpen()) {
        Notice.Inform("Actuator Map \"" + path.string() + "\" not found");
        return;
    }

    // A hand-picked map rewires the channels: each holds the code of the actuator the old map put
    // there, and one the new map leaves out would keep it for good. As for a mirror change, the
    // old map's channels go to 0 V while it still names them, with the loop idle meanwhile.
    const bool rewired = source == ActuatorMapSource::Chosen;
    const bool waveform = rewired && Output.GetRequestedMode() == OutputMode::Waveform;
    if (rewired) {
        IdleOutputLoop();
        ApplySafeState();
    }

    const int n = Mirror.Model ? std::clamp(Mirror.Model->Actuators, 0, MaxMirrorActuators) : 0;
    const int c = std::clamp(Driver.ChannelCount, 0, MaxDriverChannels);
    const int length = std::max(c, n);
    Groups.ResizeActuatorVoltages(length);
    std::vector<int> map(static_cast<std::size_t>(length));
    int extras = 0;
    if (file.IsOpen()) {
        Status("Loading actuator map '" + path.string() + "'");
        for (int i = 0; i < length; ++i) {
            int index = 0;
            int channel = -1;
            if (file.Next(index, channel) < 2) {
                channel = -1;
            } else if (i >= n) {
                ++extras;
            }
            map[static_cast<std::size_t>(i)] = channel;
        }
        NoMapFile = false;
        MapText = path.string();
    } else {
        Status("Loading default actuator map");
        for (int i = 0; i < length; ++i)
            map[static_cast<std::size_t>(i)] = i + 1;
        MapText = DefaultMapText;
        Groups.SetOneToOneGroups();
    }
    ExtraCount = extras;
    Plot.SetExtraCount(extras);
    if (View != nullptr)
        View->ShowActuatorMapText(MapText);
    Output.SetChannelMap(length, map);
    LastMap = std::move(map);
    // The picture marks what the engine will not drive: an index beyond the driver's channels or
    // one the map leaves unconnected. Without a driver nothing is wired yet, and the picture
    // stays a preview of the voltages.
    const bool wired = Driver.DriverType != DriverNone;
    for (int i = 0; i < Plot.ShapeCount(); ++i)
        Plot.SetConnected(i, !wired || Output.ChannelMapEntry(i) >= 0);
    if (!rewired)
        return;
    ApplySafeState();
    ResumeAfterRewiring(waveform);
}

std::optional<std::vector<std::string>> MirrorLoader::PreviewMirrorFile(const std::string& fileName) {
    MirrorInfo preview(Notice, Folder);
    if (!preview.Load(fileName)) {
        Notice.Inform("Could not read mirror info file " + fileName);
        return std::nullopt;
    }
    if (View != nullptr)
        View->ShowStatus(StatusKind::FileScanned, "Scanned Mirror File \"" + fileName + "\"");
    return MirrorParameterLines(preview);
}

void MirrorLoader::SetLimitVoltage(int volts) {
    const int v = std::clamp(volts, MinLimitVoltage, MaxLimitVoltage);
    const bool lowered = v < Mirror.LimitVoltage;
    Mirror.LimitVoltage = v;
    if (View != nullptr)
        View->ShowLimitVoltage(std::to_string(v));
    Output.SetVoltageLimit(v);
    Plot.FullScale = static_cast<float>(v);
    Plot.NeedsRedraw = true;
    // The engine would cut these only at their next write: until then the mirror would keep
    // more than the limit, and the picture would show it.
    if (Groups.CutVoltagesTo(v)) {
        Groups.ApplyVoltages();
        Status(LimitCutText(v));
        if (View != nullptr) {
            View->ShowClipping(true);
            View->RedrawDisplays();
        }
    } else if (lowered) {
        // A channel may hold more than any stored voltage: a paused or stopped waveform leaves
        // its last code on its group. Writing the stored voltages brings it under the limit too.
        Groups.ApplyVoltages();
    }
}

std::string MirrorLoader::LimitCutText(int volts) {
    return "Voltages above the new limit were cut to " + std::to_string(volts) + " V";
}

// Typing 2500 gives 1000, while text that does not parse applies the stored limit again.
void MirrorLoader::OnLimitVoltageBoxChange(const std::string& text) {
    SetLimitVoltage(ProfileIni::ParseInteger(text).value_or(Mirror.LimitVoltage));
}

void MirrorLoader::OnLimitVoltageUpDnClick(bool up) {
    // Widened: a description may give any int before the first SetLimitVoltage holds it.
    const long long next = static_cast<long long>(Mirror.LimitVoltage) + (up ? 1 : -1);
    SetLimitVoltage(static_cast<int>(std::clamp<long long>(next, MinLimitVoltage, MaxLimitVoltage)));
}
