// RemoteRequest: one request of the script control protocol, its decoder and the reply encoding.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The protocol: newline-delimited JSON over a local stream socket. Each request line is one JSON
// object with a "cmd" member; each gets exactly one reply line, in the order the requests came.
namespace RemoteProtocol {
// Version reported by the "state" request; raised when a request or reply changes meaning.
inline constexpr int Version = 1;
// Longest request line, without its line end. A longer line is answered with an error and the
// connection is closed: nothing in a well-formed request comes near it (1000 voltages take ~5 KB).
inline constexpr int MaxRequestBytes = 65536;
// The Zernike terms a surface reply and a find_voltages request hold, and the largest RMS a
// term may ask for (micrometres; far beyond any mirror's reach, so only nonsense is refused).
inline constexpr int SurfaceTerms = 12;
inline constexpr double MaxTermMicrometres = 1000.0;
// More values than any mirror and driver together can have (1000 actuators, 1024 channels).
inline constexpr int MaxValues = 2048;
// Longest "id" string echoed back.
inline constexpr int MaxIdChars = 256;
} // namespace RemoteProtocol

enum class RemoteCommand {
    State,
    ListMirrors,
    ListDrivers,
    LoadMirror,
    LoadDriver,
    SetVoltages,
    SetGroupVoltages,
    SetAll,
    Zero,
    SetLimit,
    SetRunMode,
    GroupPreset,
    LoadPattern,
    ApplyPattern,
    SavePattern,
    CyclePatterns,
    SetZernike,
    SetWaveform,
    SetPulseLoop,
    Surface,
    FindVoltages,
    LoopOpenCamera,
    LoopCloseCamera,
    LoopReference,
    LoopCalibrate,
    LoopCancel,
    LoopClose,
    LoopOpen,
    LoopSet,
    LoopState,
    LoopSlopes,
    LoopSaveFlat,
    LoopSaveCalibration,
    LoopLoadCalibration,
    LoopOptimise,
    LoopCompareModel,
};

enum class GroupPresetKind { OneToOne, Rings, Clear };

// The Sequence page's cycling buttons.
enum class CycleAction { Run, Pause, Stop, Step };

// A request whose members have the right names and types. Ranges that depend on the mirror (the
// actuator count, the voltage limit) are checked when it is applied.
struct RemoteRequest {
    RemoteCommand Command = RemoteCommand::State;
    std::string Name; // "cmd" as sent
    // "file": load_mirror, load_driver; load_pattern, save_pattern (a bare file name).
    std::string File;
    // "volts" as a list: set_voltages for every actuator (and optionally every extra channel).
    bool VoltsList = false;
    std::vector<std::int64_t> Volts;
    // "volts" as an object (index -> volts), "groups" (group -> volts) or "coefficients" (control
    // -> value; a list becomes positions 0, 1, ...), in ascending key order.
    std::vector<std::pair<int, std::int64_t>> Entries;
    // "volts": set_all, set_limit; "index": apply_pattern.
    std::int64_t Value = 0;
    // cycle_patterns: "state" and the optional "delay_ms".
    CycleAction Cycle = CycleAction::Stop;
    std::optional<std::int64_t> DelayMs;
    // set_run_mode: TRunMode and TRunState values.
    int RunMode = 0;
    int RunState = 0;
    GroupPresetKind Preset = GroupPresetKind::OneToOne;
    // set_waveform ("shape", "frequency", "group", "volts") and set_pulse_loop ("volts",
    // "time_ms", "skip_group", "skip", "group"): the settings given, each optional.
    struct GeneratorSettings {
        std::optional<int> Shape; // 1 sine, 2 triangle, 3 square
        std::optional<double> FrequencyHz;
        std::optional<std::int64_t> Group;
        std::optional<std::int64_t> Volts;
        std::optional<std::int64_t> TimeMs;
        std::optional<std::int64_t> SkipGroup;
        std::optional<bool> Skip;
    } Generator;
    // surface ("volts" as a list: the voltages to predict, else the current ones; "grid";
    // "quantity") and find_voltages ("terms", "apply", "bias", "quantity").
    struct SurfaceSettings {
        bool Grid = false;
        std::optional<bool> Wavefront; // "quantity": "surface" or "wavefront"; the window's otherwise
        std::vector<double> Terms;     // micrometres RMS, by term (the Zernike page's order), 12
        bool Apply = false;
        bool Bias = false;
    } Surface;
    // The loop requests' optional members: loop_open_camera "sensor"; loop_calibrate "bias",
    // "poke" (volts), "basis" ("actuators" or "zernike"); loop_close and loop_set "gain", "leak",
    // "modes_kept"; loop_optimise "modes" (Noll indices), "images_per_mode", "amplitude_um"; loop_save_flat,
    // loop_save_calibration and loop_load_calibration "file" (in File).
    struct LoopSettings {
        std::optional<std::string> Sensor; // "shack-hartmann" or "focal-spot"
        std::optional<double> BiasVolts, PokeVolts;
        std::optional<std::string> Basis; // "actuators" or "zernike"
        std::optional<double> Gain, Leak;
        std::optional<std::int64_t> ModesKept;
        std::vector<int> Modes;
        std::optional<std::int64_t> ImagesPerMode;
        std::optional<double> AmplitudeUm;
    } Loop;
};

struct DecodedRequest {
    std::optional<RemoteRequest> Request;
    QString Error;                        // set when Request is empty
    QJsonValue Id{QJsonValue::Undefined}; // the request's "id" when it had a usable one
    bool Blank = false;                   // an empty or white-space line: no request, no reply
};

// Decodes one request line (without its line end; a trailing carriage return is ignored).
DecodedRequest DecodeRequest(QByteArrayView line);

// Names used on the wire.
const char* RunModeName(int mode);
const char* WaveShapeName(int shape); // 1 sine, 2 triangle, 3 square
const char* RunStateName(int state);

// Reply lines (compact JSON, no line end). Every reply has "ok"; an error reply has "error";
// the request's "id" is echoed when it had one.
QByteArray EncodeReply(QJsonObject reply, const QJsonValue& id);
QByteArray ErrorReply(const QString& error, const QJsonValue& id = QJsonValue(QJsonValue::Undefined));
