// fuzz_mirror_info, fuzz_driver_info: any file content as a description, loaded and listed; the
// catalogue, which reads only the keys it needs, must agree with the full load.
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"
#include "platform/Notices.h"
#include "support/FuzzScratch.h"

#include <cmath>
#include <cstdlib>

namespace {

volatile double Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

class RecordingNotices final : public Notices {
public:
    void Inform(const std::string& text) override { Texts.push_back(text); }
    void ShowMessage(const std::string&, const std::string& text) override { Texts.push_back(text); }
    NoticeAnswer AskRetryCancel(const std::string&, const std::string&) override {
        return NoticeAnswer::Cancel;
    }
    // Whether a notice begins with start: a value quoted in a notice may hold any text.
    bool Began(const std::string& start) const {
        for (const std::string& text : Texts)
            if (text.rfind(start, 0) == 0)
                return true;
        return false;
    }
    size_t Length() const {
        size_t length = 0;
        for (const std::string& text : Texts)
            length += text.size();
        return length;
    }
    std::vector<std::string> Texts;
};

const std::filesystem::path& Folder() {
    return FuzzScratchFolder();
}

// The catalogue lists the file exactly when its FileType is the kind's, under the DeviceName a
// load takes from it.
template <class Entry>
void CheckCatalog(const std::vector<Entry>& list, bool wrongType, bool loaded, const std::string& name) {
    Check(list.size() == (wrongType ? 0u : 1u));
    if (!wrongType)
        Check(list[0].FileName == "fuzz.ini");
    if (loaded)
        Check(list[0].DeviceName == name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    WriteFuzzFile(Folder() / "fuzz.ini", bytes, size);
    static RecordingNotices notices;
    // One object, reloaded in place as the program does: constructing it (the mirror's model holds
    // 1000 actuators) and loading its missing placeholder would cost more than the load itself.
#if FUZZ_MIRROR
    static MirrorInfo mirror(notices, Folder());
    notices.Texts.clear();
    Check(mirror.Load("fuzz.ini").Ok());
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
    const bool wrongType = notices.Began("\"fuzz.ini\" is not a mirror info file");
    const bool loaded = !wrongType && !notices.Began("\"fuzz.ini\" gives Actuators ");
    std::vector<MirrorListEntry> list;
    mirror.ScanCatalog(list);
    CheckCatalog(list, wrongType, loaded, mirror.DeviceName);
#else
    static ZOLTdriverInfo driver(notices, Folder());
    notices.Texts.clear();
    Check(driver.Load("fuzz.ini").Ok());
    const bool wrongType = notices.Began("\"fuzz.ini\" is not a driver info file");
    const bool loaded = notices.Texts.empty();
    Check(driver.ChannelCount >= 0 && driver.ChannelCount <= MaxDriverChannels);
    double sum =
        driver.DriverType + driver.ChannelCount + driver.MaxDigitalValue + driver.CodesPerVolt +
        static_cast<double>(driver.TypeName().size() + driver.DeviceName.size() + driver.MapPrefix.size());
    if (loaded)
        Check(driver.MaxVoltage != 0 && std::isfinite(driver.CodesPerVolt));
    std::vector<ZOLTdriverListEntry> list;
    driver.ScanCatalog(list);
    CheckCatalog(list, wrongType, loaded, driver.DeviceName);
#endif
    Sink = sum + static_cast<double>(list.size() + notices.Length());
    return 0;
}
