// PanxSettingsCheck: reads every setting of a panx.ini text every way the library does, checking each.
#include "PanxSettingsCheck.h"

#include "PanxSettings.h"
#include "kit/SimulatedOrvanta.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

const char* const KnownPaths[] = {"HEX File", "Loader File",       "FC File", "QD File",    "FPD File",
                                  "ROI File", "orvantaROI256.enc", "LS File", "RS170 File", "TEST File"};

uint64_t CheckPath(const PanxSettings& settings, std::string_view name) {
    std::string problem;
    const auto path = settings.Path(name, &problem);
    if (path) {
        Check(path->size() < PanxSettings::MaxValueBytes);
        return path->size();
    }
    Check(!problem.empty());
    return problem.size();
}

} // namespace

uint64_t CheckPanxSettings(std::string_view text) {
    const PanxSettings settings = PanxSettings::FromIni(ProfileIni::FromText(text));
    uint64_t digest = 0;
    for (const char* name : KnownPaths)
        digest += CheckPath(settings, name);
    for (const std::string& name : settings.Ini().Keys("Paths"))
        digest += CheckPath(settings, name);
    digest += settings.Backend().size();
    Check(settings.AttachTimeoutMs() >= 0 && settings.SettleMs() >= 0);
    Check(settings.TransferTimeoutMs() >= 1 && settings.LongTransferTimeoutMs() >= 1);
    digest += static_cast<uint64_t>(settings.AttachTimeoutMs()) + static_cast<uint64_t>(settings.SettleMs()) +
              settings.TransferTimeoutMs() + settings.LongTransferTimeoutMs();
    const SimulatedOrvantaFaults faults = SimulatedOrvantaFaults::FromIni(settings.Ini());
    Check(faults.StatusesPerData >= 1);
    digest += static_cast<uint64_t>(faults.EndpointCount) + faults.FailEndpoint + faults.FailStatus +
              static_cast<uint64_t>(faults.StopDrainReads) + faults.SelfTestByte1 + faults.SelfTestByte2;
    return digest;
}
