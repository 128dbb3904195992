// RemoteRequest: what the decoder makes of well-formed requests, and the reply lines.
#include "remote/RemoteRequest.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Checks the text layer of the remote protocol by itself, without a socket or a control system:
// request lines go through DecodeRequest and the fields of the result are compared, while
// ErrorReply and EncodeReply produce the reply lines. Decoded is the shortcut for lines that must
// be accepted. On a rejected line it records a failure with the decoder's error and returns a
// default request, so the comparisons after it still run. Tests that look at the id, at blank
// lines or at errors call DecodeRequest directly.
RemoteRequest Decoded(const char* line) {
    const DecodedRequest decoded = DecodeRequest(line);
    EXPECT_TRUE(decoded.Request.has_value()) << line << " -> " << decoded.Error.toStdString();
    return decoded.Request.value_or(RemoteRequest{});
}

TEST(RemoteRequest, VoltagesAsAListKeepTheirOrderAsAnObjectTheyComeByIndex) {
    const RemoteRequest list = Decoded(R"({"cmd":"set_voltages","volts":[5, 0, 120.0, 7]})");
    EXPECT_EQ(list.Command, RemoteCommand::SetVoltages);
    EXPECT_TRUE(list.VoltsList);
    // 120.0 is accepted as the whole number 120.
    EXPECT_EQ(list.Volts, (std::vector<std::int64_t>{5, 0, 120, 7}));

    const RemoteRequest some = Decoded(R"({"cmd":"set_voltages","volts":{"12":3,"3":120,"0":0}})");
    EXPECT_FALSE(some.VoltsList);
    // Entries are sorted by number, not by text: as strings, "12" would come before "3".
    EXPECT_EQ(some.Entries, (std::vector<std::pair<int, std::int64_t>>{{0, 0}, {3, 120}, {12, 3}}));

    const RemoteRequest groups = Decoded(R"({"cmd":"set_group_voltages","groups":{"2":90}})");
    EXPECT_EQ(groups.Entries, (std::vector<std::pair<int, std::int64_t>>{{2, 90}}));
}

TEST(RemoteRequest, NamedValuesBecomeTheCoreEnumerations) {
    const RemoteRequest run = Decoded(R"({"cmd":"set_run_mode","mode":"pulse_loop","state":"paused"})");
    EXPECT_EQ(run.RunMode, 1);
    EXPECT_EQ(run.RunState, 1);
    EXPECT_EQ(Decoded(R"({"cmd":"set_run_mode","mode":"manual"})").RunState, 0); // stopped by default
    EXPECT_EQ(Decoded(R"({"cmd":"group_preset","preset":"rings"})").Preset, GroupPresetKind::Rings);
    EXPECT_EQ(Decoded(R"({"cmd":"load_mirror","file":"MMDM_19ch_15mm.ini"})").File, "MMDM_19ch_15mm.ini");
    EXPECT_EQ(Decoded(R"({"cmd":"set_limit","volts":250})").Value, 250);
}

TEST(RemoteRequest, PatternAndZernikeRequests) {
    EXPECT_EQ(Decoded(R"({"cmd":"load_pattern","file":"Focus.PAT"})").File, "Focus.PAT");
    EXPECT_EQ(Decoded(R"({"cmd":"load_pattern","file":"flat.vlt"})").Command, RemoteCommand::LoadPattern);
    EXPECT_EQ(Decoded(R"({"cmd":"save_pattern","file":"shape.pat"})").Command, RemoteCommand::SavePattern);
    // Value is shared between commands: the pattern index here, the volts in set_limit. It has a
    // meaning only together with Command.
    EXPECT_EQ(Decoded(R"({"cmd":"apply_pattern","index":3})").Value, 3);

    const RemoteRequest cycle = Decoded(R"({"cmd":"cycle_patterns","state":"running","delay_ms":250})");
    EXPECT_EQ(cycle.Cycle, CycleAction::Run);
    EXPECT_EQ(cycle.DelayMs, 250);
    const RemoteRequest step = Decoded(R"({"cmd":"cycle_patterns","state":"step"})");
    EXPECT_EQ(step.Cycle, CycleAction::Step);
    // An absent delay stays distinguishable from a delay of 0.
    EXPECT_FALSE(step.DelayMs.has_value());

    // A list gives the first controls in slider order; an object names them.
    EXPECT_EQ(Decoded(R"({"cmd":"set_zernike","coefficients":[0,-20,5.0]})").Entries,
              (std::vector<std::pair<int, std::int64_t>>{{0, 0}, {1, -20}, {2, 5}}));
    // Unlike set_voltages, whose list fills Volts, both forms of set_zernike end up in Entries; a
    // list supplies its positions as the keys.
    EXPECT_EQ(Decoded(R"({"cmd":"set_zernike","coefficients":{"11":7,"2":-1}})").Entries,
              (std::vector<std::pair<int, std::int64_t>>{{2, -1}, {11, 7}}));
}

TEST(RemoteRequest, GeneratorSettingsAreEachOptional) {
    const RemoteRequest wave =
        Decoded(R"({"cmd":"set_waveform","shape":"square","frequency":2.5,"group":3,"volts":90})");
    EXPECT_EQ(wave.Command, RemoteCommand::SetWaveform);
    EXPECT_EQ(wave.Generator.Shape, 3);
    EXPECT_EQ(wave.Generator.FrequencyHz, 2.5);
    EXPECT_EQ(wave.Generator.Group, 3);
    EXPECT_EQ(wave.Generator.Volts, 90);
    const RemoteRequest some = Decoded(R"({"cmd":"set_waveform","shape":"sine"})");
    EXPECT_EQ(some.Generator.Shape, 1);
    EXPECT_FALSE(some.Generator.FrequencyHz || some.Generator.Group || some.Generator.Volts);

    const RemoteRequest pulse =
        Decoded(R"({"cmd":"set_pulse_loop","volts":40,"time_ms":200,"skip_group":2,"skip":false,"group":5})");
    EXPECT_EQ(pulse.Command, RemoteCommand::SetPulseLoop);
    EXPECT_EQ(pulse.Generator.Volts, 40);
    EXPECT_EQ(pulse.Generator.TimeMs, 200);
    EXPECT_EQ(pulse.Generator.SkipGroup, 2);
    EXPECT_EQ(pulse.Generator.Skip, false);
    EXPECT_EQ(pulse.Generator.Group, 5);
    EXPECT_FALSE(Decoded(R"({"cmd":"set_pulse_loop"})").Generator.Skip.has_value());
}

TEST(RemoteRequest, SurfaceAndFindVoltages) {
    const RemoteRequest current = Decoded(R"({"cmd":"surface"})");
    EXPECT_EQ(current.Command, RemoteCommand::Surface);
    EXPECT_FALSE(current.VoltsList);
    EXPECT_FALSE(current.Surface.Grid);
    EXPECT_FALSE(current.Surface.Wavefront.has_value()); // the window's choice
    const RemoteRequest given =
        Decoded(R"({"cmd":"surface","volts":[0,10,200],"grid":true,"quantity":"wavefront"})");
    EXPECT_TRUE(given.VoltsList);
    EXPECT_EQ(given.Volts, (std::vector<std::int64_t>{0, 10, 200}));
    EXPECT_TRUE(given.Surface.Grid);
    EXPECT_EQ(given.Surface.Wavefront, true);

    const RemoteRequest list = Decoded(R"({"cmd":"find_voltages","terms":[0,0.25,-1.5]})");
    EXPECT_EQ(list.Command, RemoteCommand::FindVoltages);
    ASSERT_EQ(list.Surface.Terms.size(), 12u);
    EXPECT_DOUBLE_EQ(list.Surface.Terms[1], 0.25);
    EXPECT_DOUBLE_EQ(list.Surface.Terms[2], -1.5);
    EXPECT_DOUBLE_EQ(list.Surface.Terms[11], 0.0);
    EXPECT_FALSE(list.Surface.Apply);
    EXPECT_FALSE(list.Surface.Bias);
    const RemoteRequest some = Decoded(
        R"({"cmd":"find_voltages","terms":{"11":0.1,"3":2},"apply":true,"bias":true,"quantity":"surface"})");
    EXPECT_DOUBLE_EQ(some.Surface.Terms[3], 2.0);
    EXPECT_DOUBLE_EQ(some.Surface.Terms[11], 0.1);
    EXPECT_TRUE(some.Surface.Apply);
    EXPECT_TRUE(some.Surface.Bias);
    EXPECT_EQ(some.Surface.Wavefront, false);
}

TEST(RemoteRequest, LineEndsAndIds) {
    // Splitting a CRLF stream at the line feed leaves this carriage return at the end of the
    // request.
    const DecodedRequest crlf = DecodeRequest("{\"cmd\":\"state\",\"id\":\"x\"}\r");
    ASSERT_TRUE(crlf.Request.has_value());
    EXPECT_EQ(crlf.Id.toString(), "x");
    EXPECT_TRUE(DecodeRequest("   ").Blank);
    // An error still carries the id it could read; without one, no reply names an id.
    EXPECT_EQ(DecodeRequest(R"({"cmd":"nope","id":4})").Id.toInt(), 4);
    EXPECT_TRUE(DecodeRequest(R"({"cmd":"nope"})").Id.isUndefined());
    EXPECT_TRUE(DecodeRequest("[").Id.isUndefined());
}

TEST(RemoteRequest, RepliesAreOneCompactLine) {
    const QByteArray error = ErrorReply("bad \"thing\"\nhere", 9);
    // A line feed marks the end of a reply for the reader, so the one in the message has to travel
    // escaped. The terminator is not part of what ErrorReply returns.
    EXPECT_FALSE(error.contains('\n'));
    const QJsonObject reply = QJsonDocument::fromJson(error).object();
    // The default of true makes a missing "ok" fail the check.
    EXPECT_EQ(reply.value("ok").toBool(true), false);
    EXPECT_EQ(reply.value("error").toString(), "bad \"thing\"\nhere");
    EXPECT_EQ(reply.value("id").toInt(), 9);
    // An undefined id leaves the key out altogether instead of writing a null.
    EXPECT_EQ(EncodeReply(QJsonObject{{"ok", true}}, QJsonValue::Undefined), "{\"ok\":true}");
}

} // namespace
