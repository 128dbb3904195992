// fuzz_mirror_info, fuzz_driver_info: any file content as a description, loaded and listed.
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"
#include "platform/Notices.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

volatile double Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

class CountedNotices final : public Notices {
public:
    void Inform(const std::string& text) override { Count += text.size(); }
    void ShowMessage(const std::string&, const std::string& text) override { Count += text.size(); }
    NoticeAnswer AskRetryCancel(const std::string&, const std::string&) override {
        return NoticeAnswer::Cancel;
    }
    size_t Count = 0;
};

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string name = (std::filesystem::temp_directory_path() / "zolt-fuzz-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(name.data()));
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    {
        std::ofstream out(Folder() / "fuzz.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    CountedNotices notices;
#if FUZZ_MIRROR
    MirrorInfo mirror(notices, Folder());
    Check(mirror.Load("fuzz.ini") == 0);
    const DM& m = *mirror.Model;
    Check(m.Actuators >= 0 && m.Actuators <= MaxMirrorActuators);
    Check(!(m.Separation < 0.0));
    double sum = mirror.LimitVoltage + mirror.MirrorWidth + m.Diameter + m.Separation + m.InterstitialType +
                 m.ActuatorType + m.Square +
                 static_cast<double>(mirror.DeviceName.size() + mirror.MapPrefix.size());
    for (int i = 0; i < m.Actuators; ++i) {
        const DMActuator& a = m.Actuator[static_cast<size_t>(i)];
        Check(a.Index == i);
        sum += a.X + a.Y + a.Dpad + a.DpadY + a.Dcontact + a.DcontactY + a.Rinner + a.Router + a.Voltage +
               a.InterstitialDiameter;
    }
    std::vector<MirrorListEntry> list;
    mirror.ScanCatalog(list);
    Check(list.size() <= 1);
#else
    ZOLTdriverInfo driver(notices, Folder());
    notices.Count = 0;
    Check(driver.Load("fuzz.ini") == 0);
    const bool accepted = notices.Count == 0;
    Check(driver.ChannelCount >= 0 && driver.ChannelCount <= MaxDriverChannels);
    double sum =
        driver.DriverType + driver.ChannelCount + driver.MaxDigitalValue + driver.CodesPerVolt +
        static_cast<double>(driver.TypeName().size() + driver.DeviceName.size() + driver.MapPrefix.size());
    if (accepted)
        Check(driver.MaxVoltage != 0 && std::isfinite(driver.CodesPerVolt));
    std::vector<ZOLTdriverListEntry> list;
    driver.ScanCatalog(list);
    Check(list.size() <= 1);
#endif
    Sink = sum + static_cast<double>(list.size() + notices.Count);
    return 0;
}
