// RemoteRequest: decoding request lines into typed requests, and encoding replies.
#include "remote/RemoteRequest.h"

#include "shaping/Zernike.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

struct CommandInfo {
    const char* Name;
    RemoteCommand Command;
    // Members the request may have besides "cmd" and "id" (unused entries null).
    std::array<const char*, 5> Members;
};

const CommandInfo Commands[] = {
    {"state", RemoteCommand::State, {}},
    {"list_mirrors", RemoteCommand::ListMirrors, {}},
    {"list_drivers", RemoteCommand::ListDrivers, {}},
    {"load_mirror", RemoteCommand::LoadMirror, {"file"}},
    {"load_driver", RemoteCommand::LoadDriver, {"file"}},
    {"set_voltages", RemoteCommand::SetVoltages, {"volts"}},
    {"set_group_voltages", RemoteCommand::SetGroupVoltages, {"groups"}},
    {"set_all", RemoteCommand::SetAll, {"volts"}},
    {"zero", RemoteCommand::Zero, {}},
    {"set_limit", RemoteCommand::SetLimit, {"volts"}},
    {"set_run_mode", RemoteCommand::SetRunMode, {"mode", "state"}},
    {"group_preset", RemoteCommand::GroupPreset, {"preset"}},
    {"load_pattern", RemoteCommand::LoadPattern, {"file"}},
    {"apply_pattern", RemoteCommand::ApplyPattern, {"index"}},
    {"save_pattern", RemoteCommand::SavePattern, {"file"}},
    {"cycle_patterns", RemoteCommand::CyclePatterns, {"state", "delay_ms"}},
    {"set_zernike", RemoteCommand::SetZernike, {"coefficients"}},
    {"set_waveform", RemoteCommand::SetWaveform, {"shape", "frequency", "group", "volts"}},
    {"set_pulse_loop", RemoteCommand::SetPulseLoop, {"volts", "time_ms", "skip_group", "skip", "group"}},
    {"surface", RemoteCommand::Surface, {"volts", "grid", "quantity"}},
    {"find_voltages", RemoteCommand::FindVoltages, {"terms", "apply", "bias", "quantity"}},
    {"loop_open_camera", RemoteCommand::LoopOpenCamera, {"sensor"}},
    {"loop_close_camera", RemoteCommand::LoopCloseCamera, {}},
    {"loop_reference", RemoteCommand::LoopReference, {}},
    {"loop_calibrate", RemoteCommand::LoopCalibrate, {"bias", "poke", "basis"}},
    {"loop_cancel", RemoteCommand::LoopCancel, {}},
    {"loop_close", RemoteCommand::LoopClose, {"gain", "leak", "modes_kept"}},
    {"loop_open", RemoteCommand::LoopOpen, {}},
    {"loop_set", RemoteCommand::LoopSet, {"gain", "leak", "modes_kept"}},
    {"loop_state", RemoteCommand::LoopState, {}},
    {"loop_slopes", RemoteCommand::LoopSlopes, {}},
    {"loop_save_flat", RemoteCommand::LoopSaveFlat, {"file"}},
    {"loop_save_calibration", RemoteCommand::LoopSaveCalibration, {"file"}},
    {"loop_load_calibration", RemoteCommand::LoopLoadCalibration, {"file"}},
    {"loop_optimise", RemoteCommand::LoopOptimise, {"modes", "images_per_mode", "amplitude_um"}},
    {"loop_compare_model", RemoteCommand::LoopCompareModel, {}},
};

const char* const RunModeNames[] = {"waveform", "pulse_loop", "pattern_cycle", "zernike", "manual"};
const char* const RunStateNames[] = {"stopped", "paused", "running"};
// Shapes 1, 2 and 3 of the Generator page's radio group.
const char* const WaveShapeNames[] = {"sine", "triangle", "square"};
// In the order of CycleAction.
const char* const CycleStateNames[] = {"running", "paused", "stopped", "step"};

// Whole numbers up to 2^53 are exact in a double; anything larger is out of every range anyway.
constexpr double LargestExact = 9007199254740992.0;

QString Quoted(const QString& text) {
    return '"' + text + '"';
}

// A JSON number that is a whole number, or the reason it is not one. what() names the value in
// the reason; it is only called for a bad value (a thousand names per request would cost more
// than the rest of the decoding). whole words what the value must be.
template <typename Name>
std::optional<std::int64_t> WholeNumber(const QJsonValue& value, const Name& what, QString& error,
                                        const char* whole = "a whole number of volts") {
    const double d = value.toDouble();
    if (value.isDouble() && std::isfinite(d) && std::fabs(d) <= LargestExact && d == std::trunc(d))
        return static_cast<std::int64_t>(d);
    if (!value.isDouble())
        error = what() + " must be a number";
    else if (!std::isfinite(d) || std::fabs(d) > LargestExact)
        error = what() + " is out of range";
    else
        error = what() + " must be " + whole + ", not " + QString::number(d);
    return std::nullopt;
}

// An object key that is an index: decimal digits only, at most nine.
std::optional<int> IndexKey(const QString& key) {
    // Nine digits give at most 999999999, which fits in an int, so the sum below cannot overflow.
    // Signs, blanks and decimal points fail the digit test.
    if (key.isEmpty() || key.size() > 9)
        return std::nullopt;
    int n = 0;
    for (QChar c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For "042" n goes 0, 4, 42, so leading zeros are accepted, and different keys can give
        // the same index.
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

// {"<index>": volts, ...} in ascending index order; keyName and valueName word the errors.
bool DecodeEntries(const QJsonObject& object, const QString& member, const QString& keyName,
                   std::vector<std::pair<int, std::int64_t>>& entries, QString& error) {
    // Checked before the loop, so that an oversized object costs no decoding.
    if (object.size() > RemoteProtocol::MaxValues) {
        error = QString("too many values in \"%1\" (at most %2)").arg(member).arg(RemoteProtocol::MaxValues);
        return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<int> index = IndexKey(it.key());
        if (!index) {
            error = QString("\"%1\" keys must be %2 numbers, not %3").arg(member, keyName, Quoted(it.key()));
            return false;
        }
        const std::optional<std::int64_t> volts = WholeNumber(
            it.value(), [&] { return QString("the voltage for %1 %2").arg(keyName).arg(*index); }, error);
        if (!volts)
            return false;
        entries.emplace_back(*index, *volts);
    }
    // The object iterates its keys as text, where "10" comes before "2". Sorting the pairs puts
    // them in numeric order and places equal indexes side by side, which the check below relies
    // on.
    std::sort(entries.begin(), entries.end());
    // "3" and "03" name the same index.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // {"3": 50, "03": 60} holds two different keys for JSON but gives the pairs (3, 50) and
        // (3, 60), so it is refused instead of letting one voltage win.
        if (entries[i].first == entries[i - 1].first) {
            error = QString("%1 %2 is given twice").arg(keyName).arg(entries[i].first);
            return false;
        }
    }
    return true;
}

// Fills one of two forms: a list goes to Volts with VoltsList set, an object goes to Entries with
// VoltsList left false. After a failure the request may be partly filled, and DecodeRequest drops
// it.
bool DecodeVolts(const QJsonValue& value, RemoteRequest& request, QString& error) {
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        if (list.size() > RemoteProtocol::MaxValues) {
            error = QString("too many values in \"volts\" (at most %1)").arg(RemoteProtocol::MaxValues);
            return false;
        }
        // Set even for an empty list, so that [] can be told from {}: both leave their containers
        // empty.
        request.VoltsList = true;
        request.Volts.reserve(static_cast<std::size_t>(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::optional<std::int64_t> volts = WholeNumber(
                list[i], [i] { return QString("the voltage for index %1").arg(i); }, error);
            if (!volts)
                return false;
            request.Volts.push_back(*volts);
        }
        return true;
    }
    if (value.isObject())
        return DecodeEntries(value.toObject(), "volts", "index", request.Entries, error);
    error = "\"volts\" must be a list of voltages or an object of index: voltage";
    return false;
}

// The position of name in names, or -1.
template <std::size_t N> int NameIndex(const char* const (&names)[N], const QString& name) {
    // The comparison is exact, including case: "Running" does not match "running".
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<int>(i);
    return -1;
}

template <std::size_t N> QString NameList(const char* const (&names)[N]) {
    QStringList list;
    for (const char* name : names)
        list << name;
    return list.join(", ");
}

bool RequireString(const QJsonObject& object, const char* member, QString& text, QString& error) {
    const QJsonValue value = object.value(QLatin1String(member));
    if (!value.isString()) {
        // Only an absent member is undefined. An explicit null is present with the wrong type and
        // gets the second message.
        error =
            QString(value.isUndefined() ? "the request needs \"%1\"" : "\"%1\" must be a string").arg(member);
        return false;
    }
    text = value.toString();
    return true;
}

// The position of a string member's value in names, or an error naming the choices.
template <std::size_t N>
bool DecodeName(const QJsonObject& object, const char* member, const char* const (&names)[N],
                const char* what, int& index, QString& error) {
    QString text;
    if (!RequireString(object, member, text, error))
        return false;
    // Written even when the name is unknown, in which case it becomes -1. Callers must not use
    // index unless the function returned true.
    index = NameIndex(names, text);
    if (index >= 0)
        return true;
    error = QString("unknown %1 ").arg(what) + Quoted(text) + " (one of " + NameList(names) + ")";
    return false;
}

// A file of the pattern folder by its bare name, so that a script reaches no other file.
bool DecodePatternFile(const QJsonObject& object, bool voltageSets, RemoteRequest& request, QString& error) {
    QString text;
    if (!RequireString(object, "file", text, error))
        return false;
    if (text.isEmpty()) {
        error = "\"file\" must not be empty";
        return false;
    }
    // The test for ".." is on the whole text, so a name such as "a..pat" is refused too. The null
    // character is refused because a C string made from the name would end there.
    if (text.contains('/') || text.contains('\\') || text.contains("..") || text.contains(QChar(0))) {
        error = "\"file\" must be a file name in the pattern folder, not a path: " + Quoted(text);
        return false;
    }
    // Lower case serves the comparison only; File keeps the spelling as sent. "A.PAT" is accepted
    // and stored as "A.PAT", while ".pat" alone fails because a name must have more than the four
    // characters of its ending.
    const QString lower = text.toLower();
    const bool pattern = lower.endsWith(".pat") && lower.size() > 4;
    // DecodeMembers sets voltageSets for load_pattern but not for save_pattern, so a .vlt name can
    // be loaded but not saved through this protocol.
    const bool voltages = voltageSets && lower.endsWith(".vlt") && lower.size() > 4;
    if (!pattern && !voltages) {
        error = QString("\"file\" must name a %1 file, not ").arg(voltageSets ? ".pat or .vlt" : ".pat") +
                Quoted(text);
        return false;
    }
    request.File = text.toStdString();
    return true;
}

// "coefficients": a list for the first controls, or an object of control: value.
bool DecodeCoefficients(const QJsonObject& object, RemoteRequest& request, QString& error) {
    const QJsonValue value = object.value("coefficients");
    const auto count = static_cast<int>(ZernikeControlCount);
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        if (list.size() > count) {
            error = QString("too many values in \"coefficients\" (at most %1)").arg(count);
            return false;
        }
        for (int k = 0; k < static_cast<int>(list.size()); ++k) {
            const std::optional<std::int64_t> whole = WholeNumber(
                list[k], [k] { return QString("coefficient %1").arg(k); }, error, "a whole number");
            if (!whole)
                return false;
            // [5, 0, -2] becomes (0, 5), (1, 0), (2, -2). Positions rise by one, so this branch
            // needs neither the sort nor the duplicate check of the object form.
            request.Entries.emplace_back(k, *whole);
        }
        return true;
    }
    if (!value.isObject()) {
        error = value.isUndefined()
                    ? "the request needs \"coefficients\""
                    : "\"coefficients\" must be a list of numbers or an object of control: number";
        return false;
    }
    const QJsonObject entries = value.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const std::optional<int> k = IndexKey(it.key());
        // k must be tested for a value before it is read. Unlike the indexes in DecodeEntries, the
        // upper bound is checked right here, because the number of controls does not depend on the
        // loaded mirror.
        if (!k || *k >= count) {
            error = QString("\"coefficients\" keys must be control numbers 0..%1, not ").arg(count - 1) +
                    Quoted(it.key());
            return false;
        }
        const std::optional<std::int64_t> whole = WholeNumber(
            it.value(), [&] { return QString("coefficient %1").arg(*k); }, error, "a whole number");
        if (!whole)
            return false;
        request.Entries.emplace_back(*k, *whole);
    }
    // Needed for the same reason as in DecodeEntries: text order is not numeric order, and "1" and
    // "01" are the same control.
    std::sort(request.Entries.begin(), request.Entries.end());
    for (std::size_t i = 1; i < request.Entries.size(); ++i) {
        if (request.Entries[i].first == request.Entries[i - 1].first) {
            error = QString("coefficient %1 is given twice").arg(request.Entries[i].first);
            return false;
        }
    }
    return true;
}

// An optional whole-number member; whole words what it must be.
bool OptionalWhole(const QJsonObject& object, const char* member, const char* whole,
                   std::optional<std::int64_t>& value, QString& error) {
    if (!object.contains(QLatin1String(member)))
        return true;
    value = WholeNumber(
        object.value(QLatin1String(member)), [member] { return Quoted(member); }, error, whole);
    return value.has_value();
}

bool DecodeWaveform(const QJsonObject& object, RemoteRequest::GeneratorSettings& settings, QString& error) {
    if (object.contains("shape")) {
        int shape = 0;
        if (!DecodeName(object, "shape", WaveShapeNames, "waveform shape", shape, error))
            return false;
        settings.Shape = shape + 1;
    }
    if (object.contains("frequency")) {
        const QJsonValue value = object.value("frequency");
        if (!value.isDouble()) {
            error = "\"frequency\" must be a number of hertz";
            return false;
        }
        if (!std::isfinite(value.toDouble())) {
            error = "\"frequency\" is out of range";
            return false;
        }
        settings.FrequencyHz = value.toDouble();
    }
    return OptionalWhole(object, "group", "a whole number", settings.Group, error) &&
           OptionalWhole(object, "volts", "a whole number of volts", settings.Volts, error);
}

bool DecodePulseLoop(const QJsonObject& object, RemoteRequest::GeneratorSettings& settings, QString& error) {
    if (object.contains("skip")) {
        const QJsonValue value = object.value("skip");
        if (!value.isBool()) {
            error = "\"skip\" must be true or false";
            return false;
        }
        settings.Skip = value.toBool();
    }
    return OptionalWhole(object, "volts", "a whole number of volts", settings.Volts, error) &&
           OptionalWhole(object, "time_ms", "a whole number of milliseconds", settings.TimeMs, error) &&
           OptionalWhole(object, "skip_group", "a whole number", settings.SkipGroup, error) &&
           OptionalWhole(object, "group", "a whole number", settings.Group, error);
}

bool OptionalBool(const QJsonObject& object, const char* member, bool& value, QString& error) {
    if (!object.contains(QLatin1String(member)))
        return true;
    const QJsonValue v = object.value(QLatin1String(member));
    if (!v.isBool()) {
        error = Quoted(member) + " must be true or false";
        return false;
    }
    value = v.toBool();
    return true;
}

bool DecodeQuantity(const QJsonObject& object, RemoteRequest::SurfaceSettings& settings, QString& error) {
    if (!object.contains("quantity"))
        return true;
    static const char* const quantities[] = {"surface", "wavefront"};
    int quantity = 0;
    if (!DecodeName(object, "quantity", quantities, "quantity", quantity, error))
        return false;
    settings.Wavefront = quantity == 1;
    return true;
}

// A term's RMS in micrometres: a finite number within the bound.
bool TermValue(const QJsonValue& value, int k, double& um, QString& error) {
    if (!value.isDouble()) {
        error = QString("term %1 must be a number of micrometres").arg(k);
        return false;
    }
    um = value.toDouble();
    if (!std::isfinite(um) || std::fabs(um) > RemoteProtocol::MaxTermMicrometres) {
        error = QString("term %1 is outside -%2..%2 um").arg(k).arg(RemoteProtocol::MaxTermMicrometres);
        return false;
    }
    return true;
}

// "terms": a list for the first terms, or an object of term: micrometres; the rest are 0.
bool DecodeTerms(const QJsonObject& object, RemoteRequest::SurfaceSettings& settings, QString& error) {
    const QJsonValue value = object.value("terms");
    const int count = RemoteProtocol::SurfaceTerms;
    settings.Terms.assign(static_cast<std::size_t>(count), 0.0);
    if (value.isArray()) {
        const QJsonArray list = value.toArray();
        if (list.size() > count) {
            error = QString("too many values in \"terms\" (at most %1)").arg(count);
            return false;
        }
        for (int k = 0; k < static_cast<int>(list.size()); ++k)
            if (!TermValue(list[k], k, settings.Terms[static_cast<std::size_t>(k)], error))
                return false;
        return true;
    }
    if (!value.isObject()) {
        error = value.isUndefined()
                    ? "the request needs \"terms\""
                    : "\"terms\" must be a list of micrometres or an object of term: micrometres";
        return false;
    }
    const QJsonObject entries = value.toObject();
    std::array<bool, RemoteProtocol::SurfaceTerms> given{};
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const std::optional<int> k = IndexKey(it.key());
        if (!k || *k >= count) {
            error =
                QString("\"terms\" keys must be term numbers 0..%1, not ").arg(count - 1) + Quoted(it.key());
            return false;
        }
        // "3" and "03" name the same term.
        if (given[static_cast<std::size_t>(*k)]) {
            error = QString("term %1 is given twice").arg(*k);
            return false;
        }
        given[static_cast<std::size_t>(*k)] = true;
        if (!TermValue(it.value(), *k, settings.Terms[static_cast<std::size_t>(*k)], error))
            return false;
    }
    return true;
}

bool DecodeSurface(const QJsonObject& object, RemoteRequest& request, QString& error) {
    if (object.contains("volts")) {
        if (!object.value("volts").isArray()) {
            error = "\"volts\" must be a list of voltages, one per actuator";
            return false;
        }
        if (!DecodeVolts(object.value("volts"), request, error))
            return false;
    }
    return OptionalBool(object, "grid", request.Surface.Grid, error) &&
           DecodeQuantity(object, request.Surface, error);
}

bool DecodeFindVoltages(const QJsonObject& object, RemoteRequest& request, QString& error) {
    return DecodeTerms(object, request.Surface, error) &&
           OptionalBool(object, "apply", request.Surface.Apply, error) &&
           OptionalBool(object, "bias", request.Surface.Bias, error) &&
           DecodeQuantity(object, request.Surface, error);
}

// An optional finite number; what words its unit.
bool OptionalNumber(const QJsonObject& object, const char* member, const char* what,
                    std::optional<double>& value, QString& error) {
    if (!object.contains(QLatin1String(member)))
        return true;
    const QJsonValue v = object.value(QLatin1String(member));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        error = Quoted(member) + " must be " + what;
        return false;
    }
    value = v.toDouble();
    return true;
}

// A bare file name (no folder) with the extension given, for the files a loop request names.
bool DecodeBareFile(const QJsonObject& object, const char* extension, RemoteRequest& request,
                    QString& error) {
    QString text;
    if (!RequireString(object, "file", text, error))
        return false;
    if (text.contains('/') || text.contains('\\') || text.contains("..") || text.contains(QChar(0))) {
        error = "\"file\" must be a file name, not a path: " + Quoted(text);
        return false;
    }
    if (!text.toLower().endsWith(QLatin1String(extension)) ||
        text.size() <= static_cast<qsizetype>(std::strlen(extension))) {
        error = QString("\"file\" must name a %1 file, not ").arg(extension) + Quoted(text);
        return false;
    }
    request.File = text.toStdString();
    return true;
}

bool DecodeLoop(const CommandInfo& info, const QJsonObject& object, RemoteRequest& request, QString& error) {
    RemoteRequest::LoopSettings& loop = request.Loop;
    switch (info.Command) {
    case RemoteCommand::LoopOpenCamera:
        if (object.contains("sensor")) {
            static const char* const sensors[] = {"shack-hartmann", "focal-spot"};
            int sensor = 0;
            if (!DecodeName(object, "sensor", sensors, "sensor", sensor, error))
                return false;
            loop.Sensor = sensors[sensor];
        }
        return true;
    case RemoteCommand::LoopCalibrate:
        if (object.contains("basis")) {
            static const char* const bases[] = {"actuators", "zernike"};
            int basis = 0;
            if (!DecodeName(object, "basis", bases, "poke basis", basis, error))
                return false;
            loop.Basis = bases[basis];
        }
        return OptionalNumber(object, "bias", "a number of volts", loop.BiasVolts, error) &&
               OptionalNumber(object, "poke", "a number of volts", loop.PokeVolts, error);
    case RemoteCommand::LoopClose:
    case RemoteCommand::LoopSet:
        return OptionalNumber(object, "gain", "a number above 0 and at most 1", loop.Gain, error) &&
               OptionalNumber(object, "leak", "a number from 0 to below 1", loop.Leak, error) &&
               OptionalWhole(object, "modes_kept", "a whole number", loop.ModesKept, error);
    case RemoteCommand::LoopSaveFlat:
        return DecodePatternFile(object, false, request, error);
    case RemoteCommand::LoopSaveCalibration:
    case RemoteCommand::LoopLoadCalibration:
        return DecodeBareFile(object, ".cal", request, error);
    case RemoteCommand::LoopOptimise: {
        if (object.contains("modes")) {
            const QJsonValue value = object.value("modes");
            const QString wrong = "\"modes\" must be a list of Zernike indices 2..36";
            if (!value.isArray() || value.toArray().isEmpty() || value.toArray().size() > 35) {
                error = wrong;
                return false;
            }
            for (const QJsonValue& m : value.toArray()) {
                const double d = m.toDouble();
                if (!m.isDouble() || d != std::trunc(d) || d < 2 || d > 36) {
                    error = wrong;
                    return false;
                }
                loop.Modes.push_back(static_cast<int>(d));
            }
        }
        return OptionalWhole(object, "images_per_mode", "a whole number", loop.ImagesPerMode, error) &&
               OptionalNumber(object, "amplitude_um", "a number of micrometres", loop.AmplitudeUm, error);
    }
    default:
        return true;
    }
}

bool DecodeMembers(const CommandInfo& info, const QJsonObject& object, RemoteRequest& request,
                   QString& error) {
    QString text;
    switch (info.Command) {
    case RemoteCommand::LoadMirror:
    case RemoteCommand::LoadDriver:
        if (!RequireString(object, "file", text, error))
            return false;
        if (text.isEmpty()) {
            error = "\"file\" must not be empty";
            return false;
        }
        request.File = text.toStdString();
        return true;
    case RemoteCommand::SetVoltages:
        if (!object.contains("volts")) {
            error = "the request needs \"volts\"";
            return false;
        }
        return DecodeVolts(object.value("volts"), request, error);
    case RemoteCommand::SetGroupVoltages:
        if (!object.value("groups").isObject()) {
            error = "\"groups\" must be an object of group: voltage";
            return false;
        }
        return DecodeEntries(object.value("groups").toObject(), "groups", "group", request.Entries, error);
    case RemoteCommand::SetAll:
    case RemoteCommand::SetLimit: {
        if (!object.contains("volts")) {
            error = "the request needs \"volts\"";
            return false;
        }
        const std::optional<std::int64_t> volts = WholeNumber(
            object.value("volts"), [] { return QString("\"volts\""); }, error);
        if (!volts)
            return false;
        request.Value = *volts;
        return true;
    }
    case RemoteCommand::SetRunMode:
        request.RunState = 0;
        return DecodeName(object, "mode", RunModeNames, "run mode", request.RunMode, error) &&
               (!object.contains("state") ||
                DecodeName(object, "state", RunStateNames, "run state", request.RunState, error));
    case RemoteCommand::GroupPreset: {
        static const char* const presets[] = {"one_to_one", "rings", "clear"};
        int preset = 0;
        if (!DecodeName(object, "preset", presets, "group preset", preset, error))
            return false;
        request.Preset = static_cast<GroupPresetKind>(preset);
        return true;
    }
    case RemoteCommand::LoadPattern:
    case RemoteCommand::SavePattern:
        return DecodePatternFile(object, info.Command == RemoteCommand::LoadPattern, request, error);
    case RemoteCommand::ApplyPattern: {
        if (!object.contains("index")) {
            error = "the request needs \"index\"";
            return false;
        }
        const std::optional<std::int64_t> index = WholeNumber(
            object.value("index"), [] { return QString("\"index\""); }, error, "a whole number");
        if (!index)
            return false;
        request.Value = *index;
        return true;
    }
    case RemoteCommand::CyclePatterns: {
        int action = 0;
        if (!DecodeName(object, "state", CycleStateNames, "cycling state", action, error))
            return false;
        request.Cycle = static_cast<CycleAction>(action);
        if (object.contains("delay_ms")) {
            request.DelayMs = WholeNumber(
                object.value("delay_ms"), [] { return QString("\"delay_ms\""); }, error,
                "a whole number of milliseconds");
            if (!request.DelayMs)
                return false;
        }
        return true;
    }
    case RemoteCommand::SetZernike:
        return DecodeCoefficients(object, request, error);
    case RemoteCommand::SetWaveform:
        return DecodeWaveform(object, request.Generator, error);
    case RemoteCommand::SetPulseLoop:
        return DecodePulseLoop(object, request.Generator, error);
    case RemoteCommand::Surface:
        return DecodeSurface(object, request, error);
    case RemoteCommand::FindVoltages:
        return DecodeFindVoltages(object, request, error);
    default:
        return DecodeLoop(info, object, request, error);
    }
}

} // namespace

const char* RunModeName(int mode) {
    // A number outside the table yields "unknown" instead of reading past its end, so a caller may
    // pass a value that has no name on the wire.
    return mode >= 0 && mode < static_cast<int>(std::size(RunModeNames)) ? RunModeNames[mode] : "unknown";
}

const char* WaveShapeName(int shape) {
    return shape >= 1 && shape <= static_cast<int>(std::size(WaveShapeNames)) ? WaveShapeNames[shape - 1]
                                                                              : "unknown";
}

const char* RunStateName(int state) {
    return state >= 0 && state < static_cast<int>(std::size(RunStateNames)) ? RunStateNames[state]
                                                                            : "unknown";
}

// Goes from cheap checks to costly ones and returns at the first problem. The outcome is one of
// three: Blank, an Error with Request empty, or a complete Request. Id can accompany either of the
// last two, and a caller needs it for the reply in both.
DecodedRequest DecodeRequest(QByteArrayView line) {
    DecodedRequest result;
    // Removed before the length check, so a line of exactly MaxRequestBytes is still accepted when
    // a carriage return follows it.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.trimmed().isEmpty()) {
        result.Blank = true;
        return result;
    }
    // Comes before the parser so that no time or memory goes into a line that is refused anyway.
    if (line.size() > RemoteProtocol::MaxRequestBytes) {
        result.Error = QString("request longer than %1 bytes").arg(RemoteProtocol::MaxRequestBytes);
        return result;
    }
    QJsonParseError parseError;
    // The parser only reads the line while it runs: no copy of it is needed.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.Error = QString("request is not JSON: %1 at byte %2")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return result;
    }
    if (!document.isObject()) {
        result.Error = "request must be a JSON object";
        return result;
    }
    const QJsonObject object = document.object();

    // The id first, so that even a bad request's error reply can be matched to it.
    const QJsonValue id = object.value("id");
    if (!id.isUndefined()) {
        // An explicit null is not undefined and lands here as an error, as do true, lists and
        // objects. Id then stays undefined, so the error reply carries no id. The length counts
        // UTF-16 units, not bytes.
        if (!(id.isDouble() || (id.isString() && id.toString().size() <= RemoteProtocol::MaxIdChars))) {
            result.Error = QString("\"id\" must be a number or a string of at most %1 characters")
                               .arg(RemoteProtocol::MaxIdChars);
            return result;
        }
        result.Id = id;
    }

    const QJsonValue cmd = object.value("cmd");
    if (!cmd.isString()) {
        result.Error = cmd.isUndefined() ? "the request needs \"cmd\"" : "\"cmd\" must be a string";
        return result;
    }
    const QString name = cmd.toString();
    const CommandInfo* info = nullptr;
    for (const CommandInfo& candidate : Commands)
        if (name == QLatin1String(candidate.Name))
            info = &candidate;
    // Without a row there is no list of permitted members, so this has to be settled before the
    // member check.
    if (info == nullptr) {
        result.Error = "unknown command " + Quoted(name);
        return result;
    }
    // Unknown members are refused rather than ignored, so a misspelled optional one cannot go
    // unnoticed: "delay" in a cycle_patterns request is an error, not a silent use of the default.
    // Likewise {"cmd": "zero", "volts": 5} fails, as zero takes no members.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString& key = it.key();
        if (key == "cmd" || key == "id")
            continue;
        if (std::none_of(info->Members.begin(), info->Members.end(), [&](const char* member) {
                return member != nullptr && key == QLatin1String(member);
            })) {
            result.Error = "unknown member " + Quoted(key) + " in a " + Quoted(name) + " request";
            return result;
        }
    }

    // Built apart from result and moved in only when decoding succeeded. A caller can therefore
    // take a filled Request as complete and never sees half of one.
    RemoteRequest request;
    request.Command = info->Command;
    request.Name = name.toStdString();
    if (!DecodeMembers(*info, object, request, result.Error))
        return result;
    result.Request = std::move(request);
    return result;
}

QByteArray EncodeReply(QJsonObject reply, const QJsonValue& id) {
    // An undefined id adds no member, so a request without an id gets a reply without one.
    // Otherwise the value goes back with its type, a number as a number and a string as a string,
    // and replaces an "id" already in reply.
    if (!id.isUndefined())
        reply.insert("id", id);
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Usable without a decoded request, as when RemoteEndpoint turns away a surplus client: the id is
// then undefined and left out. With the error "no file" and id 7 the line is {"error":"no
// file","id":7,"ok":false}, its keys in the sorted order of QJsonObject.
QByteArray ErrorReply(const QString& error, const QJsonValue& id) {
    QJsonObject reply;
    reply.insert("ok", false);
    reply.insert("error", error);
    return EncodeReply(std::move(reply), id);
}
