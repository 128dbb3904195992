// RemoteDispatcher: checks of script requests against the mirror, and their application.
#include "remote/RemoteDispatcher.h"

#include "app/LoopControl.h"
#include "app/MirrorSystem.h"
#include "app/SurfaceQueries.h"
#include "devices/PatternFiles.h"
#include "remote/RoutedNotices.h"
#include "timing/QtMainThreadPost.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// Success replies start from this object; a handler that has more to tell inserts its fields next
// to "ok".
QJsonObject Ok() {
    return QJsonObject{{"ok", true}};
}

// The counterpart of Ok for a refused or failed request. It only builds the reply and undoes
// nothing, so a handler that returns it from a check must do so before its first change.
QJsonObject Fail(const QString& error) {
    return QJsonObject{{"ok", false}, {"error", error}};
}

QString Quoted(const std::string& text) {
    return '"' + QString::fromStdString(text) + '"';
}

// Serves both catalogues, since mirror and driver entries both carry FileName and DeviceName.
// "file" is the string the load requests compare against; "name" is not looked at when loading.
template <typename Entry> QJsonArray CatalogArray(const std::vector<Entry>& catalog) {
    QJsonArray list;
    for (const Entry& entry : catalog)
        list.append(QJsonObject{{"file", QString::fromStdString(entry.FileName)},
                                {"name", QString::fromStdString(entry.DeviceName)}});
    return list;
}

// A catalogue of its own: the window's list lines must keep matching the window's catalogue.
template <typename Entry, typename Description> std::vector<Entry> Scan(const Description& description) {
    // Entry occurs only in the return type, so callers must name it, as in
    // Scan<MirrorListEntry>(...), while Description is deduced. The description is taken as const:
    // scanning through the current mirror or driver leaves its settings alone.
    std::vector<Entry> catalog;
    description.ScanCatalog(catalog);
    return catalog;
}

// The match is exact, including upper and lower case. An empty catalogue lists nothing, so each
// name is then refused.
template <typename Entry> bool Listed(const std::vector<Entry>& catalog, const std::string& file) {
    return std::any_of(catalog.begin(), catalog.end(), [&](const Entry& e) { return e.FileName == file; });
}

QJsonObject NotListed(const char* kind, const std::string& file) {
    return Fail(QString("no %1 description ").arg(kind) + Quoted(file) + " in the device folder");
}

QJsonArray IntArray(std::span<const int> values) {
    QJsonArray array;
    for (int v : values)
        array.append(v);
    return array;
}

// A paused source counts as running: it still holds its run mode and can go on.
bool SourceRunning(int state) {
    return state == rsRunning || state == rsPaused;
}

// Decides by the ending alone, ignoring case: "Flat.VLT" is a voltage set, "flat.vlt.txt" is not.
// The file is not opened.
bool IsVoltageSet(const std::string& file) {
    return QString::fromStdString(file).toLower().endsWith(".vlt");
}

} // namespace

RemoteDispatcher::RemoteDispatcher(MirrorSystem& system, RoutedNotices* notices,
                                   RemoteDispatcherOptions options)
    : System(system), Notices(notices), Options(options), Poster(std::make_unique<QtMainThreadPost>()) {
    System.Loop->SetPoster(Poster.get());
}

RemoteDispatcher::~RemoteDispatcher() {
    // Frees a loop thread waiting for this thread, then stops it.
    Poster->Shutdown();
    System.Loop->SetPoster(nullptr);
}

// Decodes, applies and encodes one line. The request's id goes into the reply on the decoding
// error path as well as after Apply, so a script can match either kind of reply to its request.
QByteArray RemoteDispatcher::HandleLine(QByteArrayView line) {
    const DecodedRequest decoded = DecodeRequest(line);
    if (decoded.Blank)
        return {};
    if (!decoded.Request)
        return ErrorReply(decoded.Error, decoded.Id);
    return EncodeReply(Apply(*decoded.Request), decoded.Id);
}

QJsonObject RemoteDispatcher::Apply(const RemoteRequest& request) {
    RoutedNotices::Capture capture(Notices);
    QJsonObject reply;
    try {
        reply = ApplyChecked(request);
    } catch (const std::exception& error) {
        reply = Fail(QString("internal error: ") + error.what());
    }
    if (!capture.Texts().empty()) {
        QJsonArray messages;
        for (const std::string& text : capture.Texts())
            messages.append(QString::fromStdString(text));
        reply.insert("messages", messages);
    }
    return reply;
}

QJsonObject RemoteDispatcher::ApplyChecked(const RemoteRequest& request) {
    switch (request.Command) {
    case RemoteCommand::State:
        return State();
    case RemoteCommand::ListMirrors:
        return ListMirrors();
    case RemoteCommand::ListDrivers:
        return ListDrivers();
    case RemoteCommand::LoadMirror:
        return LoadMirror(request.File);
    case RemoteCommand::LoadDriver:
        return LoadDriver(request.File);
    case RemoteCommand::SetVoltages:
        return SetVoltages(request);
    case RemoteCommand::SetGroupVoltages:
        return SetGroupVoltages(request);
    case RemoteCommand::SetAll:
        return SetAll(request.Value);
    case RemoteCommand::Zero:
        return Zero();
    case RemoteCommand::SetLimit:
        return SetLimit(request.Value);
    case RemoteCommand::SetRunMode:
        return SetRunMode(request.RunMode, request.RunState);
    case RemoteCommand::GroupPreset:
        return GroupPreset(request.Preset);
    case RemoteCommand::LoadPattern:
        return LoadPattern(request.File);
    case RemoteCommand::ApplyPattern:
        return ApplyPattern(request.Value);
    case RemoteCommand::SavePattern:
        return SavePattern(request.File);
    case RemoteCommand::CyclePatterns:
        return CyclePatterns(request);
    case RemoteCommand::SetZernike:
        return SetZernike(request);
    case RemoteCommand::SetWaveform:
        return SetWaveform(request.Generator);
    case RemoteCommand::SetPulseLoop:
        return SetPulseLoop(request.Generator);
    case RemoteCommand::Surface:
        return Surface(request);
    case RemoteCommand::FindVoltages:
        return FindVoltages(request);
    default:
        return Loop(request);
    }
    return Fail("unknown command " + Quoted(request.Name));
}

// ---- Reading ----

QJsonObject RemoteDispatcher::State() const {
    const MirrorInfo& mirror = System.CurrentMirror;
    const ControlGroups& groups = System.Groups;
    const TActuatorPlot& plot = System.Plot;
    const int shapes = plot.ShapeCount();
    const int extras = plot.ExtraCount();

    QJsonObject reply = Ok();
    reply.insert("protocol", RemoteProtocol::Version);
    reply.insert("mirror", QJsonObject{{"file", QString::fromStdString(System.Mirrors.CurrentMirrorFile())},
                                       {"name", QString::fromStdString(mirror.DeviceName)},
                                       {"loaded", groups.HasTable()},
                                       {"actuators", shapes},
                                       {"extra_channels", extras}});
    const ZOLTdriverInfo& driver = System.DriverInfo;
    reply.insert("driver", QJsonObject{{"name", QString::fromStdString(driver.DeviceName)},
                                       {"type", QString::fromStdString(driver.TypeName())},
                                       {"channels", driver.ChannelCount},
                                       {"max_voltage", driver.MaxVoltage},
                                       {"max_code", driver.MaxDigitalValue}});
    reply.insert("limit", mirror.LimitVoltage);
    reply.insert("output_limit", System.Output->GetVoltageLimit());
    // A write used all its attempts and none has succeeded since (the driver lamp is red).
    reply.insert("output_failing", System.Output->OutputFailing());
    reply.insert("run_mode", RunModeName(System.Modes.RunMode));
    reply.insert("run_state", RunStateName(System.Modes.RunState));

    QJsonArray voltages;
    QJsonArray extraVoltages;
    for (int i = 0; i < shapes; ++i)
        voltages.append(plot.GetActuatorVoltage(i));
    for (int j = 0; j < extras; ++j)
        extraVoltages.append(plot.GetExtraVoltage(shapes + j));
    reply.insert("voltages", voltages);
    reply.insert("extra_voltages", extraVoltages);

    QJsonArray groupList;
    for (int g = 0; g < groups.GroupCount(); ++g)
        groupList.append(IntArray(groups.GroupMembers(g)));
    reply.insert("groups", groupList);
    reply.insert("current_group", groups.CurrentGroup());
    reply.insert("map", IntArray(System.Mirrors.LastChannelMap()));
    reply.insert("codes", ChannelCodes());
    reply.insert("patterns", PatternState());
    reply.insert("zernike", ZernikeState());
    reply.insert("waveform", WaveformState());
    reply.insert("pulse_loop", PulseLoopState());
    return reply;
}

QJsonValue RemoteDispatcher::ChannelCodes() const {
    const std::optional<std::vector<int>> codes = System.DriverCodes();
    if (!codes)
        return QJsonValue::Null;
    return IntArray(*codes);
}

// Scans anew for each request. CurrentMirror only provides the scan; the reply does not tell which
// mirror is loaded, State does.
QJsonObject RemoteDispatcher::ListMirrors() const {
    QJsonObject reply = Ok();
    reply.insert("mirrors", CatalogArray(Scan<MirrorListEntry>(System.CurrentMirror)));
    return reply;
}

QJsonObject RemoteDispatcher::ListDrivers() const {
    QJsonObject reply = Ok();
    reply.insert("drivers", CatalogArray(Scan<ZOLTdriverListEntry>(System.DriverInfo)));
    return reply;
}

// ---- Choosing devices: only what the setup pages list, as a double click can only choose that ----

QJsonObject RemoteDispatcher::LoadMirror(const std::string& file) {
    // The name is checked against a new scan, not against an earlier ListMirrors reply, so a file
    // listed before but gone from the catalogue now is refused.
    if (!Listed(Scan<MirrorListEntry>(System.CurrentMirror), file))
        return NotListed("mirror", file);
    // The reply below says that the listed file was handed to the loader. Notices raised during
    // the load reach the script through "messages", which Apply adds.
    System.Mirrors.LoadMirrorFile(file);
    return Ok();
}

// Works as LoadMirror does, with the driver catalogue, and goes through the handler of the driver
// list's double click.
QJsonObject RemoteDispatcher::LoadDriver(const std::string& file) {
    if (!Listed(Scan<ZOLTdriverListEntry>(System.DriverInfo), file))
        return NotListed("driver", file);
    System.Drivers.OnDriverDblClick(file);
    return Ok();
}

// ---- Voltages ----

QJsonObject RemoteDispatcher::SetVoltages(const RemoteRequest& request) {
    if (!System.Groups.HasTable())
        return Fail(NoMirrorText);
    const Result<void> set = request.VoltsList ? System.Requests.SetElementVoltageList(request.Volts)
                                               : System.Requests.SetElementVoltages(request.Entries);
    return set ? Ok() : Fail(QString::fromStdString(set.Error()));
}

QJsonObject RemoteDispatcher::SetGroupVoltages(const RemoteRequest& request) {
    if (!System.Groups.HasTable())
        return Fail(NoMirrorText);
    const Result<void> set = System.Requests.SetGroupVoltages(request.Entries);
    return set ? Ok() : Fail(QString::fromStdString(set.Error()));
}

// Needs actuators as well as a table, as Zero does. The range is tested on the 64-bit value before
// it is narrowed for SetAllVoltages.
QJsonObject RemoteDispatcher::SetAll(std::int64_t volts) {
    if (!System.Groups.HasTable() || System.Plot.ShapeCount() == 0)
        return Fail(NoMirrorText);
    const int limit = System.CurrentMirror.LimitVoltage;
    if (volts < 0 || volts > limit)
        return Fail(QString("voltage %1 is outside 0..%2 V (the voltage limit)").arg(volts).arg(limit));
    System.Groups.SetAllVoltages(static_cast<int>(volts));
    return Ok();
}

QJsonObject RemoteDispatcher::Zero() {
    if (!System.Groups.HasTable() || System.Plot.ShapeCount() == 0)
        return Fail(NoMirrorText);
    // Takes the button's own handler, so a script's zero and the operator's run the same code.
    System.Display.ZeroAllButtonClick();
    return Ok();
}

// Unlike the voltage requests this one does not ask for a loaded mirror: the bounds are the
// loader's constants, both inclusive, not properties of a mirror.
QJsonObject RemoteDispatcher::SetLimit(std::int64_t volts) {
    if (volts < MirrorLoader::MinLimitVoltage || volts > MirrorLoader::MaxLimitVoltage) {
        return Fail(QString("voltage limit %1 is outside %2..%3 V")
                        .arg(volts)
                        .arg(MirrorLoader::MinLimitVoltage)
                        .arg(MirrorLoader::MaxLimitVoltage));
    }
    System.Mirrors.SetLimitVoltage(static_cast<int>(volts));
    return Ok();
}

// ---- Run modes and groups ----

QJsonObject RemoteDispatcher::SetRunMode(int mode, int state) {
    RunModes& modes = System.Modes;
    // Stays true for modes without a case below. The waveform generator depends on the options;
    // the pulse loop and pattern cycling count as built once their hook has been set.
    bool built = true;
    const char* what = "";
    switch (mode) {
    case rmWaveform:
        built = Options.WaveformGenerator;
        what = "the waveform generator";
        break;
    case rmPulseLoop:
        built = static_cast<bool>(modes.PulseStep);
        what = "the pulse loop";
        break;
    case rmPatternCycle:
        built = static_cast<bool>(modes.SelectNextPattern);
        what = "pattern cycling";
        break;
    default:
        break;
    }
    // Stopping what runs is always possible, whatever started it.
    const bool stopsCurrent = state == rsStopped && mode == modes.RunMode;
    // Example: with the waveform option off, starting a waveform is refused, but "stopped" for the
    // waveform mode is let through while that is the current mode.
    if (!built && !stopsCurrent)
        return Fail(QString("%1 is not built yet").arg(what));
    // Zernike control runs nothing either: the sliders set voltages once (set_zernike).
    if ((mode == rmManual || mode == rmZernike) && SourceRunning(state))
        return Fail(QString("the %1 mode has no running state: use \"stopped\"").arg(RunModeName(mode)));
    // Both refusals lie above this line, so a refused request leaves mode and state as they were.
    modes.SetRunMode(mode, state);
    return Ok();
}

// Changes the grouping only; no voltage is set here. The Rings check returns before its grouping
// call, so a refusal keeps the present groups.
QJsonObject RemoteDispatcher::GroupPreset(GroupPresetKind preset) {
    ControlGroups& groups = System.Groups;
    if (!groups.HasTable())
        return Fail(NoMirrorText);
    switch (preset) {
    case GroupPresetKind::OneToOne:
        groups.SetOneToOneGroups();
        break;
    case GroupPresetKind::Rings: {
        // The model can be absent, so the pointer is tested before its actuator type is read; both
        // cases get the same answer.
        const DM* model = System.CurrentMirror.Model.get();
        if (model == nullptr || model->ActuatorType != Circ)
            return Fail("the Rings preset needs a mirror of circular actuators");
        groups.SetRingGroups();
        break;
    }
    case GroupPresetKind::Clear:
        groups.ClearGroups();
        break;
    }
    return Ok();
}

// ---- Patterns: the File menu's pattern items and the Sequence page ----

QJsonObject RemoteDispatcher::PatternState() const {
    const PatternSequence& sequence = System.Patterns;
    const PatternUtil& set = sequence.Set;
    // A set that was never loaded still carries the file name a new PatternUtil starts with.
    // Comparing with a fresh object recognises that name without repeating it here, and such a set
    // is reported with empty "file" and "name".
    const bool loaded = set.FileName != PatternUtil().FileName;
    return QJsonObject{
        {"file", loaded ? QString::fromStdString(std::filesystem::path(set.FileName).filename().string())
                        : QString()},
        {"name", loaded ? QString::fromStdString(set.PatternSetName) : QString()},
        {"count", set.PatternCount()},
        // As the number box shows it: 1-based, 0 without patterns.
        {"current", set.PatternCount() > 0 ? sequence.CurrentPattern + 1 : 0},
        {"delay_ms", sequence.CyclingDelay()}};
}

QJsonObject RemoteDispatcher::LoadPattern(const std::string& file) {
    // A pattern set replaces the Sequence page's set; a voltage set goes onto the mirror as the
    // File menu's Load Pattern puts it there. Each is looked for where that dialog opens.
    const bool voltageSet = IsVoltageSet(file);
    const std::filesystem::path folder =
        System.Patterns.FolderFor(voltageSet ? PatternFileUse::LoadSingle : PatternFileUse::LoadSet);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / file, ec)) {
        // A folder that is not there is said so, with what to create.
        const bool noFolder = !std::filesystem::is_directory(folder, ec);
        return Fail(QString("no pattern file %1 in the pattern folder %2%3")
                        .arg(Quoted(file), Quoted(folder.string()),
                             noFolder ? ", which does not exist: create it" : ""));
    }
    if (const Result<void> inside = CheckInsidePatternFolder(folder, file); !inside)
        return Fail(QString::fromStdString(inside.Error()));
    if (voltageSet && !System.Groups.HasTable())
        return Fail(NoMirrorText);
    const Result<void> loaded = voltageSet ? System.Patterns.LoadPatternFile(folder / file)
                                           : System.Patterns.LoadSetFile(folder / file);
    if (!loaded)
        return Fail(QString::fromStdString(loaded.Error()));
    QJsonObject reply = Ok();
    reply.insert("path", QString::fromStdString((folder / file).string()));
    reply.insert("patterns", PatternState());
    return reply;
}

QJsonObject RemoteDispatcher::SavePattern(const std::string& file) {
    if (!System.Groups.HasTable())
        return Fail(NoMirrorText);
    const std::filesystem::path folder = System.Patterns.FolderFor(PatternFileUse::SaveSingle);
    if (const Result<void> inside = CheckInsidePatternFolder(folder, file); !inside)
        return Fail(QString::fromStdString(inside.Error()));
    if (const Result<void> saved = System.Patterns.SavePatternFile(folder / file); !saved)
        return Fail(QString::fromStdString(saved.Error()));
    QJsonObject reply = Ok();
    reply.insert("path", QString::fromStdString((folder / file).string()));
    return reply;
}

QJsonObject RemoteDispatcher::ApplyPattern(std::int64_t number) {
    if (!System.Groups.HasTable())
        return Fail(NoMirrorText);
    const int count = System.Patterns.Set.PatternCount();
    if (count == 0)
        return Fail(EmptySetText);
    // The number box wraps; a script gets told instead of another pattern than it named.
    if (number < 1 || number > count)
        return Fail(QString("pattern %1 does not exist (1..%2)").arg(number).arg(count));
    // Scripts count from 1 and the sequence from 0: pattern 1 selects index 0, and with 5
    // patterns, 5 selects index 4. The check above also makes the narrowing harmless.
    System.Patterns.SelectPattern(static_cast<int>(number - 1));
    return Ok();
}

// All checks come before the delay is stored, so a request refused for an empty set does not leave
// a new delay behind.
QJsonObject RemoteDispatcher::CyclePatterns(const RemoteRequest& request) {
    PatternSequence& sequence = System.Patterns;
    if (!System.Groups.HasTable())
        return Fail(NoMirrorText);
    if (request.DelayMs && (*request.DelayMs < PatternSequence::MinCyclingDelay ||
                            *request.DelayMs > PatternSequence::MaxCyclingDelay)) {
        return Fail(QString("cycling delay %1 is outside %2..%3 ms")
                        .arg(*request.DelayMs)
                        .arg(PatternSequence::MinCyclingDelay)
                        .arg(PatternSequence::MaxCyclingDelay));
    }
    // Stopping is allowed with an empty set; running, pausing and stepping need at least one
    // pattern.
    if (request.Cycle != CycleAction::Stop && sequence.Set.PatternCount() == 0)
        return Fail(EmptySetText);
    // Stored before the action, so that a run started by the same request finds the new delay.
    // Without a delay in the request the present one stays, and a delay sent along with Stop is
    // stored too.
    if (request.DelayMs)
        sequence.SetCyclingDelay(static_cast<int>(*request.DelayMs));
    switch (request.Cycle) {
    case CycleAction::Run:
        sequence.OnPatternCyclingRunClick();
        break;
    case CycleAction::Pause:
        sequence.OnPatternCyclingPauseClick();
        break;
    case CycleAction::Stop:
        sequence.OnPatternCyclingStopClick();
        break;
    case CycleAction::Step:
        sequence.OnPatternCyclingStepClick();
        break;
    }
    // Built after the action, so "current" and "delay_ms" show what the request led to.
    QJsonObject reply = Ok();
    reply.insert("patterns", PatternState());
    return reply;
}

// ---- Zernike: the twelve sliders ----

QJsonObject RemoteDispatcher::ZernikeState() const {
    QJsonArray coefficients;
    for (int value : System.Aberrations.Coefficients())
        coefficients.append(value);
    return QJsonObject{{"coefficients", coefficients}, {"active", System.Aberrations.Ready()}};
}

QJsonObject RemoteDispatcher::SetZernike(const RemoteRequest& request) {
    if (!System.Groups.HasTable())
        return Fail(NoMirrorText);
    // An empty entry means "not given", which must stay distinct from a given 0. SetControls
    // receives the array with these gaps.
    std::array<std::optional<int>, ZernikeControlCount> values;
    for (const auto& [k, value] : request.Entries) {
        if (value < ZernikeMinControl || value > ZernikeMaxControl) {
            return Fail(QString("coefficient %1 value %2 is outside %3..%4 (the slider's range)")
                            .arg(k)
                            .arg(value)
                            .arg(ZernikeMinControl)
                            .arg(ZernikeMaxControl));
        }
        // Relies on k being below ZernikeControlCount. If a coefficient is named twice, the later
        // value replaces the earlier one. Nothing reaches the controls until each entry has
        // passed.
        values[static_cast<std::size_t>(k)] = static_cast<int>(value);
    }
    // An empty text means success. The one-to-one error is recognised by its text, so that the
    // reply can add which request puts it right; other errors are passed on as they are.
    const std::string error = System.Aberrations.SetControls(values);
    if (error == Zernike::OneToOneText)
        return Fail(QString::fromStdString(error) + " Set it with group_preset \"one_to_one\".");
    if (!error.empty())
        return Fail(QString::fromStdString(error));
    QJsonObject reply = Ok();
    reply.insert("zernike", ZernikeState());
    return reply;
}

// ---- The Generator page: waveform and pulse-loop settings, through the page's setters ----

namespace {

// The range error of a setting, or empty. what names the setting, unit follows the range.
QString RangeError(const char* what, std::int64_t value, Generator::Range range, const char* unit) {
    if (value >= range.Low && value <= range.High)
        return {};
    return QString("%1 %2 is outside %3..%4%5").arg(what).arg(value).arg(range.Low).arg(range.High).arg(unit);
}

// As the frequency box holds it: "%0.2f".
double Hundredths(double hz) {
    return std::round(hz * 100.0) / 100.0;
}

} // namespace

QJsonObject RemoteDispatcher::WaveformState() const {
    const Generator& waves = System.Waves;
    const double period = System.Output ? System.Output->GetMeasuredPeriod() : -1.0;
    return QJsonObject{{"shape", WaveShapeName(waves.GeneratorShape())},
                       {"frequency", Hundredths(waves.GeneratorFrequency())},
                       {"group", waves.GeneratorGroup()},
                       {"volts", waves.GeneratorVoltage()},
                       // The length of the last whole period the engine wrote, as the status line shows it.
                       {"measured_period", period > 0 ? QJsonValue(period) : QJsonValue(QJsonValue::Null)},
                       {"periods", System.Output ? static_cast<qint64>(System.Output->GetPeriodCount()) : 0}};
}

QJsonObject RemoteDispatcher::PulseLoopState() const {
    const Generator& waves = System.Waves;
    return QJsonObject{{"volts", waves.PulseVoltage()},
                       {"time_ms", waves.PulseTime()},
                       {"skip_group", waves.PulseSkipGroup()},
                       {"skip", waves.PulseSkipIsEnabled()},
                       {"group", waves.PulseGroup()}};
}

QJsonObject RemoteDispatcher::SetWaveform(const RemoteRequest::GeneratorSettings& settings) {
    Generator& waves = System.Waves;
    // Every check before the first change; the page's setters would clamp instead.
    if (settings.FrequencyHz) {
        const float hz = static_cast<float>(*settings.FrequencyHz);
        if (!(hz >= Generator::MinFrequency && hz <= Generator::MaxFrequency)) {
            return Fail(QString("frequency %1 Hz is outside %2..%3 Hz")
                            .arg(*settings.FrequencyHz)
                            .arg(static_cast<double>(Generator::MinFrequency))
                            .arg(static_cast<double>(Generator::MaxFrequency)));
        }
    }
    if (settings.Group) {
        if (!System.Groups.HasTable())
            return Fail(NoMirrorText);
        if (const QString error = RangeError("waveform group", *settings.Group, waves.GeneratorGroupRange(),
                                             " (the control groups)");
            !error.isEmpty())
            return Fail(error);
    }
    if (settings.Volts) {
        if (const QString error = RangeError("waveform voltage", *settings.Volts, waves.VoltageRange(),
                                             " V (the voltage limit)");
            !error.isEmpty())
            return Fail(error);
    }
    // In the order the waveform's start hands them to the engine.
    if (settings.Group)
        waves.SetGeneratorGroup(static_cast<int>(*settings.Group));
    if (settings.Shape)
        waves.SetGeneratorShape(*settings.Shape);
    if (settings.FrequencyHz)
        waves.SetGeneratorFrequency(static_cast<float>(Hundredths(*settings.FrequencyHz)));
    if (settings.Volts)
        waves.SetGeneratorVoltage(static_cast<int>(*settings.Volts));
    QJsonObject reply = Ok();
    reply.insert("waveform", WaveformState());
    return reply;
}

QJsonObject RemoteDispatcher::SetPulseLoop(const RemoteRequest::GeneratorSettings& settings) {
    Generator& waves = System.Waves;
    if ((settings.Group || settings.SkipGroup) && !System.Groups.HasTable())
        return Fail(NoMirrorText);
    const struct {
        const std::optional<std::int64_t>& Value;
        const char* What;
        Generator::Range Range;
        const char* Unit;
    } checks[] = {
        {settings.Volts, "pulse voltage", waves.VoltageRange(), " V (the voltage limit)"},
        {settings.TimeMs, "pulse time", Generator::PulseTimeRange(), " ms"},
        {settings.SkipGroup, "skip group", waves.PulseGroupRange(), " (the actuator groups)"},
        {settings.Group, "pulse group", waves.PulseGroupRange(), " (the actuator groups)"},
    };
    for (const auto& check : checks) {
        if (!check.Value)
            continue;
        if (const QString error = RangeError(check.What, *check.Value, check.Range, check.Unit);
            !error.isEmpty())
            return Fail(error);
    }
    if (settings.Volts)
        waves.SetPulseVoltage(static_cast<int>(*settings.Volts));
    if (settings.TimeMs)
        waves.SetPulseTime(static_cast<int>(*settings.TimeMs));
    if (settings.SkipGroup)
        waves.SetPulseSkipGroup(static_cast<int>(*settings.SkipGroup));
    if (settings.Skip)
        waves.SetPulseSkipEnabled(*settings.Skip);
    if (settings.Group)
        waves.SetPulseGroup(static_cast<int>(*settings.Group));
    QJsonObject reply = Ok();
    reply.insert("pulse_loop", PulseLoopState());
    return reply;
}
