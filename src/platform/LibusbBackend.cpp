// LibusbBackend: candidate enumeration, open/claim, manufacturer string and bulk OUT over libusb.
#include "platform/LibusbBackend.h"

#include "platform/UsbStringDescriptor.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <optional>
#include <tuple>
#include <vector>

namespace {

// Wraps one opened USB device behind the UsbBackend interface and finds it again by vendor and
// product ID on each call. DeviceCount and Open both take a fresh device list and sort the
// matching devices the same way, so an index from one fits the other while nothing is plugged in
// or out. Open claims the interface, then fills in the state that the remaining calls use: the
// handle, the node path, the manufacturer string and the bulk OUT endpoint. Close resets that
// state, and the destructor closes the device before it ends the libusb context.
constexpr int DriverInterface = 0;

// Four lower-case digits padded with zeros, so 0x4B4 gives "04b4"; a 16-bit value cannot need
// more, and the buffer has room for the terminator.
std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Builds the usbfs path from bus and address, for messages only: bus 1, address 4 gives
// "/dev/bus/usb/001/004".
std::string NodePath(libusb_device* device) {
    char path[32];
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return path;
}

// Owns a libusb device list and the references it holds.
class DeviceList {
public:
    explicit DeviceList(libusb_context* context) {
        // A negative count is an error code. It becomes 0 with list_ still null, so a failed
        // enumeration reads as an empty range.
        const ssize_t count = libusb_get_device_list(context, &list_);
        count_ = count < 0 ? 0 : static_cast<std::size_t>(count);
    }
    ~DeviceList() {
        // The 1 also drops the list's reference on each device. A device pointer taken from the
        // list must not be used after this unless something else, such as an open handle, still
        // references it.
        if (list_)
            libusb_free_device_list(list_, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    libusb_device* const* begin() const { return list_; }
    libusb_device* const* end() const { return list_ + count_; }

private:
    libusb_device** list_ = nullptr;
    std::size_t count_ = 0;
};

class LibusbBackend final : public UsbBackend {
public:
    // Takes ownership of context: the destructor passes it to libusb_exit.
    LibusbBackend(libusb_context* context, std::uint16_t vendorId, std::uint16_t productId)
        : context_(context), vendorId_(vendorId), productId_(productId) {}
    ~LibusbBackend() override {
        // The handle belongs to the context, so it has to be closed before libusb_exit.
        Close();
        libusb_exit(context_);
    }
    LibusbBackend(const LibusbBackend&) = delete;
    LibusbBackend& operator=(const LibusbBackend&) = delete;

    int DeviceCount() override {
        const DeviceList list(context_);
        return static_cast<int>(Candidates(list).size());
    }

    bool Open(int index) override {
        // The current device is given up before the index is checked, so a failed Open leaves
        // nothing open, even if a device was open before.
        Close();
        // Has to outlive every use of device below, because the candidates are bare pointers into
        // this list. The open handle then keeps its own reference.
        const DeviceList list(context_);
        const std::vector<libusb_device*> candidates = Candidates(list);
        if (index < 0 || static_cast<std::size_t>(index) >= candidates.size()) {
            lastError_ = "no driver device with index " + std::to_string(index) + " (" +
                         std::to_string(candidates.size()) + " present)";
            return false;
        }
        libusb_device* device = candidates[static_cast<std::size_t>(index)];
        const std::string node = NodePath(device);

        libusb_device_handle* handle = nullptr;
        int rc = libusb_open(device, &handle);
        if (rc != 0) {
            lastError_ = "cannot open " + node + ": " + libusb_strerror(rc) + OpenHint(rc);
            return false;
        }
        // Any kernel driver bound to the interface is detached for the claim and given back on
        // release; platforms without kernel drivers report "not supported", which is fine.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        rc = libusb_claim_interface(handle, DriverInterface);
        // The handle is still local here and is closed by hand; handle_ stays null, so the object
        // remains closed.
        if (rc != 0) {
            lastError_ = "cannot claim interface 0 of " + node + ": " + libusb_strerror(rc);
            libusb_close(handle);
            return false;
        }
        // Set only once open and claim have both succeeded, and before ReadManufacturer, which
        // reads through handle_. A missing manufacturer string or bulk endpoint does not fail
        // Open; HasBulkOut tells about the latter.
        handle_ = handle;
        openNode_ = node;
        manufacturer_ = ReadManufacturer(device);
        FindBulkOut(device);
        // Without this, Describe would show the reason of an earlier failure again after the next
        // Close.
        lastError_.clear();
        return true;
    }

    void Close() override {
        // Makes repeated calls harmless: Open and the destructor call this whether or not a device
        // is open. lastError_ is left alone, so a failure stays visible in Describe.
        if (!handle_)
            return;
        // The release needs a live handle, so it comes before the close; it also lets libusb
        // reattach a kernel driver it detached for the claim.
        libusb_release_interface(handle_, DriverInterface);
        libusb_close(handle_);
        handle_ = nullptr;
        openNode_.clear();
        manufacturer_.clear();
        bulkOut_.reset();
    }

    bool IsOpen() const override { return handle_ != nullptr; }
    std::u16string ManufacturerString() const override { return manufacturer_; }
    bool HasBulkOut() const override { return bulkOut_.has_value(); }

    // Blocks until the transfer ends or timeoutMs passes; libusb takes 0 as no time limit. The
    // length check protects the cast to int below.
    Transfer SendBulkOut(const std::uint8_t* data, std::size_t length, unsigned timeoutMs) override {
        if (!handle_ || !bulkOut_ || length > static_cast<std::size_t>(INT_MAX))
            return Transfer::Failed;
        int transferred = 0;
        // libusb takes a mutable buffer for both directions; an OUT transfer only reads it.
        const int rc = libusb_bulk_transfer(handle_, *bulkOut_, const_cast<unsigned char*>(data),
                                            static_cast<int>(length), &transferred, timeoutMs);
        // A stalled endpoint is reported apart from other failures because ClearHalt can reset it.
        if (rc == LIBUSB_ERROR_PIPE)
            return Transfer::Stalled;
        // A short transfer counts as failed even when libusb reports success: 500 of 512 bytes
        // gives Failed.
        return rc == 0 && static_cast<std::size_t>(transferred) == length ? Transfer::Done : Transfer::Failed;
    }

    bool ClearHalt() override { return handle_ && bulkOut_ && libusb_clear_halt(handle_, *bulkOut_) == 0; }

    // Names the device and, after a failed Open, why it failed: the transport's messages only
    // know that no driver device could be reached.
    std::string Describe() const override {
        std::string text = "libusb " + Hex4(vendorId_) + ":" + Hex4(productId_);
        if (handle_)
            text += " at " + openNode_;
        else if (!lastError_.empty())
            text += " (" + lastError_ + ")";
        return text;
    }

private:
    // Returns text that Open appends straight to its message, hence the leading "; ". Other error
    // codes add nothing.
    static std::string OpenHint(int rc) {
        if (rc == LIBUSB_ERROR_ACCESS)
            return "; give your user access with a udev rule for the VendorID and ProductID of "
                   "ZOLT.ini (TAG+=\"uaccess\" or GROUP=\"plugdev\")";
        if (rc == LIBUSB_ERROR_NO_DEVICE)
            return "; the device node is missing or the device was unplugged";
        return {};
    }

    // The devices with the configured IDs in bus order (bus, then port path, then address), so
    // that an index names the same device as long as nothing is plugged in or out.
    std::vector<libusb_device*> Candidates(const DeviceList& list) const {
        using Key = std::tuple<int, std::vector<std::uint8_t>, int>;
        std::vector<std::pair<Key, libusb_device*>> found;
        for (libusb_device* device : list) {
            libusb_device_descriptor descriptor{};
            // A device whose descriptor cannot be read is passed over, so it takes no index.
            if (libusb_get_device_descriptor(device, &descriptor) != 0)
                continue;
            if (descriptor.idVendor != vendorId_ || descriptor.idProduct != productId_)
                continue;
            std::array<std::uint8_t, 8> ports{};
            // The result is the number of ports on the path from the root hub, or a negative error
            // code. The max below turns an error into an empty path, and the device is still
            // listed.
            const int depth = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
            Key key{libusb_get_bus_number(device),
                    std::vector<std::uint8_t>(ports.begin(), ports.begin() + std::max(depth, 0)),
                    libusb_get_device_address(device)};
            found.emplace_back(std::move(key), device);
        }
        // Keys compare part by part: on one bus, port path {1,4} comes before {2}, and {2} before
        // {2,1}. The address decides only when bus and path are equal.
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<libusb_device*> devices;
        for (const auto& entry : found)
            devices.push_back(entry.second);
        return devices;
    }

    // The raw string descriptor in the device's first language, kept as UTF-16 units: the
    // transport compares the low byte of each unit with the maker's name.
    std::u16string ReadManufacturer(libusb_device* device) const {
        libusb_device_descriptor descriptor{};
        // An iManufacturer of 0 is how a device says it has no such string.
        if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.iManufacturer == 0)
            return {};
        // A descriptor gives its length in one byte, so 255 bytes hold the longest one. The buffer
        // serves both reads; the language is copied out before the second overwrites it.
        std::array<unsigned char, 255> buffer{};
        int length =
            libusb_get_string_descriptor(handle_, 0, 0, buffer.data(), static_cast<int>(buffer.size()));
        const std::optional<std::uint16_t> language =
            FirstLanguageId(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
        if (!language)
            return {};
        length = libusb_get_string_descriptor(handle_, descriptor.iManufacturer, *language, buffer.data(),
                                              static_cast<int>(buffer.size()));
        return DecodeStringDescriptor(buffer.data(), static_cast<std::size_t>(std::max(length, 0)));
    }

    // Looks only at the first alternate setting of the claimed interface and takes its first bulk
    // OUT endpoint. If there is none, or the active configuration cannot be read, bulkOut_ stays
    // empty and SendBulkOut returns Failed.
    void FindBulkOut(libusb_device* device) {
        bulkOut_.reset();
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != 0)
            return;
        for (int i = 0; i < config->bNumInterfaces && !bulkOut_; ++i) {
            const libusb_interface& interface = config->interface[i];
            if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != DriverInterface)
                continue;
            const libusb_interface_descriptor& setting = interface.altsetting[0];
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK &&
                    (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_OUT) {
                    bulkOut_ = endpoint.bEndpointAddress;
                    break;
                }
            }
        }
        libusb_free_config_descriptor(config);
    }

    libusb_context* context_;
    std::uint16_t vendorId_;
    std::uint16_t productId_;
    libusb_device_handle* handle_ = nullptr;
    std::string openNode_;
    std::u16string manufacturer_;
    // The full endpoint address, as the libusb calls expect it; empty when no device is open or no
    // endpoint was found.
    std::optional<unsigned char> bulkOut_;
    std::string lastError_;
};

} // namespace

std::unique_ptr<UsbBackend> OpenLibusbBackend(std::uint16_t vendorId, std::uint16_t productId,
                                              std::string& error) {
    // Stays owned by this function only until the backend is built, whose destructor then ends it.
    libusb_context* context = nullptr;
    const int rc = libusb_init(&context);
    if (rc != 0) {
        error = std::string("Cannot initialise libusb for the USB driver devices (") + Hex4(vendorId) + ":" +
                Hex4(productId) + "): " + libusb_strerror(rc) + ".";
        return nullptr;
    }
    error.clear();
    return std::make_unique<LibusbBackend>(context, vendorId, productId);
}
