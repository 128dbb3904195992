// UsbTransport: device recognition by manufacturer name and the channel packet with retries.
#include "output/UsbTransport.h"

#include "platform/UsbBackend.h"

UsbTransport::UsbTransport(UsbBackend* backend, std::string makerName, Notices& notices)
    : Usb(backend), Maker(std::move(makerName)), Notice(notices) {
    if (Usb && Usb->DeviceCount() > 0)
        Usb->Open(0);
}

namespace {
// The first ten characters of a text as bytes, padded with NULs: the form in which the vendor
// library handed the manufacturer name over (low byte of each UTF-16 unit).
std::array<std::uint8_t, UsbTransport::MakerNameLength> TenBytes(const std::u16string& text) {
    std::array<std::uint8_t, UsbTransport::MakerNameLength> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < text.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    return bytes;
}

std::array<std::uint8_t, UsbTransport::MakerNameLength> TenBytes(const std::string& text) {
    std::array<std::uint8_t, UsbTransport::MakerNameLength> bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < text.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}
} // namespace

UsbTransport::Connect UsbTransport::ConnectUsb() {
    return OpenMakerDevice() ? Connect::Ok : AskAfterFailedConnect();
}

bool UsbTransport::OpenMakerDevice() {
    const auto wanted = TenBytes(Maker);
    bool found = false;
    if (Usb) {
        const int n = Usb->DeviceCount() & 0xFF;
        // Device 0 is always tried, even when none is counted.
        for (int i = 0;; ++i) {
            std::array<std::uint8_t, MakerNameLength> taken{};
            if (Usb->Open(i))
                taken = TenBytes(Usb->ManufacturerString());
            found = taken == wanted;
            if (found || i + 1 >= n)
                break;
        }
    }
    if (!found && Usb)
        Usb->Close();
    return found;
}

UsbTransport::Connect UsbTransport::AskAfterFailedConnect() {
    return Notice.AskRetryCancel(NoUsbCaption, NoUsbText) == NoticeAnswer::Retry ? Connect::Retry
                                                                                 : Connect::Cancel;
}

bool UsbTransport::IsOpen() const {
    return Usb && Usb->IsOpen();
}

std::array<std::uint8_t, 4> UsbTransport::PacketHeader(int code, int channel) {
    const unsigned c = static_cast<unsigned>(code);
    const unsigned ch = static_cast<unsigned>(channel);
    std::array<std::uint8_t, 4> header{};
    header[0] = static_cast<std::uint8_t>(c & 0xFF);
    header[1] = static_cast<std::uint8_t>(0x80 | ((c >> 8) & 0x0F));
    header[2] = static_cast<std::uint8_t>((ch % 40) | (((ch / 40) % 2 == 0) ? 0x40 : 0x80));
    header[3] = static_cast<std::uint8_t>(0x80 | ((ch / 80) & 7));
    return header;
}

UsbTransport::WriteResult UsbTransport::Write(int code, int channel, const std::function<bool()>& stop) {
    if (channel < 0 || channel > MaxChannel || code < 0 || code > MaxCode)
        return WriteResult::NotSent;
    const auto header = PacketHeader(code, channel);
    for (std::size_t i = 0; i < header.size(); ++i)
        Buffer[i] = header[i];
    if (!IsOpen() || !Usb->HasBulkOut())
        return WriteResult::NotSent;
    for (int attempt = 0; attempt < WriteAttempts; ++attempt) {
        if (attempt > 0 && stop && stop())
            return WriteResult::Cancelled;
        switch (Usb->SendBulkOut(Buffer.data(), Buffer.size(), TimeoutMs)) {
        case UsbBackend::Transfer::Done:
            return WriteResult::Written;
        case UsbBackend::Transfer::Stalled:
            // A halted endpoint takes nothing until the host clears the halt; the next attempt
            // then finds it open again.
            Usb->ClearHalt();
            break;
        case UsbBackend::Transfer::Failed:
            break;
        }
        // A backend that has noticed its device is gone closes it; further attempts are futile.
        if (!Usb->IsOpen())
            break;
    }
    return WriteResult::Failed;
}
