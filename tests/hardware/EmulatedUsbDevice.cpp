// EmulatedUsbDevice: sysfs description, string descriptors and bulk OUT endpoint of a fake device.
#include "EmulatedUsbDevice.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

namespace {

// Plays a USB device in two roles: it describes itself to the testbed as a udev record with binary
// descriptors, and it answers the usbfs ioctls that arrive on its node. A submitted URB is judged
// at once and its outcome queued in completed_, or parked in pending_ if it is to stay unanswered.
// A reap delivers the oldest outcome, and a discard moves a parked URB to the queue. One mutex
// guards the fault, the queues and the records; HandleIoctl holds it while it calls Submit, Reap
// and Discard, so these must not lock it again.
constexpr std::uint16_t Language = 0x0409;
// A control URB's buffer begins with this many bytes of setup packet; the data stage follows them.
constexpr std::size_t SetupLength = 8;

// Two lowercase digits per byte and no separators: {18, 1} becomes 1201.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Fills up to three digits as in usbfs node names: 7 becomes 007.
std::string Padded(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

// Low byte first, as USB orders its 16-bit fields: 0x1234 is stored as 34 12.
void Put16(std::vector<std::uint8_t>& bytes, unsigned value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

} // namespace

EmulatedUsbDevice::EmulatedUsbDevice(Testbed& testbed, EmulatedUsbDescription model)
    : model_(std::move(model)), handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(HandleIoctl), this);
    const std::string node = "bus/usb/" + Padded(model_.bus) + "/" + Padded(model_.address);
    if (model_.withNode)
        testbed.AttachIoctl("/dev/" + node, handler_.get());
    std::string description = "P: " + SysfsPath() + "\n";
    // Without a node the record still carries DEVNAME and the descriptors, so the device can be
    // enumerated but not opened.
    if (model_.withNode)
        description += "N: " + node + "\n";
    // The E: properties pad the numbers (BUSNUM=001) while the A: attributes hold them plain
    // (busnum=1). The newline inside an attribute stays escaped, because a real one would end the
    // record's line.
    description += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n"
                   "E: BUSNUM=" +
                   Padded(model_.bus) + "\nE: DEVNUM=" + Padded(model_.address) + "\nE: DEVNAME=/dev/" +
                   node +
                   "\n"
                   "A: busnum=" +
                   std::to_string(model_.bus) +
                   "\\n\n"
                   "A: devnum=" +
                   std::to_string(model_.address) +
                   "\\n\n"
                   "A: bConfigurationValue=1\\n\nA: speed=480\\n\n"
                   "H: descriptors=" +
                   DescriptorsHex(model_) + "\n";
    // Comes after the handler is attached, so that a host reacting to the new device finds its
    // node already answering.
    testbed.AddFromString(description);
}

// Disconnects first, so that no later ioctl signal is sent to this object, then drops the URB
// reference that each entry still queued or parked owns.
EmulatedUsbDevice::~EmulatedUsbDevice() {
    g_signal_handlers_disconnect_by_data(handler_.get(), this);
    std::lock_guard lock(mutex_);
    for (Completion& entry : completed_)
        g_object_unref(entry.urb);
    for (Completion& entry : pending_)
        g_object_unref(entry.urb);
}

// A root hub sits directly below the controller, other devices below the root hub of their bus:
// "usb1" ends in /usb1, while "1-2" on bus 1 ends in /usb1/1-2.
std::string EmulatedUsbDevice::SysfsPath() const {
    const std::string controller = "/devices/pci0000:00/0000:00:14.0/";
    if (model_.sysName.rfind("usb", 0) == 0)
        return controller + model_.sysName;
    return controller + "usb" + std::to_string(model_.bus) + "/" + model_.sysName;
}

std::string EmulatedUsbDevice::DescriptorsHex(const EmulatedUsbDescription& description) {
    std::vector<std::uint8_t> bytes = {18, 1, 0x00, 0x02, 0xFF, 0x00, 0x00, 64};
    Put16(bytes, description.vendorId);
    Put16(bytes, description.productId);
    Put16(bytes, 0x0100);
    // String index 0 means that there is no manufacturer string; indexes 1 and 2 are the ones
    // StringDescriptor answers.
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(description.manufacturer.empty() ? 0 : 1), 2, 0, 1});
    // The configuration's total length covers its own 9 bytes, the interface's 9 and 7 for each
    // endpoint: four endpoints give 46. It has to match the bytes appended below.
    const unsigned total = 9 + 9 + 7 * static_cast<unsigned>(description.endpoints.size());
    bytes.insert(bytes.end(), {9, 2});
    Put16(bytes, total);
    bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});
    bytes.insert(bytes.end(),
                 {9, 4, 0, 0, static_cast<std::uint8_t>(description.endpoints.size()), 0xFF, 0, 0, 0});
    for (const UsbEndpoint& endpoint : description.endpoints) {
        bytes.insert(bytes.end(), {7, 5, endpoint.address, endpoint.attributes});
        Put16(bytes, 512);
        bytes.push_back(0);
    }
    return Hex(bytes);
}

// Affects transfers submitted from now on. Endpoints already halted and URBs already parked keep
// their state. A fault lasts until the next call, except Halt, which Submit resets after one
// transfer.
void EmulatedUsbDevice::SetFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
}

std::vector<EmulatedUsbDevice::BulkTransfer> EmulatedUsbDevice::BulkTransfers() const {
    std::lock_guard lock(mutex_);
    return bulk_;
}

std::size_t EmulatedUsbDevice::Discards() const {
    std::lock_guard lock(mutex_);
    return discards_;
}

std::vector<std::string> EmulatedUsbDevice::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// An empty result makes Submit stall the request. Index 0, the language list, is answered whatever
// language is asked for; the other strings exist in one language only.
std::vector<std::uint8_t> EmulatedUsbDevice::StringDescriptor(int index, int language) const {
    if (index == 0)
        return {4, 3, Language & 0xFF, Language >> 8};
    if (language != Language)
        return {};
    std::u16string text;
    if (index == 1)
        text = model_.manufacturer;
    else if (index == 2)
        text = u"Mirror driver";
    else
        return {};
    // The length byte counts the two header bytes too: 15 units give 32. It has room for at most
    // 126 units.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t unit : text)
        Put16(bytes, unit);
    return bytes;
}

// Holds the mutex from dispatch to completion. Every branch completes the client once, itself or
// through the method it calls, and returns TRUE to mark the ioctl as handled.
gboolean EmulatedUsbDevice::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* self = static_cast<EmulatedUsbDevice*>(data);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard lock(self->mutex_);

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        GObjectPtr<UMockdevIoctlData> caps(umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr));
        const guint32 value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                              USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        std::memcpy(caps->data, &value, sizeof value);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    // Logged with the same words as a plain claim, so the transcript does not depend on which of
    // the two requests the host uses.
    case USBDEVFS_DISCONNECT_CLAIM: {
        GObjectPtr<UMockdevIoctlData> claim(
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr));
        const auto* value = reinterpret_cast<const usbdevfs_disconnect_claim*>(claim->data);
        self->requests_.push_back("claim " + std::to_string(value->interface));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        GObjectPtr<UMockdevIoctlData> number(umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr));
        unsigned value = 0;
        std::memcpy(&value, number->data, sizeof value);
        self->requests_.push_back((request == USBDEVFS_CLAIMINTERFACE ? "claim " : "release ") +
                                  std::to_string(value));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLEAR_HALT: {
        GObjectPtr<UMockdevIoctlData> number(umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr));
        unsigned endpoint = 0;
        std::memcpy(&endpoint, number->data, sizeof endpoint);
        char text[32];
        std::snprintf(text, sizeof text, "clear halt 0x%02X", endpoint);
        self->requests_.push_back(text);
        // Ends the stall for this endpoint; if it was not halted, nothing changes except the
        // transcript.
        self->halted_.erase(static_cast<std::uint8_t>(endpoint));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_IOCTL: // giving the interface back to a kernel driver: there is none
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return TRUE;
    case USBDEVFS_SUBMITURB:
        self->Submit(client, arg);
        return TRUE;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        self->Reap(client, arg);
        return TRUE;
    case USBDEVFS_DISCARDURB:
        self->Discard(client, arg);
        return TRUE;
    default:
        self->requests_.push_back("unexpected ioctl " + std::to_string(request));
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
}

void EmulatedUsbDevice::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // This reference outlives the call, so it is held as a raw pointer: it passes to the
    // Completion and is dropped by Reap or the destructor. The returns that come before that must
    // release it by hand.
    UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    // As the kernel does: a transfer with a length but no buffer is refused before it starts.
    if (urb->buffer_length > 0 && urb->buffer == nullptr) {
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    // Makes the host's buffer reachable from here; Reap's later write through urb->buffer depends
    // on it.
    GObjectPtr<UMockdevIoctlData> buffer(umockdev_ioctl_data_resolve(
        urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr));
    const std::uint8_t* bytes = buffer->data;

    // Checked before the transfer type, so control transfers are refused too and no bulk data is
    // recorded.
    if (fault_ == Fault::Unplugged) {
        g_object_unref(urbData);
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }

    Completion completion{urbData, 0, 0, {}};
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= static_cast<int>(SetupLength)) {
        const int requestType = bytes[0];
        const int request = bytes[1];
        const int value = bytes[2] | (bytes[3] << 8);
        const int index = bytes[4] | (bytes[5] << 8);
        const int length = bytes[6] | (bytes[7] << 8);
        // Only reads of string descriptors are served. Value 0x0301 asks for descriptor type 3,
        // index 1; with index field 0x0409 this is logged as "string 1 lang 0x0409".
        if (requestType == 0x80 && request == 6 && (value >> 8) == 3) {
            char text[48];
            std::snprintf(text, sizeof text, "string %d lang 0x%04X", value & 0xFF, index);
            requests_.push_back(text);
            completion.reply = StringDescriptor(value & 0xFF, index);
        }
        if (completion.reply.empty()) {
            completion.status = -EPIPE; // stall: request not supported
        } else {
            // The host may ask for less than there is: a 32-byte descriptor read with length 4
            // yields its first 4 bytes.
            if (completion.reply.size() > static_cast<std::size_t>(length))
                completion.reply.resize(static_cast<std::size_t>(length));
            completion.actualLength = static_cast<int>(completion.reply.size());
        }
    } else if (urb->type == USBDEVFS_URB_TYPE_BULK && !(urb->endpoint & 0x80)) {
        bulk_.push_back({urb->endpoint, std::vector<std::uint8_t>(bytes, bytes + urb->buffer_length)});
        // Halt is used up by one transfer: the endpoint moves to halted_ and the fault returns to
        // None, so that a transfer after the halt is cleared can succeed.
        if (fault_ == Fault::Halt) {
            halted_.insert(urb->endpoint);
            fault_ = Fault::None;
        }
        // Takes precedence over the remaining faults: on a halted endpoint even NoAnswer ends in
        // an immediate stall.
        if (halted_.count(urb->endpoint) != 0) {
            bulk_.back().accepted = false;
            completion.status = -EPIPE;
            completed_.push_back(std::move(completion));
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
        bulk_.back().accepted = fault_ == Fault::None;
        switch (fault_) {
        case Fault::Stall:
            completion.status = -EPIPE;
            break;
        case Fault::Short:
            // The status stays 0 and only the count tells: of 256 bytes, 128 are reported as sent.
            completion.actualLength = urb->buffer_length / 2;
            break;
        case Fault::NoAnswer:
            // The submission succeeds, but no reap finds this URB until Discard moves it to
            // completed_. The parked copy takes over the reference.
            pending_.push_back(completion);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        default:
            completion.actualLength = urb->buffer_length;
            break;
        }
    } else {
        completion.status = -EPIPE;
    }
    // Even a failed transfer is a successful submission; the host learns its status when it reaps
    // the URB.
    completed_.push_back(std::move(completion));
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Serves the blocking request as well, which gets EAGAIN when nothing is ready. Waiting here would
// hold the mutex that a submission or discard needs to produce a completion.
void EmulatedUsbDevice::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (completed_.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    Completion completion = std::move(completed_.front());
    completed_.pop_front();
    auto* urb = reinterpret_cast<usbdevfs_urb*>(completion.urb->data);
    if (!completion.reply.empty())
        std::memcpy(static_cast<std::uint8_t*>(urb->buffer) + SetupLength, completion.reply.data(),
                    completion.reply.size());
    urb->status = completion.status;
    urb->actual_length = completion.actualLength;
    GObjectPtr<UMockdevIoctlData> pointer(umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr));
    // Tells the host which of its URBs has finished.
    umockdev_ioctl_data_set_ptr(pointer.get(), 0, completion.urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    // Gives up the reference taken in Submit, last because the lines above still work through it.
    g_object_unref(completion.urb);
}

void EmulatedUsbDevice::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    gulong address = 0;
    std::memcpy(&address, arg->data, sizeof address);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->urb->client_addr == address) {
            Completion completion = *it;
            pending_.erase(it);
            completion.status = -ENOENT;
            completed_.push_back(completion);
            ++discards_;
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}
