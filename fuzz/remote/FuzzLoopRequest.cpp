// fuzz_loop_request: the members of the "loop_..." requests, decoded and read back.
#include "remote/RemoteRequest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

// The first byte picks the command; the rest continues its request object after "cmd", so that
// every input reaches the loop commands' member decoding. A decoded request is written back in
// its canonical form, which must decode to the same settings: nothing the decoder accepts is
// read differently a second time (a gain that loses precision, a file name that changes).

namespace {

volatile long long Sink;

void Check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}
#define CHECK(condition) Check(condition, #condition)

const char* const LoopCommands[] = {
    "loop_open_camera",
    "loop_close_camera",
    "loop_reference",
    "loop_calibrate",
    "loop_cancel",
    "loop_close",
    "loop_open",
    "loop_set",
    "loop_state",
    "loop_slopes",
    "loop_save_flat",
    "loop_save_calibration",
    "loop_load_calibration",
    "loop_optimise",
    "loop_compare_model",
};

// Whole numbers up to 2^53, the largest the decoder takes: exact in a double.
constexpr double LargestExact = 9007199254740992.0;

bool Finite(const std::optional<double>& value) {
    return !value || std::isfinite(*value);
}

bool Exact(const std::optional<std::int64_t>& value) {
    return !value || std::fabs(static_cast<double>(*value)) <= LargestExact;
}

void InsertNumber(QJsonObject& object, const char* member, const std::optional<double>& value) {
    if (value)
        object.insert(member, *value);
}

void InsertWhole(QJsonObject& object, const char* member, const std::optional<std::int64_t>& value) {
    if (value)
        object.insert(member, static_cast<double>(*value));
}

QByteArray Canonical(const RemoteRequest& request) {
    const RemoteRequest::LoopSettings& loop = request.Loop;
    QJsonObject object{{"cmd", QString::fromStdString(request.Name)}};
    if (loop.Sensor)
        object.insert("sensor", QString::fromStdString(*loop.Sensor));
    if (loop.Basis)
        object.insert("basis", QString::fromStdString(*loop.Basis));
    InsertNumber(object, "bias", loop.BiasVolts);
    InsertNumber(object, "poke", loop.PokeVolts);
    InsertNumber(object, "gain", loop.Gain);
    InsertNumber(object, "leak", loop.Leak);
    InsertWhole(object, "modes_kept", loop.ModesKept);
    InsertWhole(object, "images_per_mode", loop.ImagesPerMode);
    InsertNumber(object, "amplitude_um", loop.AmplitudeUm);
    if (!loop.Modes.empty()) {
        QJsonArray modes;
        for (int mode : loop.Modes)
            modes.append(mode);
        object.insert("modes", modes);
    }
    if (!request.File.empty())
        object.insert("file", QString::fromStdString(request.File));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A bare file name ending in extension (any case), with something before it.
bool BareFile(const std::string& file, const char* extension) {
    const QString name = QString::fromStdString(file);
    return !name.contains('/') && !name.contains('\\') && !name.contains("..") && !name.contains(QChar(0)) &&
           name.toLower().endsWith(QLatin1String(extension)) && name.size() > 4;
}

// Only the members of the request's own command are set, each within what the decoder checks.
void CheckSettings(const RemoteRequest& request) {
    const RemoteRequest::LoopSettings& s = request.Loop;
    const RemoteCommand c = request.Command;
    CHECK(!s.Sensor || c == RemoteCommand::LoopOpenCamera);
    CHECK(!s.Sensor || *s.Sensor == "shack-hartmann" || *s.Sensor == "focal-spot");
    CHECK((!s.BiasVolts && !s.PokeVolts && !s.Basis) || c == RemoteCommand::LoopCalibrate);
    CHECK(!s.Basis || *s.Basis == "actuators" || *s.Basis == "zernike");
    const bool tuning = c == RemoteCommand::LoopClose || c == RemoteCommand::LoopSet;
    CHECK((!s.Gain && !s.Leak && !s.ModesKept) || tuning);
    const bool optimise = c == RemoteCommand::LoopOptimise;
    CHECK((s.Modes.empty() && !s.ImagesPerMode && !s.AmplitudeUm) || optimise);
    CHECK(Finite(s.BiasVolts) && Finite(s.PokeVolts) && Finite(s.Gain) && Finite(s.Leak) &&
          Finite(s.AmplitudeUm));
    CHECK(Exact(s.ModesKept) && Exact(s.ImagesPerMode));
    CHECK(s.Modes.size() <= 35);
    for (int mode : s.Modes)
        CHECK(mode >= 2 && mode <= 36);
    if (c == RemoteCommand::LoopSaveFlat)
        CHECK(BareFile(request.File, ".pat"));
    else if (c == RemoteCommand::LoopSaveCalibration || c == RemoteCommand::LoopLoadCalibration)
        CHECK(BareFile(request.File, ".cal"));
    else
        CHECK(request.File.empty());
    CHECK(request.Volts.empty() && request.Entries.empty() && !request.VoltsList);
}

// A repeated "cmd" in the rest of the input can name any other command: fuzz_remote_request
// covers those.
bool IsLoopCommand(RemoteCommand command) {
    return command >= RemoteCommand::LoopOpenCamera && command <= RemoteCommand::LoopCompareModel;
}

bool SameLoop(const RemoteRequest::LoopSettings& a, const RemoteRequest::LoopSettings& b) {
    return a.Sensor == b.Sensor && a.BiasVolts == b.BiasVolts && a.PokeVolts == b.PokeVolts &&
           a.Gain == b.Gain && a.Leak == b.Leak && a.ModesKept == b.ModesKept && a.Modes == b.Modes &&
           a.ImagesPerMode == b.ImagesPerMode && a.AmplitudeUm == b.AmplitudeUm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0)
        return 0;
    const char* command = LoopCommands[bytes[0] % std::size(LoopCommands)];
    QByteArray line = QByteArray("{\"cmd\":\"") + command + "\",";
    line.append(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    if (line.contains('\n'))
        return 0; // one request per line: the endpoint splits lines before decoding
    const DecodedRequest decoded = DecodeRequest(line);
    long long total = 0;
    if (!decoded.Request) {
        CHECK(decoded.Blank || !decoded.Error.isEmpty());
        total += decoded.Error.size();
    } else if (IsLoopCommand(decoded.Request->Command)) {
        const RemoteRequest& request = *decoded.Request;
        CheckSettings(request);
        const DecodedRequest again = DecodeRequest(Canonical(request));
        CHECK(again.Request.has_value());
        const RemoteRequest& second = *again.Request;
        CHECK(second.Command == request.Command && second.Name == request.Name);
        CHECK(SameLoop(second.Loop, request.Loop));
        CHECK(second.File == request.File);
        total += static_cast<long long>(request.Loop.Modes.size() + request.File.size());
    }
    Sink = total;
    return 0;
}
