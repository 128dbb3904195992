// ZoltMirrorDriver: the deformable mirror of a running zolt as an INDI device.
#include "ZoltMirrorDriver.h"

#include <indilogger.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

using nlohmann::json;

const char* const MainGroup = "Main Control";
const char* const SetupGroup = "Setup";
const char* const PatternGroup = "Patterns";
const char* const ZernikeGroup = "Zernike";
const char* const GeneratorGroup = "Generator";
const char* const SurfaceGroup = "Surface";

// INDI element names and zolt's words for the same choice, in the same order.
struct Choice {
    const char* Element;
    const char* Label;
    const char* Zolt;
};
const Choice RunModes[] = {{"MANUAL", "Manual", "manual"},
                           {"WAVEFORM", "Waveform", "waveform"},
                           {"PULSE_LOOP", "Pulse loop", "pulse_loop"},
                           {"PATTERN_CYCLE", "Pattern cycle", "pattern_cycle"},
                           {"ZERNIKE", "Zernike", "zernike"}};
const Choice RunStates[] = {
    {"STOPPED", "Stopped", "stopped"}, {"PAUSED", "Paused", "paused"}, {"RUNNING", "Running", "running"}};
const Choice Shapes[] = {
    {"SINE", "Sine", "sine"}, {"TRIANGLE", "Triangle", "triangle"}, {"SQUARE", "Square", "square"}};
const Choice Presets[] = {
    {"ONE_TO_ONE", "One to one", "one_to_one"}, {"RINGS", "Rings", "rings"}, {"CLEAR", "Clear", "clear"}};
const Choice CycleActions[] = {{"RUN", "Run", "running"},
                               {"PAUSE", "Pause", "paused"},
                               {"STOP", "Stop", "stopped"},
                               {"STEP", "Step", "step"}};
const Choice ZernikeTerms[] = {{"Z_TILT_X", "X tilt", ""},
                               {"Z_TILT_Y", "Y tilt", ""},
                               {"Z_DEFOCUS", "Defocus", ""},
                               {"Z_ASTIG_90", "90 astig", ""},
                               {"Z_ASTIG_45", "45 astig", ""},
                               {"Z_COMA_H", "Horz coma", ""},
                               {"Z_COMA_V", "Vert coma", ""},
                               {"Z_TREFOIL_120", "120 trefoil", ""},
                               {"Z_TREFOIL_30", "30 trefoil", ""},
                               {"Z_SPHERICAL", "Spherical", ""},
                               {"Z_SEC_ASTIG_90", "90 sec astig", ""},
                               {"Z_SEC_ASTIG_45", "45 sec astig", ""}};

template <std::size_t N> void FillSwitches(ISwitch (&switches)[N], const Choice (&choices)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        IUFillSwitch(&switches[i], choices[i].Element, choices[i].Label, ISS_OFF);
}

// The index of element in choices, or -1.
template <std::size_t N> int ChoiceIndex(const Choice (&choices)[N], const char* element) {
    for (std::size_t i = 0; i < N; ++i)
        if (std::strcmp(choices[i].Element, element) == 0)
            return static_cast<int>(i);
    return -1;
}

// The one element a client turned on, or nullptr.
const char* SwitchedOn(ISState* states, char* names[], int n) {
    for (int i = 0; i < n; ++i)
        if (states[i] == ISS_ON)
            return names[i];
    return nullptr;
}

template <std::size_t N>
bool SelectChoice(ISwitch (&switches)[N], const Choice (&choices)[N], const std::string& zolt) {
    bool changed = false;
    for (std::size_t i = 0; i < N; ++i) {
        const ISState s = zolt == choices[i].Zolt ? ISS_ON : ISS_OFF;
        changed = changed || switches[i].s != s;
        switches[i].s = s;
    }
    return changed;
}

bool SetValue(INumber& number, double value) {
    if (number.value == value)
        return false;
    number.value = value;
    return true;
}

// libindi keeps an empty text as a null pointer.
std::string TextOf(const IText& text) {
    return text.text != nullptr ? text.text : std::string();
}

bool SetText(IText& text, const std::string& value) {
    if (text.text != nullptr && value == text.text)
        return false;
    IUSaveText(&text, value.c_str());
    return true;
}

double Number(const json& object, const char* key, double fallback = 0) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string Text(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& Member(const json& object, const char* key) {
    static const json empty = json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

} // namespace

ZoltMirrorDriver::ZoltMirrorDriver() {
    setVersion(1, 0);
}

// A zolt this driver started ends with it; one that was running before is left running.
ZoltMirrorDriver::~ZoltMirrorDriver() {
    Client.Close();
    Launcher.Stop();
}

bool ZoltMirrorDriver::initProperties() {
    INDI::DefaultDevice::initProperties();
    setDriverInterface(AUX_INTERFACE);
    const char* dev = getDeviceName();

    LaunchT.assign(3, IText{});
    IUFillText(&LaunchT[0], "PROGRAM", "zolt program", ZoltLauncher::DefaultProgram().c_str());
    IUFillText(&LaunchT[1], "WORKDIR", "Working folder", ZoltLauncher::DefaultWorkingFolder().c_str());
    IUFillText(&LaunchT[2], "SOCKET", "Script socket", ZoltSocketClient::DefaultSocketPath().c_str());
    IUFillTextVector(&LaunchTP, LaunchT.data(), 3, dev, "ZOLT_LAUNCH", "zolt", OPTIONS_TAB, IP_RW, 60,
                     IPS_IDLE);

    IUFillNumber(&SetAllN[0], "VOLTS", "Volts", "%.0f", 0, 1000, 1, 0);
    IUFillNumberVector(&SetAllNP, SetAllN, 1, dev, "MIRROR_SET_ALL", "Set All", MainGroup, IP_RW, 60,
                       IPS_IDLE);
    IUFillSwitch(&ZeroS[0], "ZERO", "Zero All", ISS_OFF);
    IUFillSwitchVector(&ZeroSP, ZeroS, 1, dev, "MIRROR_ZERO", "Zero All", MainGroup, IP_RW, ISR_ATMOST1, 60,
                       IPS_IDLE);
    IUFillNumber(&LimitN[0], "LIMIT", "Volts", "%.0f", 1, 1000, 1, 0);
    IUFillNumberVector(&LimitNP, LimitN, 1, dev, "MIRROR_LIMIT", "Voltage limit", MainGroup, IP_RW, 60,
                       IPS_IDLE);
    IUFillLight(&StatusL[0], "OUTPUT_FAILING", "Output failing", IPS_IDLE);
    IUFillLight(&StatusL[1], "CLIPPING", "Clipping", IPS_IDLE);
    IUFillLight(&StatusL[2], "RUNNING", "Running", IPS_IDLE);
    IUFillLightVector(&StatusLP, StatusL, 3, dev, "MIRROR_STATUS", "Status", MainGroup, IPS_IDLE);

    FillSwitches(PresetS, Presets);
    IUFillSwitchVector(&PresetSP, PresetS, 3, dev, "GROUP_PRESET", "Control groups", SetupGroup, IP_RW,
                       ISR_ATMOST1, 60, IPS_IDLE);
    IUFillText(&MirrorInfoT[0], "MIRROR", "Mirror", "");
    IUFillText(&MirrorInfoT[1], "DRIVER", "Driver", "");
    IUFillText(&MirrorInfoT[2], "DRIVER_TYPE", "Driver type", "");
    IUFillTextVector(&MirrorInfoTP, MirrorInfoT, 3, dev, "MIRROR_INFO", "In use", SetupGroup, IP_RO, 60,
                     IPS_IDLE);

    IUFillText(&PatternLoadT[0], "FILE", "File (.pat, .vlt)", "");
    IUFillTextVector(&PatternLoadTP, PatternLoadT, 1, dev, "PATTERN_LOAD", "Load", PatternGroup, IP_RW, 60,
                     IPS_IDLE);
    IUFillText(&PatternSetT[0], "FILE", "File", "");
    IUFillText(&PatternSetT[1], "NAME", "Name", "");
    IUFillTextVector(&PatternSetTP, PatternSetT, 2, dev, "PATTERN_SET", "Pattern set", PatternGroup, IP_RO,
                     60, IPS_IDLE);
    IUFillNumber(&PatternApplyN[0], "INDEX", "Pattern", "%.0f", 1, 1, 1, 0);
    IUFillNumberVector(&PatternApplyNP, PatternApplyN, 1, dev, "PATTERN_APPLY", "Apply", PatternGroup, IP_RW,
                       60, IPS_IDLE);
    IUFillNumber(&PatternDelayN[0], "DELAY_MS", "Delay (ms)", "%.0f", 1, 100000000, 1, 1000);
    IUFillNumberVector(&PatternDelayNP, PatternDelayN, 1, dev, "PATTERN_DELAY", "Cycling delay", PatternGroup,
                       IP_RW, 60, IPS_IDLE);
    FillSwitches(CycleS, CycleActions);
    IUFillSwitchVector(&CycleSP, CycleS, 4, dev, "PATTERN_CYCLE", "Cycle", PatternGroup, IP_RW, ISR_ATMOST1,
                       60, IPS_IDLE);

    for (std::size_t k = 0; k < std::size(ZernikeN); ++k)
        IUFillNumber(&ZernikeN[k], ZernikeTerms[k].Element, ZernikeTerms[k].Label, "%.0f", -200, 200, 1, 0);
    IUFillNumberVector(&ZernikeNP, ZernikeN, 12, dev, "ZERNIKE_COEFFS", "Coefficients", ZernikeGroup, IP_RW,
                       60, IPS_IDLE);

    FillSwitches(RunModeS, RunModes);
    IUFillSwitchVector(&RunModeSP, RunModeS, 5, dev, "RUN_MODE", "Run mode", GeneratorGroup, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
    FillSwitches(RunStateS, RunStates);
    IUFillSwitchVector(&RunStateSP, RunStateS, 3, dev, "RUN_STATE", "Run state", GeneratorGroup, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
    FillSwitches(ShapeS, Shapes);
    IUFillSwitchVector(&ShapeSP, ShapeS, 3, dev, "WAVEFORM_SHAPE", "Waveform", GeneratorGroup, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);
    IUFillNumber(&WaveformN[0], "FREQUENCY", "Frequency (Hz)", "%.2f", 0.1, 1000, 0.01, 1);
    IUFillNumber(&WaveformN[1], "GROUP", "Group", "%.0f", 1, 1000, 1, 1);
    IUFillNumber(&WaveformN[2], "VOLTS", "Volts", "%.0f", 0, 1000, 1, 0);
    IUFillNumberVector(&WaveformNP, WaveformN, 3, dev, "WAVEFORM_SETTINGS", "Waveform settings",
                       GeneratorGroup, IP_RW, 60, IPS_IDLE);
    IUFillNumber(&PulseN[0], "VOLTS", "Volts", "%.0f", 0, 1000, 1, 0);
    IUFillNumber(&PulseN[1], "TIME_MS", "Time (ms)", "%.0f", 1, 2147483647, 1, 1);
    IUFillNumber(&PulseN[2], "SKIP_GROUP", "Skip group", "%.0f", 1, 1000, 1, 1);
    IUFillNumber(&PulseN[3], "GROUP", "Group", "%.0f", 1, 1000, 1, 1);
    IUFillNumberVector(&PulseNP, PulseN, 4, dev, "PULSE_LOOP_SETTINGS", "Pulse loop", GeneratorGroup, IP_RW,
                       60, IPS_IDLE);
    IUFillSwitch(&SkipS[0], "SKIP_ON", "Skip", ISS_OFF);
    IUFillSwitch(&SkipS[1], "SKIP_OFF", "No skip", ISS_ON);
    IUFillSwitchVector(&SkipSP, SkipS, 2, dev, "PULSE_LOOP_SKIP", "Skip group", GeneratorGroup, IP_RW,
                       ISR_1OFMANY, 60, IPS_IDLE);

    // PV, RMS and peak, then the twelve terms under the Zernike page's names.
    IUFillNumber(&SurfaceN[0], "PV", "PV (\u00b5m)", "%.4f", -1e6, 1e6, 0, 0);
    IUFillNumber(&SurfaceN[1], "RMS", "RMS (\u00b5m)", "%.4f", -1e6, 1e6, 0, 0);
    IUFillNumber(&SurfaceN[2], "PEAK", "Peak (\u00b5m)", "%.4f", -1e6, 1e6, 0, 0);
    for (std::size_t k = 0; k < std::size(ZernikeTerms); ++k) {
        const std::string label = std::string(ZernikeTerms[k].Label) + " (\u00b5m)";
        IUFillNumber(&SurfaceN[3 + k], ZernikeTerms[k].Element, label.c_str(), "%.4f", -1e6, 1e6, 0, 0);
    }
    IUFillNumberVector(&SurfaceNP, SurfaceN, 15, dev, "MIRROR_SURFACE", "Predicted figures", SurfaceGroup,
                       IP_RO, 60, IPS_IDLE);
    IUFillText(&SurfaceInfoT[0], "QUANTITY", "Quantity", "");
    IUFillText(&SurfaceInfoT[1], "PUPIL", "Pupil", "");
    IUFillText(&SurfaceInfoT[2], "WARNING", "Warning", "");
    IUFillTextVector(&SurfaceInfoTP, SurfaceInfoT, 3, dev, "MIRROR_SURFACE_INFO", "Figures of", SurfaceGroup,
                     IP_RO, 60, IPS_IDLE);
    IUFillLight(&SurfaceRangeL[0], "OUT_OF_RANGE", "Beyond the model's range", IPS_IDLE);
    IUFillLightVector(&SurfaceRangeLP, SurfaceRangeL, 1, dev, "MIRROR_SURFACE_RANGE", "Range", SurfaceGroup,
                      IPS_IDLE);

    addDebugControl();
    addConfigurationControl();
    addPollPeriodControl();
    setDefaultPollingPeriod(500);
    return true;
}

void ZoltMirrorDriver::ISGetProperties(const char* dev) {
    INDI::DefaultDevice::ISGetProperties(dev);
    defineProperty(&LaunchTP);
    // The saved settings once, before the first connection; later clients see what is set now.
    if (!LaunchConfigLoaded)
        loadConfig(true, "ZOLT_LAUNCH");
    LaunchConfigLoaded = true;
}

void ZoltMirrorDriver::DefineOrDelete(bool define) {
    ITextVectorProperty* texts[] = {&MirrorInfoTP, &PatternLoadTP, &PatternSetTP, &SurfaceInfoTP};
    INumberVectorProperty* numbers[] = {&SetAllNP,  &LimitNP,    &PatternApplyNP, &PatternDelayNP,
                                        &ZernikeNP, &WaveformNP, &PulseNP,        &SurfaceNP};
    ISwitchVectorProperty* switches[] = {&Mirrors.Vector, &Drivers.Vector, &ZeroSP,  &PresetSP, &CycleSP,
                                         &RunModeSP,      &RunStateSP,     &ShapeSP, &SkipSP};
    if (define) {
        if (!VoltageN.empty())
            defineProperty(&VoltageNP);
        defineProperty(&StatusLP);
        defineProperty(&SurfaceRangeLP);
        for (ISwitchVectorProperty* p : switches)
            if (p->nsp > 0)
                defineProperty(p);
        for (INumberVectorProperty* p : numbers)
            defineProperty(p);
        for (ITextVectorProperty* p : texts)
            defineProperty(p);
        return;
    }
    if (!VoltageN.empty())
        deleteProperty(VoltageNP.name);
    deleteProperty(StatusLP.name);
    deleteProperty(SurfaceRangeLP.name);
    for (ISwitchVectorProperty* p : switches)
        if (p->nsp > 0)
            deleteProperty(p->name);
    for (INumberVectorProperty* p : numbers)
        deleteProperty(p->name);
    for (ITextVectorProperty* p : texts)
        deleteProperty(p->name);
}

bool ZoltMirrorDriver::updateProperties() {
    INDI::DefaultDevice::updateProperties();
    if (isConnected()) {
        ResizeVoltages(static_cast<int>(Number(Member(LastState, "mirror"), "actuators")),
                       Number(LastState, "limit", 1000), false);
        Sync(SyncMode::Silent);
        DefineOrDelete(true);
    } else {
        DefineOrDelete(false);
        VoltageN.clear();
    }
    return true;
}

bool ZoltMirrorDriver::Connect() {
    const std::string socketPath =
        !TextOf(LaunchT[2]).empty() ? TextOf(LaunchT[2]) : ZoltSocketClient::DefaultSocketPath();
    std::string error;
    if (!Client.Connect(socketPath, error)) {
        const std::string program = !TextOf(LaunchT[0]).empty() ? TextOf(LaunchT[0]) : "zolt";
        const std::string folder = TextOf(LaunchT[1]);
        LOGF_INFO("No zolt is running at %s: starting %s --headless%s%s", socketPath.c_str(), program.c_str(),
                  folder.empty() ? "" : " in ", folder.c_str());
        if (!Launcher.Start(program, folder, socketPath, error)) {
            LOGF_ERROR("%s", error.c_str());
            return false;
        }
        LOGF_INFO("Started zolt --headless (process %d); it ends when this driver disconnects",
                  static_cast<int>(Launcher.Pid()));
        if (!Client.Connect(socketPath, error)) {
            LOGF_ERROR("%s", error.c_str());
            Launcher.Stop();
            return false;
        }
    } else {
        LOGF_INFO("Connected to the running zolt at %s", socketPath.c_str());
    }
    if (!ReadCatalogues(error) || !ReadState(error)) {
        LOGF_ERROR("%s", error.c_str());
        Client.Close();
        Launcher.Stop();
        return false;
    }
    TimerId = SetTimer(getCurrentPollingPeriod());
    return true;
}

bool ZoltMirrorDriver::Disconnect() {
    if (TimerId >= 0)
        RemoveTimer(TimerId);
    TimerId = -1;
    SurfaceKey.clear();
    Client.Close();
    if (Launcher.Started()) {
        Launcher.Stop();
        LOG_INFO("Stopped the zolt this driver had started");
    }
    return true;
}

bool ZoltMirrorDriver::saveConfigItems(FILE* fp) {
    INDI::DefaultDevice::saveConfigItems(fp);
    IUSaveConfigText(fp, &LaunchTP);
    return true;
}

bool ZoltMirrorDriver::ReadCatalogues(std::string& error) {
    const std::optional<json> mirrors = Perform({{"cmd", "list_mirrors"}}, error);
    if (!mirrors)
        return false;
    const std::optional<json> drivers = Perform({{"cmd", "list_drivers"}}, error);
    if (!drivers)
        return false;
    Mirrors.Fill(mirrors->value("mirrors", json::array()), getDeviceName(), "MIRROR_SELECT", "Mirror",
                 SetupGroup);
    Drivers.Fill(drivers->value("drivers", json::array()), getDeviceName(), "DRIVER_SELECT", "Driver",
                 SetupGroup);
    return true;
}

bool ZoltMirrorDriver::ReadState(std::string& error) {
    const std::optional<json> state = Perform({{"cmd", "state"}}, error);
    if (!state)
        return false;
    LastState = *state;
    return true;
}

std::optional<json> ZoltMirrorDriver::Perform(const json& request, std::string& error) {
    if (!Client.IsOpen()) {
        const std::string socketPath =
            !TextOf(LaunchT[2]).empty() ? TextOf(LaunchT[2]) : ZoltSocketClient::DefaultSocketPath();
        if (!Client.Connect(socketPath, error)) {
            error = "zolt cannot be reached: " + error;
            return std::nullopt;
        }
        LOGF_INFO("Connected to zolt again at %s", socketPath.c_str());
        if (StatusL[0].s != IPS_IDLE) {
            StatusL[0].s = IPS_IDLE;
            IDSetLight(&StatusLP, nullptr);
        }
    }
    std::optional<json> reply = Client.Request(request, error);
    if (!reply) {
        error = "zolt cannot be reached: " + error;
        LOGF_ERROR("%s", error.c_str());
        StatusL[0].s = IPS_ALERT;
        if (isConnected())
            IDSetLight(&StatusLP, nullptr);
        return std::nullopt;
    }
    const std::string refusal = Text(*reply, "error");
    if (const auto messages = reply->find("messages"); messages != reply->end() && messages->is_array())
        for (const json& message : *messages)
            if (message.is_string() && message.get<std::string>() != refusal)
                LOGF_INFO("zolt: %s", message.get<std::string>().c_str());
    if (!reply->value("ok", false)) {
        error = refusal.empty() ? "zolt refused the request" : refusal;
        return std::nullopt;
    }
    return reply;
}

bool ZoltMirrorDriver::Refuse(INumberVectorProperty& property, const std::string& error) {
    property.s = IPS_ALERT;
    IDSetNumber(&property, "%s", error.c_str());
    return true;
}

bool ZoltMirrorDriver::Refuse(ISwitchVectorProperty& property, const std::string& error) {
    property.s = IPS_ALERT;
    IDSetSwitch(&property, "%s", error.c_str());
    return true;
}

bool ZoltMirrorDriver::Refuse(ITextVectorProperty& property, const std::string& error) {
    property.s = IPS_ALERT;
    IDSetText(&property, "%s", error.c_str());
    return true;
}

void ZoltMirrorDriver::ResizeVoltages(int count, double limit, bool redefine) {
    count = std::max(count, 0);
    if (static_cast<int>(VoltageN.size()) == count)
        return;
    if (redefine && !VoltageN.empty())
        deleteProperty(VoltageNP.name);
    VoltageN.assign(static_cast<std::size_t>(count), INumber{});
    for (int i = 0; i < count; ++i) {
        const std::string name = "ACT_" + std::to_string(i + 1);
        const std::string label = "Actuator " + std::to_string(i + 1);
        IUFillNumber(&VoltageN[static_cast<std::size_t>(i)], name.c_str(), label.c_str(), "%.0f", 0, limit, 1,
                     0);
    }
    IUFillNumberVector(&VoltageNP, VoltageN.data(), count, getDeviceName(), "MIRROR_VOLTAGES", "Voltages",
                       MainGroup, IP_RW, 60, IPS_IDLE);
    if (redefine && count > 0)
        defineProperty(&VoltageNP);
}

template <typename Property> void ZoltMirrorDriver::Send(Property& property) {
    if (static_cast<const void*>(&property) == Answering)
        return; // sent once, as the answer, after the sync
    if constexpr (std::is_same_v<Property, INumberVectorProperty>)
        IDSetNumber(&property, nullptr);
    else if constexpr (std::is_same_v<Property, ISwitchVectorProperty>)
        IDSetSwitch(&property, nullptr);
    else if constexpr (std::is_same_v<Property, ITextVectorProperty>)
        IDSetText(&property, nullptr);
    else
        IDSetLight(&property, nullptr);
}

void ZoltMirrorDriver::Sync(SyncMode mode) {
    const json& state = LastState;
    if (!state.is_object())
        return;
    const bool publish = mode != SyncMode::Silent;
    const bool all = mode == SyncMode::All;
    const json& mirror = Member(state, "mirror");
    const json& driver = Member(state, "driver");
    const double limit = Number(state, "limit", 1);
    const double outputLimit = Number(state, "output_limit", limit);

    ResizeVoltages(static_cast<int>(Number(mirror, "actuators")), limit, publish);
    bool changed = false;
    bool newLimit = false;
    const auto voltages = state.find("voltages");
    for (std::size_t i = 0; i < VoltageN.size(); ++i) {
        double volts = 0;
        if (voltages != state.end() && voltages->is_array() && i < voltages->size() &&
            (*voltages)[i].is_number())
            volts = (*voltages)[i].get<double>();
        changed = SetValue(VoltageN[i], volts) || changed;
        newLimit = newLimit || VoltageN[i].max != limit;
        VoltageN[i].max = limit;
    }
    // IUUpdateMinMax sends the values with the new maximum.
    if (publish && !VoltageN.empty() && newLimit)
        IUUpdateMinMax(&VoltageNP);
    else if (publish && !VoltageN.empty() && (changed || all))
        Send(VoltageNP);

    changed = SetValue(LimitN[0], limit);
    if (SetAllN[0].max != limit) {
        SetAllN[0].max = limit;
        WaveformN[2].max = limit;
        PulseN[0].max = limit;
        if (publish) {
            IUUpdateMinMax(&SetAllNP);
            IUUpdateMinMax(&WaveformNP);
            IUUpdateMinMax(&PulseNP);
        }
    }
    if (publish && (changed || all))
        Send(LimitNP);

    // Lamps: a voltage above what the driver takes is cut at the output; running as the window shows.
    bool clipping = false;
    for (const INumber& n : VoltageN)
        clipping = clipping || n.value > outputLimit;
    const IPState clip = clipping ? IPS_BUSY : IPS_IDLE;
    const IPState running = Text(state, "run_state") == "running" ? IPS_OK : IPS_IDLE;
    const auto failingMember = state.find("output_failing");
    const bool failing =
        failingMember != state.end() && failingMember->is_boolean() && failingMember->get<bool>();
    const IPState output = failing ? IPS_ALERT : IPS_IDLE;
    changed = StatusL[0].s != output || StatusL[1].s != clip || StatusL[2].s != running;
    StatusL[0].s = output;
    StatusL[1].s = clip;
    StatusL[2].s = running;
    if (publish && (changed || all))
        Send(StatusLP);

    changed = Mirrors.Select(Text(mirror, "file"), true);
    if (publish && Mirrors.Vector.nsp > 0 && (changed || all))
        Send(Mirrors.Vector);
    changed = Drivers.Select(Text(driver, "name"), false);
    if (publish && Drivers.Vector.nsp > 0 && (changed || all))
        Send(Drivers.Vector);
    changed = SetText(MirrorInfoT[0], Text(mirror, "name"));
    changed = SetText(MirrorInfoT[1], Text(driver, "name")) || changed;
    changed = SetText(MirrorInfoT[2], Text(driver, "type")) || changed;
    if (publish && (changed || all))
        Send(MirrorInfoTP);

    const json& patterns = Member(state, "patterns");
    changed = SetText(PatternSetT[0], Text(patterns, "file"));
    changed = SetText(PatternSetT[1], Text(patterns, "name")) || changed;
    if (publish && (changed || all))
        Send(PatternSetTP);
    const double count = Number(patterns, "count");
    changed = SetValue(PatternApplyN[0], Number(patterns, "current"));
    if (PatternApplyN[0].max != std::max(count, 1.0)) {
        PatternApplyN[0].max = std::max(count, 1.0);
        if (publish)
            IUUpdateMinMax(&PatternApplyNP);
    }
    if (publish && (changed || all))
        Send(PatternApplyNP);
    changed =
        !PendingDelayMs && SetValue(PatternDelayN[0], Number(patterns, "delay_ms", PatternDelayN[0].value));
    if (publish && (changed || all))
        Send(PatternDelayNP);

    changed = false;
    const json& zernike = Member(state, "zernike");
    const auto coefficients = zernike.find("coefficients");
    if (coefficients != zernike.end() && coefficients->is_array())
        for (std::size_t k = 0; k < std::size(ZernikeN) && k < coefficients->size(); ++k)
            if ((*coefficients)[k].is_number())
                changed = SetValue(ZernikeN[k], (*coefficients)[k].get<double>()) || changed;
    if (publish && (changed || all))
        Send(ZernikeNP);

    changed = SelectChoice(RunModeS, RunModes, Text(state, "run_mode"));
    if (publish && (changed || all))
        Send(RunModeSP);
    changed = SelectChoice(RunStateS, RunStates, Text(state, "run_state"));
    if (publish && (changed || all))
        Send(RunStateSP);

    const json& waveform = Member(state, "waveform");
    changed = SelectChoice(ShapeS, Shapes, Text(waveform, "shape"));
    if (publish && (changed || all))
        Send(ShapeSP);
    changed = SetValue(WaveformN[0], Number(waveform, "frequency", WaveformN[0].value));
    changed = SetValue(WaveformN[1], Number(waveform, "group", WaveformN[1].value)) || changed;
    changed = SetValue(WaveformN[2], Number(waveform, "volts", WaveformN[2].value)) || changed;
    if (publish && (changed || all))
        Send(WaveformNP);

    const json& pulse = Member(state, "pulse_loop");
    changed = SetValue(PulseN[0], Number(pulse, "volts", PulseN[0].value));
    changed = SetValue(PulseN[1], Number(pulse, "time_ms", PulseN[1].value)) || changed;
    changed = SetValue(PulseN[2], Number(pulse, "skip_group", PulseN[2].value)) || changed;
    changed = SetValue(PulseN[3], Number(pulse, "group", PulseN[3].value)) || changed;
    if (publish && (changed || all))
        Send(PulseNP);
    const bool skip = pulse.value("skip", false);
    changed = SkipS[0].s != (skip ? ISS_ON : ISS_OFF);
    SkipS[0].s = skip ? ISS_ON : ISS_OFF;
    SkipS[1].s = skip ? ISS_OFF : ISS_ON;
    if (publish && (changed || all))
        Send(SkipSP);

    // Action buttons show no lasting choice.
    if (publish && all) {
        Send(SetAllNP);
        Send(ZeroSP);
        Send(PresetSP);
        Send(CycleSP);
        Send(PatternLoadTP);
    }
}

void ZoltMirrorDriver::TimerHit() {
    if (!isConnected())
        return;
    std::string error;
    if (ReadState(error)) {
        Sync(SyncMode::Changed);
        UpdateSurface();
    }
    TimerId = SetTimer(getCurrentPollingPeriod());
}

namespace {

void Publish(INumberVectorProperty& p) {
    IDSetNumber(&p, nullptr);
}
void Publish(ISwitchVectorProperty& p) {
    IDSetSwitch(&p, nullptr);
}
void Publish(ITextVectorProperty& p) {
    IDSetText(&p, nullptr);
}

// The element of a number vector a client named, or -1.
int NumberIndex(const INumberVectorProperty& p, const char* name) {
    for (int i = 0; i < p.nnp; ++i)
        if (std::strcmp(p.np[i].name, name) == 0)
            return i;
    return -1;
}

// ACT_<n> is the n-th element: found without a search through a thousand names.
int ActuatorIndex(const INumberVectorProperty& p, const char* name) {
    int number = 0;
    if (std::sscanf(name, "ACT_%d", &number) == 1 && number >= 1 && number <= p.nnp &&
        std::strcmp(p.np[number - 1].name, name) == 0)
        return number - 1;
    return NumberIndex(p, name);
}

std::string UnknownElement(const char* property, const char* element) {
    return std::string("unknown element ") + element + " of " + property + "; nothing was changed";
}

} // namespace

// Asked from the poll, not from each request, so a burst of voltages costs one model solve and
// setting voltages stays as quick as zolt answers.
void ZoltMirrorDriver::UpdateSurface() {
    const json& voltages = LastState.contains("voltages") ? LastState["voltages"] : json();
    const std::string key = Text(Member(LastState, "mirror"), "file") + "\n" + voltages.dump();
    if (key == SurfaceKey)
        return;
    SurfaceKey = key;
    std::string error;
    const std::optional<json> reply = Perform({{"cmd", "surface"}}, error);
    if (!reply) {
        SurfaceNP.s = IPS_ALERT;
        IDSetNumber(&SurfaceNP, "no surface figures: %s", error.c_str());
        return;
    }
    SurfaceN[0].value = Number(*reply, "pv_um");
    SurfaceN[1].value = Number(*reply, "rms_um");
    SurfaceN[2].value = Number(*reply, "peak_um");
    const auto terms = reply->find("terms_um");
    for (std::size_t k = 0; k < std::size(ZernikeTerms); ++k)
        SurfaceN[3 + k].value =
            terms != reply->end() && terms->is_array() && k < terms->size() && (*terms)[k].is_number()
                ? (*terms)[k].get<double>()
                : 0.0;
    const bool outOfRange = reply->value("out_of_range", false);
    SurfaceNP.s = outOfRange ? IPS_BUSY : IPS_OK;
    IDSetNumber(&SurfaceNP, nullptr);

    const json& pupil = Member(*reply, "pupil");
    std::string pupilText = "whole aperture";
    if (!pupil.value("whole_aperture", true) && pupil.contains("diameter_mm")) {
        char line[120];
        std::snprintf(line, sizeof line, "%g mm at (%g, %g) mm", Number(pupil, "diameter_mm"),
                      Number(pupil, "offset_x_mm"), Number(pupil, "offset_y_mm"));
        pupilText = line;
    }
    if (!Text(pupil, "problem").empty())
        pupilText += " (" + Text(pupil, "problem") + ")";
    bool changed = SetText(SurfaceInfoT[0], Text(*reply, "quantity"));
    changed = SetText(SurfaceInfoT[1], pupilText) || changed;
    changed = SetText(SurfaceInfoT[2], Text(*reply, "warning")) || changed;
    if (changed) {
        SurfaceInfoTP.s = IPS_OK;
        IDSetText(&SurfaceInfoTP, nullptr);
    }
    const IPState range = outOfRange ? IPS_ALERT : IPS_OK;
    if (SurfaceRangeL[0].s != range) {
        SurfaceRangeL[0].s = range;
        SurfaceRangeLP.s = range;
        if (outOfRange)
            IDSetLight(&SurfaceRangeLP, "%s", Text(*reply, "warning").c_str());
        else
            IDSetLight(&SurfaceRangeLP, nullptr);
    }
}

template <typename Property> bool ZoltMirrorDriver::Applied(Property& touched) {
    std::string error;
    if (!ReadState(error))
        LOGF_ERROR("%s", error.c_str());
    touched.s = IPS_OK;
    Answering = &touched;
    Sync(SyncMode::Changed);
    Answering = nullptr;
    Publish(touched);
    return true;
}

bool ZoltMirrorDriver::SetVoltages(double values[], char* names[], int n) {
    json volts = json::object();
    for (int i = 0; i < n; ++i) {
        const int index = ActuatorIndex(VoltageNP, names[i]);
        if (index < 0)
            return Refuse(VoltageNP, UnknownElement(VoltageNP.name, names[i]));
        volts[std::to_string(index)] = values[i];
    }
    std::string error;
    if (!Perform({{"cmd", "set_voltages"}, {"volts", volts}}, error))
        return Refuse(VoltageNP, error);
    return Applied(VoltageNP);
}

bool ZoltMirrorDriver::SetPatternDelay(double value) {
    const std::string runState = Text(LastState, "run_state");
    const bool cycling = Text(LastState, "run_mode") == "pattern_cycle" && runState != "stopped";
    if (!cycling) {
        // zolt takes a delay only with a cycling action: it goes with the next Run or Step.
        if (!std::isfinite(value) || value < PatternDelayN[0].min || value > PatternDelayN[0].max ||
            value != std::trunc(value))
            return Refuse(PatternDelayNP,
                          "\"delay_ms\" must be a whole number of milliseconds in 1..100000000");
        PendingDelayMs = value;
        PatternDelayN[0].value = value;
        PatternDelayNP.s = IPS_OK;
        IDSetNumber(&PatternDelayNP, "the delay applies when cycling starts");
        return true;
    }
    std::string error;
    if (!Perform({{"cmd", "cycle_patterns"}, {"state", runState}, {"delay_ms", value}}, error))
        return Refuse(PatternDelayNP, error);
    PendingDelayMs.reset();
    return Applied(PatternDelayNP);
}

bool ZoltMirrorDriver::CyclePatterns(const char* action) {
    json request = {{"cmd", "cycle_patterns"}, {"state", action}};
    if (PendingDelayMs)
        request["delay_ms"] = *PendingDelayMs;
    std::string error;
    IUResetSwitch(&CycleSP);
    if (!Perform(request, error))
        return Refuse(CycleSP, error);
    PendingDelayMs.reset();
    return Applied(CycleSP);
}

bool ZoltMirrorDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0 || !isConnected())
        return INDI::DefaultDevice::ISNewNumber(dev, name, values, names, n);
    std::string error;
    if (!VoltageN.empty() && std::strcmp(name, VoltageNP.name) == 0)
        return SetVoltages(values, names, n);

    // Single-valued vectors: one request each.
    struct Single {
        INumberVectorProperty& Property;
        const char* Command;
        const char* Member;
    };
    const Single singles[] = {{LimitNP, "set_limit", "volts"},
                              {SetAllNP, "set_all", "volts"},
                              {PatternApplyNP, "apply_pattern", "index"}};
    for (const Single& single : singles) {
        if (std::strcmp(name, single.Property.name) != 0)
            continue;
        if (n != 1 || std::strcmp(names[0], single.Property.np[0].name) != 0)
            return Refuse(single.Property,
                          n == 1 ? UnknownElement(name, names[0]) : std::string(name) + " takes one value");
        if (!Perform({{"cmd", single.Command}, {single.Member, values[0]}}, error))
            return Refuse(single.Property, error);
        return Applied(single.Property);
    }
    if (std::strcmp(name, PatternDelayNP.name) == 0) {
        if (n != 1 || std::strcmp(names[0], "DELAY_MS") != 0)
            return Refuse(PatternDelayNP,
                          n == 1 ? UnknownElement(name, names[0]) : "PATTERN_DELAY takes one value");
        return SetPatternDelay(values[0]);
    }

    // Vectors of named settings: the given elements become the request's members.
    struct Settings {
        INumberVectorProperty& Property;
        const char* Command;
        const char* Member; // null: members named after the elements
    };
    const Settings settings[] = {{ZernikeNP, "set_zernike", "coefficients"},
                                 {WaveformNP, "set_waveform", nullptr},
                                 {PulseNP, "set_pulse_loop", nullptr}};
    for (const Settings& s : settings) {
        if (std::strcmp(name, s.Property.name) != 0)
            continue;
        json members = json::object();
        for (int i = 0; i < n; ++i) {
            const int index = NumberIndex(s.Property, names[i]);
            if (index < 0)
                return Refuse(s.Property, UnknownElement(name, names[i]));
            std::string key = s.Member ? std::to_string(index) : names[i];
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            members[key] = values[i];
        }
        json request = {{"cmd", s.Command}};
        if (s.Member)
            request[s.Member] = members;
        else
            request.update(members);
        if (!Perform(request, error))
            return Refuse(s.Property, error);
        return Applied(s.Property);
    }
    return INDI::DefaultDevice::ISNewNumber(dev, name, values, names, n);
}

bool ZoltMirrorDriver::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0 || !isConnected())
        return INDI::DefaultDevice::ISNewSwitch(dev, name, states, names, n);
    const char* on = SwitchedOn(states, names, n);
    std::string error;

    for (ZoltCatalogue* catalogue : {&Mirrors, &Drivers}) {
        ISwitchVectorProperty& p = catalogue->Vector;
        if (p.nsp == 0 || std::strcmp(name, p.name) != 0)
            continue;
        const std::string* file = on ? catalogue->FileOf(on) : nullptr;
        if (file == nullptr)
            return Refuse(p, on ? UnknownElement(name, on) : std::string("choose one of ") + name);
        const char* command = catalogue == &Mirrors ? "load_mirror" : "load_driver";
        if (!Perform({{"cmd", command}, {"file", *file}}, error))
            return Refuse(p, error);
        return Applied(p);
    }
    if (std::strcmp(name, ZeroSP.name) == 0) {
        IUResetSwitch(&ZeroSP);
        if (on == nullptr)
            return true;
        if (std::strcmp(on, "ZERO") != 0)
            return Refuse(ZeroSP, UnknownElement(name, on));
        if (!Perform({{"cmd", "zero"}}, error))
            return Refuse(ZeroSP, error);
        return Applied(ZeroSP);
    }

    // Choices and actions: the element turned on picks zolt's word.
    struct Chooser {
        ISwitchVectorProperty& Property;
        const Choice* Choices;
        int Count;
        bool Action; // buttons: shown off again after the request
    };
    const Chooser choosers[] = {{PresetSP, Presets, 3, true},
                                {CycleSP, CycleActions, 4, true},
                                {RunModeSP, RunModes, 5, false},
                                {RunStateSP, RunStates, 3, false},
                                {ShapeSP, Shapes, 3, false}};
    for (const Chooser& c : choosers) {
        if (std::strcmp(name, c.Property.name) != 0)
            continue;
        int index = -1;
        for (int i = 0; on != nullptr && i < c.Count; ++i)
            if (std::strcmp(c.Choices[i].Element, on) == 0)
                index = i;
        if (c.Action)
            IUResetSwitch(&c.Property);
        if (on == nullptr && c.Action)
            return true;
        if (index < 0)
            return Refuse(c.Property, on ? UnknownElement(name, on) : std::string("choose one of ") + name);
        const char* word = c.Choices[index].Zolt;
        json request;
        if (&c.Property == &PresetSP)
            request = {{"cmd", "group_preset"}, {"preset", word}};
        else if (&c.Property == &CycleSP)
            return CyclePatterns(word);
        else if (&c.Property == &RunModeSP)
            request = {{"cmd", "set_run_mode"}, {"mode", word}, {"state", "stopped"}};
        else if (&c.Property == &RunStateSP)
            request = {{"cmd", "set_run_mode"}, {"mode", Text(LastState, "run_mode")}, {"state", word}};
        else
            request = {{"cmd", "set_waveform"}, {"shape", word}};
        if (!Perform(request, error))
            return Refuse(c.Property, error);
        return Applied(c.Property);
    }
    if (std::strcmp(name, SkipSP.name) == 0) {
        if (on == nullptr || (std::strcmp(on, "SKIP_ON") != 0 && std::strcmp(on, "SKIP_OFF") != 0))
            return Refuse(SkipSP, on ? UnknownElement(name, on) : "choose SKIP_ON or SKIP_OFF");
        if (!Perform({{"cmd", "set_pulse_loop"}, {"skip", std::strcmp(on, "SKIP_ON") == 0}}, error))
            return Refuse(SkipSP, error);
        return Applied(SkipSP);
    }
    return INDI::DefaultDevice::ISNewSwitch(dev, name, states, names, n);
}

bool ZoltMirrorDriver::ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) {
    if (dev == nullptr || std::strcmp(dev, getDeviceName()) != 0)
        return INDI::DefaultDevice::ISNewText(dev, name, texts, names, n);
    if (std::strcmp(name, LaunchTP.name) == 0) {
        IUUpdateText(&LaunchTP, texts, names, n);
        LaunchTP.s = IPS_OK;
        IDSetText(&LaunchTP, isConnected() ? "takes effect at the next connection" : nullptr);
        return true;
    }
    if (isConnected() && std::strcmp(name, PatternLoadTP.name) == 0) {
        if (n != 1 || std::strcmp(names[0], "FILE") != 0)
            return Refuse(PatternLoadTP,
                          n == 1 ? UnknownElement(name, names[0]) : "PATTERN_LOAD takes one file");
        std::string error;
        if (!Perform({{"cmd", "load_pattern"}, {"file", texts[0]}}, error))
            return Refuse(PatternLoadTP, error);
        IUSaveText(&PatternLoadT[0], texts[0]);
        return Applied(PatternLoadTP);
    }
    return INDI::DefaultDevice::ISNewText(dev, name, texts, names, n);
}
