// fuzz_remote_request: decodes any line as a script request and checks what a decoded request promises.
#include "remote/RemoteRequest.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile long long Sink;

void Check(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}
#define CHECK(condition) Check(condition, #condition)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const QByteArrayView line(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const DecodedRequest decoded = DecodeRequest(line);
    long long total = decoded.Blank ? 1 : 0;
    if (!decoded.Id.isUndefined())
        CHECK(decoded.Id.isDouble() || decoded.Id.isString());

    QByteArray reply;
    if (decoded.Request) {
        const RemoteRequest& request = *decoded.Request;
        CHECK(!decoded.Blank && decoded.Error.isEmpty());
        CHECK(request.Volts.size() <= static_cast<std::size_t>(RemoteProtocol::MaxValues));
        CHECK(request.Entries.size() <= static_cast<std::size_t>(RemoteProtocol::MaxValues));
        // Indices come in ascending order, each once, never negative.
        for (std::size_t i = 0; i < request.Entries.size(); ++i) {
            CHECK(request.Entries[i].first >= 0);
            if (i > 0)
                CHECK(request.Entries[i - 1].first < request.Entries[i].first);
            total += request.Entries[i].second;
        }
        for (std::int64_t v : request.Volts)
            total += v;
        CHECK(request.RunMode >= 0 && request.RunMode <= 4 && request.RunState >= 0 && request.RunState <= 2);
        // A pattern file is a bare name: a script reaches no file outside the pattern folder.
        if (request.Command == RemoteCommand::LoadPattern || request.Command == RemoteCommand::SavePattern)
            CHECK(!request.File.empty() && request.File.find('/') == std::string::npos &&
                  request.File.find('\\') == std::string::npos &&
                  request.File.find("..") == std::string::npos);
        if (request.Command == RemoteCommand::SetZernike)
            CHECK(request.Entries.size() <= 12 &&
                  (request.Entries.empty() || request.Entries.back().first < 12));
        // Generator settings: a known shape and a frequency that is a number.
        const RemoteRequest::GeneratorSettings& generator = request.Generator;
        if (generator.Shape)
            CHECK(*generator.Shape >= 1 && *generator.Shape <= 3);
        if (generator.FrequencyHz)
            CHECK(std::isfinite(*generator.FrequencyHz));
        total += static_cast<long long>(request.Command) + static_cast<long long>(request.File.size()) +
                 request.Value;
        reply = EncodeReply(QJsonObject{{"ok", true}}, decoded.Id);
    } else if (!decoded.Blank) {
        CHECK(!decoded.Error.isEmpty());
        reply = ErrorReply(decoded.Error, decoded.Id);
    }
    // Every reply is one line of JSON that reads back as an object with "ok".
    if (!reply.isEmpty()) {
        CHECK(!reply.contains('\n'));
        const QJsonDocument document = QJsonDocument::fromJson(reply);
        CHECK(document.isObject() && document.object().contains("ok"));
        total += reply.size();
    }
    Sink = total;
    return 0;
}
