// EmulatedBus: a umockdev usbfs device whose ioctls are answered by a SimulatedOrvanta.
#include "EmulatedBus.h"

#include <gtest/gtest.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Descriptors of the device in its two lives: the chip's boot interface, then the firmware's.
std::string Descriptors(bool firmware, int endpoints) {
    std::string d = "120100020000004088130100000000000001"; // device: 1388:0001
    // The total covers the 9-byte configuration and interface descriptors plus 7 bytes for each
    // endpoint, and goes out low byte first. With the firmware's four endpoints it is 9 + 9 + 28 =
    // 46, written as 2E00.
    const int total = 9 + 9 + (firmware ? endpoints * 7 : 0);
    char config[64];
    std::snprintf(config, sizeof config, "0902%02X%02X0101008032", total & 0xFF, total >> 8);
    d += config;
    char itf[64];
    // The contract tests read these fields back through the kit: no endpoints for the boot
    // interface, and four endpoints with protocol 2 once the firmware runs.
    std::snprintf(itf, sizeof itf, "09040000%02XFF00%02X00", firmware ? endpoints : 0, firmware ? 2 : 0);
    d += itf;
    if (firmware) {
        // Bulk 0x01 and 0x81 with 64-byte packets, 0x08 and 0x82 with 512-byte packets.
        const char* eps[] = {"07050102400000", "07058102400000", "07050802000200", "07058202000200"};
        for (int i = 0; i < endpoints && i < 4; ++i)
            d += eps[i];
    }
    return d;
}

} // namespace

bool EmulatedBus::Preloaded() {
    // getenv returns null when the variable is unset. A substring match is enough, since the
    // variable can hold a full path or several libraries.
    const char* preload = std::getenv("LD_PRELOAD");
    return preload && std::strstr(preload, "umockdev-preload");
}

EmulatedBus::EmulatedBus(std::shared_ptr<SimulatedOrvanta> device) : Device(std::move(device)) {
    Testbed = umockdev_testbed_new();
    Handler = umockdev_ioctl_base_new();
    // The handler keeps this as a raw pointer and OnIoctl casts it back, so the object must stay
    // at one address while the device can be used.
    g_signal_connect(Handler, "handle-ioctl", G_CALLBACK(&EmulatedBus::OnIoctl), this);
}

EmulatedBus::~EmulatedBus() {
    // The device leaves the testbed first, and only then are the URBs dropped that were never
    // reaped or cancelled. Each entry in either list still owns its references.
    RemoveDevice();
    std::lock_guard lock(Mutex);
    for (auto& urb : Done)
        Release(urb);
    for (auto& urb : Flying)
        Release(urb);
    g_object_unref(Handler);
    g_object_unref(Testbed);
}

void EmulatedBus::AddDevice() {
    // Each arrival takes a new address, as on a real bus. DevNum starts at 1, so the first node
    // ends in 002 and the one after a re-enumeration in 003.
    ++DevNum;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", DevNum);
    GError* error = nullptr;
    // The handler is attached before the device is described, so a client that opens the node as
    // soon as the device appears already gets answers. A failed assertion returns from here with
    // Present still false.
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(Testbed, node, Handler, &error)) << error->message;
    const KitDeviceInfo info = Device->Info();
    const bool firmware = Device->FirmwareRunning();
    char text[2048];
    // umockdev's text format: P is the sysfs path, N the node, E a udev property, A a text
    // attribute and H an attribute in hex. The doubled backslash leaves a literal \n in the text,
    // which umockdev turns into the newline that ends a sysfs attribute.
    std::snprintf(text, sizeof text,
                  "P: /devices/usb1/1-1\nN: bus/usb/001/%03d\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: BUSNUM=001\nE: DEVNUM=%03d\nE: DEVNAME=/dev/bus/usb/001/%03d\n"
                  "A: busnum=1\\n\nA: devnum=%d\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
                  "H: descriptors=%s\n",
                  DevNum, DevNum, DevNum, DevNum, Descriptors(firmware, info.EndpointCount).c_str());
    ASSERT_TRUE(umockdev_testbed_add_from_string(Testbed, text, &error)) << error->message;
    Present = true;
}

void EmulatedBus::RemoveDevice() {
    if (!Present)
        return;
    Present = false;
    // The event is sent while the sysfs entry still exists, and the entry is deleted afterwards.
    umockdev_testbed_uevent(Testbed, "/sys/devices/usb1/1-1", "remove");
    umockdev_testbed_remove_device(Testbed, "/sys/devices/usb1/1-1");
}

void EmulatedBus::RenumerateIfPending() {
    if (!Device->RenumerationPending())
        return;
    RemoveDevice();
    // Settle comes between the removal and the return because AddDevice reads Info and
    // FirmwareRunning to build the new descriptors.
    Device->Settle();
    AddDevice();
}

std::vector<unsigned> EmulatedBus::ClearedHalts() {
    std::lock_guard lock(Mutex);
    return Halts;
}

// Drops the references obtained from umockdev_ioctl_data_resolve. The pointers are not cleared, so
// the caller must discard the entry or have taken it off its list.
void EmulatedBus::Release(Urb& urb) {
    if (urb.Buffer)
        umockdev_ioctl_data_unref(urb.Buffer);
    if (urb.Data)
        umockdev_ioctl_data_unref(urb.Data);
}

// Returns a positive errno. Ioctl completions pass it on as it is beside a result of -1, while
// Submit negates it for the URB's status field.
KitStatus EmulatedBus::Errno(KitStatus status) {
    switch (status) {
    case KitStatusCode::Success:
        return 0;
    case KitStatusCode::Stall:
        return EPIPE;
    case KitStatusCode::NoDevice:
        return ENODEV;
    case KitStatusCode::NotFound:
        return ENOENT;
    default:
        return EIO;
    }
}

gboolean EmulatedBus::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedBus*>(self)->Ioctl(client);
}

// Every request handled here is completed exactly once and returns TRUE. The argument is a pointer
// into the client's memory, so a branch that needs the structure behind it resolves it first and
// drops that reference after completing.
gboolean EmulatedBus::Ioctl(UMockdevIoctlClient* client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (request) {
    // libusb reads these flags when it opens the device and chooses from them how to split and
    // submit bulk transfers.
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32*>(d->data) = USBDEVFS_CAP_BULK_CONTINUATION |
                                               USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                               USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(d);
        return TRUE;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
        umockdev_ioctl_client_complete(client, -1, ENODATA); // no kernel driver bound
        return TRUE;
    // Claiming is the host kernel's bookkeeping, so the device model is not told.
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_SETINTERFACE: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_setinterface), nullptr);
        const auto* s = reinterpret_cast<const usbdevfs_setinterface*>(d->data);
        const KitStatus status =
            Device->SetInterface(static_cast<int>(s->interface), static_cast<int>(s->altsetting));
        // The kernel answers a setting the interface lacks with EINVAL.
        const int error = status == KitStatusCode::NotFound ? EINVAL : static_cast<int>(Errno(status));
        umockdev_ioctl_client_complete(client, status ? -1 : 0, error);
        umockdev_ioctl_data_unref(d);
        return TRUE;
    }
    case USBDEVFS_CLEAR_HALT: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
        const unsigned endpoint = *reinterpret_cast<const unsigned int*>(d->data);
        {
            std::lock_guard lock(Mutex);
            // Recorded before the device is asked, so refused clears are listed too. The lock ends
            // before the call into the device model.
            Halts.push_back(endpoint);
        }
        const KitStatus status = Device->ClearHalt(static_cast<uint8_t>(endpoint));
        umockdev_ioctl_client_complete(client, status ? -1 : 0, static_cast<int>(Errno(status)));
        umockdev_ioctl_data_unref(d);
        return TRUE;
    }
    case USBDEVFS_SUBMITURB:
        return Submit(client, arg);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        Urb urb;
        {
            std::lock_guard lock(Mutex);
            if (Done.empty()) {
                // Both reap requests answer at once; EAGAIN tells the client that no URB has
                // finished yet.
                umockdev_ioctl_client_complete(client, -1, EAGAIN);
                return TRUE;
            }
            urb = Done.front();
            Done.pop_front();
        }
        UMockdevIoctlData* ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
        // Reaping hands back the client's own pointer to the URB it submitted, which is how libusb
        // finds the transfer it belongs to.
        umockdev_ioctl_data_set_ptr(ptr, 0, urb.Data);
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(ptr);
        Release(urb);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        std::lock_guard lock(Mutex);
        // The argument is itself the address of the client's URB, so it is compared with
        // client_addr and not resolved.
        const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
        for (auto it = Flying.begin(); it != Flying.end(); ++it) {
            if (it->Data->client_addr == address) {
                // ENOENT is the status the kernel gives a cancelled URB. The entry moves to Done
                // with its references, and the next reaps deliver it to the client.
                reinterpret_cast<usbdevfs_urb*>(it->Data->data)->status = -ENOENT;
                Done.push_back(*it);
                Flying.erase(it);
                umockdev_ioctl_client_complete(client, 0, 0);
                return TRUE;
            }
        }
        // A URB that is no longer in flight, because it finished first, gets EINVAL as from the
        // kernel.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

gboolean EmulatedBus::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Urb urb;
    urb.Data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    auto* u = reinterpret_cast<usbdevfs_urb*>(urb.Data->data);
    urb.Buffer = umockdev_ioctl_data_resolve(urb.Data, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                             static_cast<gsize>(u->buffer_length), nullptr);
    uint8_t* buffer = urb.Buffer->data;
    KitStatus status = KitStatusCode::Success;
    bool answered = true;
    if (u->type == USBDEVFS_URB_TYPE_CONTROL) {
        const uint8_t type = buffer[0];
        // A control buffer opens with the 8-byte setup packet, its fields low byte first: bytes 00
        // E6 give the value 0xE600. The payload starts at buffer + 8.
        const uint16_t value = static_cast<uint16_t>(buffer[2] | buffer[3] << 8);
        const uint16_t index = static_cast<uint16_t>(buffer[4] | buffer[5] << 8);
        const uint16_t length = static_cast<uint16_t>(buffer[6] | buffer[7] << 8);
        if (type & 0x80)
            status = KitStatusCode::Stall; // the device takes no IN control requests
        else
            status = Device->Control(type, buffer[1], value, index, buffer + 8, length);
        // The count leaves out the 8 setup bytes, although buffer_length includes them.
        u->actual_length = status ? 0 : length;
    } else if (u->endpoint & 0x80) {
        uint32_t got = 0;
        status = Device->BulkIn(u->endpoint, buffer, static_cast<uint32_t>(u->buffer_length), &got);
        // Nothing to send: the device NAKs and the URB stays in flight until cancelled.
        answered = status != KitStatusCode::Timeout;
        u->actual_length = static_cast<int>(got);
    } else {
        status = Device->BulkOut(u->endpoint, buffer, static_cast<uint32_t>(u->buffer_length));
        // A device that does not take the data NAKs it until the host gives up.
        answered = status != KitStatusCode::Timeout;
        u->actual_length = status ? 0 : u->buffer_length;
    }
    // A timeout also becomes EIO here, but the client does not see it: that URB waits in Flying
    // until a discard overwrites the status.
    u->status = status ? -static_cast<int>(Errno(status)) : 0;
    {
        std::lock_guard lock(Mutex);
        if (answered)
            Done.push_back(urb);
        else
            Flying.push_back(urb);
    }
    // Submission succeeds whatever the device answered, since a failure travels in the URB's
    // status. The URB is queued before this completion, so a reap that follows immediately can
    // find it.
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}
