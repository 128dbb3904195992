// ChannelWriter: one channel write at a time, and a static update's channels in order.
#include "output/ChannelWriter.h"

#include "devices/ZOLTdriverInfo.h"
#include "platform/PortBackend.h"
#include "platform/UsbBackend.h"

ChannelWriter::ChannelWriter(std::unique_ptr<PortBackend> port, std::unique_ptr<UsbBackend> usb,
                             std::string makerName, Notices& notices, unsigned usbTimeoutMs)
    : Port(std::move(port)), Usb(std::move(usb)), Parallel(Port.get()),
      UsbLink(Usb.get(), std::move(makerName), notices) {
    UsbLink.SetTimeoutMs(usbTimeoutMs);
}

SendResult ChannelWriter::Send(const ChannelTarget& target, const std::function<bool()>& stop) {
    std::lock_guard lock(Lock);
    switch (target.Type) {
    case ParallelDI:
        Parallel.WriteChannelDI(target.Code, target.Channel);
        return SendResult::Written;
    case ParallelAX:
        Parallel.WriteChannelAX(target.Code, target.Channel);
        return SendResult::Written;
    // A USB driver reaches its device over USB whatever its address mode: the packet carries
    // 12-bit codes and channels 0..639 for both.
    case UsbDI:
    case UsbAX:
        switch (UsbLink.Write(target.Code, target.Channel, stop)) {
        case UsbTransport::WriteResult::Written:
            WritesDone.fetch_add(1, std::memory_order_release);
            return SendResult::Written;
        case UsbTransport::WriteResult::Failed:
            return SendResult::Failed;
        case UsbTransport::WriteResult::Cancelled:
            return SendResult::Cancelled;
        case UsbTransport::WriteResult::NotSent:
            return SendResult::Skipped;
        }
        return SendResult::Skipped;
    default:
        return SendResult::Skipped;
    }
}

UpdateResult ChannelWriter::SendAll(const std::vector<ChannelTarget>& targets,
                                    const std::function<bool()>& halted) {
    UpdateResult result;
    bool failed = false;
    for (const ChannelTarget& target : targets) {
        if (!failed && !result.Cancelled && halted())
            result.Cancelled = true;
        // One write that used all its attempts says the device is not taking writes: the rest
        // would each spend as long again, so they are reported instead.
        if (failed || result.Cancelled) {
            if (CodeConversion::IsUsb(target.Type))
                result.NotWritten.push_back(target.Channel);
            continue;
        }
        switch (Send(target, halted)) {
        case SendResult::Failed:
            failed = true;
            result.NotWritten.push_back(target.Channel);
            break;
        case SendResult::Cancelled:
            result.Cancelled = true;
            result.NotWritten.push_back(target.Channel);
            break;
        case SendResult::Written:
        case SendResult::Skipped:
            break;
        }
    }
    result.WritesDone = UsbWritesDone();
    return result;
}

bool ChannelWriter::OpenUsbDevice() {
    std::lock_guard lock(Lock);
    return UsbLink.OpenMakerDevice();
}

UsbTransport::Connect ChannelWriter::AskAfterFailedConnect() {
    return UsbLink.AskAfterFailedConnect();
}

int ChannelWriter::LastAddressByte() const {
    std::lock_guard lock(Lock);
    return Parallel.LastAddressByte();
}

bool ChannelWriter::UsbIsOpen() const {
    std::lock_guard lock(Lock);
    return UsbLink.IsOpen();
}
