// SimulatedOrvantaFaults: the faults and knobs of the simulated camera, read from panx.ini.
#include "kit/SimulatedOrvantaFaults.h"

#include "platform/ProfileIni.h"

#include <algorithm>
#include <string>

namespace {

int ReadHexOrInt(const ProfileIni& ini, const char* key, int def) {
    const std::string text = ini.ReadString("Simulator", key, "");
    if (text.empty())
        return def;
    try {
        size_t used = 0;
        const long value = std::stol(text, &used, 0);
        return used == text.size() ? static_cast<int>(value) : def;
    } catch (...) {
        return def;
    }
}

} // namespace

SimulatedOrvantaFaults SimulatedOrvantaFaults::FromIni(const ProfileIni& ini) {
    SimulatedOrvantaFaults f;
    f.NoDevice = ReadHexOrInt(ini, "NoDevice", 0) != 0;
    f.EndpointCount = ReadHexOrInt(ini, "Endpoints", f.EndpointCount);
    f.RefuseStarts = ReadHexOrInt(ini, "RefuseStarts", 0) != 0;
    f.StartAnswer = static_cast<uint8_t>(ReadHexOrInt(ini, "StartAnswer", 0));
    f.FailEndpoint = static_cast<uint8_t>(ReadHexOrInt(ini, "FailEndpoint", 0));
    f.FailAfter = ReadHexOrInt(ini, "FailAfter", 0);
    f.FailStatus = static_cast<KitStatus>(ReadHexOrInt(ini, "FailStatus", static_cast<int>(f.FailStatus)));
    f.FailResetPipe = static_cast<uint8_t>(ReadHexOrInt(ini, "FailResetPipe", 0));
    f.FailSetInterface = ReadHexOrInt(ini, "FailSetInterface", 0) != 0;
    f.DetachAfterStatus = ReadHexOrInt(ini, "DetachAfterStatus", 0);
    f.EndlessStopDrain = ReadHexOrInt(ini, "EndlessStopDrain", 0) != 0;
    f.StopDrainReads = ReadHexOrInt(ini, "StopDrainReads", f.StopDrainReads);
    f.StatusesPerData = std::max(1, ReadHexOrInt(ini, "StatusesPerData", f.StatusesPerData));
    f.SelfTestByte1 = static_cast<uint8_t>(ReadHexOrInt(ini, "SelfTestByte1", f.SelfTestByte1));
    f.SelfTestByte2 = static_cast<uint8_t>(ReadHexOrInt(ini, "SelfTestByte2", f.SelfTestByte2));
    f.Bench = BenchSettings::FromIni(ini);
    f.Replug = ReadHexOrInt(ini, "Replug", 0) != 0;
    return f;
}
