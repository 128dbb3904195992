// fuzz_hardware_settings: any text as ZOLT.ini; every value either taken or reported.
#include "platform/HardwareSettings.h"
#include "platform/Notices.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile std::size_t Sink;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

class CountedNotices final : public Notices {
public:
    void Inform(const std::string& text) override {
        ++Count;
        Length += text.size();
    }
    void ShowMessage(const std::string&, const std::string& text) override { Inform(text); }
    NoticeAnswer AskRetryCancel(const std::string&, const std::string&) override {
        return NoticeAnswer::Cancel;
    }
    std::size_t Count = 0;
    std::size_t Length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    CountedNotices notices;
    const HardwareSettings settings = HardwareSettings::FromText(text, notices);
    using Port = HardwareSettings::PortKind;
    using Usb = HardwareSettings::UsbKind;
    Check(settings.PortBackend == Port::Ppdev || settings.PortBackend == Port::Direct ||
          settings.PortBackend == Port::Simulated);
    Check(settings.UsbBackend == Usb::Libusb || settings.UsbBackend == Usb::Simulated);
    Check(!settings.PortDevice.empty());
    Check(settings.SimulatedWriteDelayNs >= 0 && settings.SimulatedWriteDelayNs <= 1000000);
    // At most one message per key read (eight keys).
    Check(notices.Count <= 8);

    // The value helpers on the raw text: a comment cut never grows the text, an ID reads back.
    const std::string stripped = HardwareSettings::StripComment(text);
    Check(stripped.size() <= text.size());
    std::uint16_t id = 0x1234;
    if (HardwareSettings::ParseUsbId(stripped, id)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", id);
        std::uint16_t again = 0;
        Check(HardwareSettings::ParseUsbId(hex, again) && again == id);
    }
    Sink = settings.PortDevice.size() + settings.MakerName.size() + settings.VendorID + settings.ProductID +
           notices.Length + stripped.size() + id;
    return 0;
}
