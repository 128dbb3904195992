// fuzz_surface_request: the members of "surface" and "find_voltages" requests, decoded and read back.
#include "remote/RemoteRequest.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The first byte picks the command; the rest continues its request object after "cmd", so that
// every input reaches these two commands' member decoding. A decoded request is written back in
// its canonical form, which must decode to the same settings: nothing the decoder accepts is
// read differently a second time (a term that loses precision, a quantity that flips).

namespace {

volatile long long Sink;

void Check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}
#define CHECK(condition) Check(condition, #condition)

QByteArray Canonical(const RemoteRequest& request) {
    QJsonObject object{{"cmd", QString::fromStdString(request.Name)}};
    if (request.Surface.Wavefront)
        object.insert("quantity", *request.Surface.Wavefront ? "wavefront" : "surface");
    if (request.Command == RemoteCommand::Surface) {
        object.insert("grid", request.Surface.Grid);
        if (request.VoltsList) {
            QJsonArray volts;
            for (std::int64_t v : request.Volts)
                volts.append(static_cast<double>(v));
            object.insert("volts", volts);
        }
    } else {
        QJsonArray terms;
        for (double um : request.Surface.Terms)
            terms.append(um);
        object.insert("terms", terms);
        object.insert("apply", request.Surface.Apply);
        object.insert("bias", request.Surface.Bias);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void CheckSettings(const RemoteRequest& request) {
    const RemoteRequest::SurfaceSettings& s = request.Surface;
    if (request.Command == RemoteCommand::Surface) {
        CHECK(s.Terms.empty() && !s.Apply && !s.Bias);
        CHECK(request.Volts.size() <= static_cast<std::size_t>(RemoteProtocol::MaxValues));
        CHECK(request.VoltsList || request.Volts.empty());
        CHECK(request.Entries.empty());
    } else {
        CHECK(request.Command == RemoteCommand::FindVoltages);
        CHECK(s.Terms.size() == static_cast<std::size_t>(RemoteProtocol::SurfaceTerms));
        for (double um : s.Terms)
            CHECK(std::isfinite(um) && std::fabs(um) <= RemoteProtocol::MaxTermMicrometres);
        CHECK(!s.Grid && request.Volts.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0)
        return 0;
    const bool surface = (bytes[0] & 1) == 0;
    QByteArray line(surface ? "{\"cmd\":\"surface\"," : "{\"cmd\":\"find_voltages\",");
    line.append(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    if (line.contains('\n'))
        return 0; // one request per line: the endpoint splits lines before decoding
    const DecodedRequest decoded = DecodeRequest(line);
    long long total = 0;
    if (!decoded.Request) {
        CHECK(decoded.Blank || !decoded.Error.isEmpty());
        total += decoded.Error.size();
    } else if (decoded.Request->Command != RemoteCommand::Surface &&
               decoded.Request->Command != RemoteCommand::FindVoltages) {
        // A repeated "cmd" is read by its last value: another command, fuzz_remote_request's.
        total += decoded.Request->Name.size();
    } else {
        const RemoteRequest& request = *decoded.Request;
        CheckSettings(request);
        const DecodedRequest again = DecodeRequest(Canonical(request));
        CHECK(again.Request.has_value());
        const RemoteRequest& second = *again.Request;
        CHECK(second.Command == request.Command);
        CHECK(second.Surface.Terms == request.Surface.Terms);
        CHECK(second.Surface.Wavefront == request.Surface.Wavefront);
        CHECK(second.Surface.Grid == request.Surface.Grid && second.Surface.Apply == request.Surface.Apply &&
              second.Surface.Bias == request.Surface.Bias);
        CHECK(second.VoltsList == request.VoltsList && second.Volts == request.Volts);
        for (double um : request.Surface.Terms)
            total += static_cast<long long>(um);
        total += static_cast<long long>(request.Volts.size());
    }
    Sink = total;
    return 0;
}
