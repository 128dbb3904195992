// OrvantaConnection: the exported connection, error-text, device-information and activation calls.
#include "panx.h"

#include "ConfigStream.h"
#include "IntelHex.h"
#include "OrvantaProtocol.h"
#include "PanxExport.h"
#include "PanxFile.h"
#include "PanxLibrary.h"
#include "PanxSettings.h"
#include "kit/FirmwareDownload.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

PanxLibrary& Lib() {
    return PanxLibrary::Instance();
}

// A zero or negative wait returns at once, so SettleMs = 0 in panx.ini takes the pauses out of an
// open.
void Pause(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A firmware file, parsed; its own text is left to the caller ("Firmware Download Failed!").
std::optional<IntelHexImage> ReadHexFile(const std::string& path) {
    std::string error;
    const auto bytes = PanxFile::Read(path, error);
    if (!bytes)
        return std::nullopt;
    // The view carries its own length, so the file's bytes are parsed as text without a copy or a
    // terminating NUL.
    return ParseIntelHex(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Detach notification (kit thread).
void OnDetach(KitDevice* device) {
    AttachContext& context = Lib().Context;
    // The exchange clears Device only if it still holds the detached handle, so a late notice for
    // one device cannot wipe out another. It needs a local copy because a failed exchange
    // overwrites expected with the handle it found.
    KitDevice* expected = device;
    context.Device.compare_exchange_strong(expected, nullptr);
    Lib().SetError("ORVANTA Device Detach Error!");
}

// May be called with nothing open, since each reset then does nothing; the failure paths and
// CloseOrvanta rely on that. The kit goes before the event because its attach callback holds a raw
// pointer to the event. No error text is set here, so a failing caller's text stays readable.
void CloseConnection() {
    PanxLibrary& lib = Lib();
    // The kit owns the device handle, so it goes with the connection.
    lib.Connection.reset();
    lib.Context.Event.reset();
    lib.Context.Device = nullptr;
}

int AttachDevice(const PanxSettings& settings) {
    PanxLibrary& lib = Lib();
    // A connection left from an earlier attach would keep reporting into the context.
    lib.Connection.reset();
    AttachContext& context = lib.Context;
    context.InterfaceNumber = 0;
    context.AlternateSetting = 0;
    context.Device = nullptr;
    context.Status = KitStatusCode::Success;
    context.Event = std::make_unique<KitEvent>();

    lib.Connection = lib.CreateKit(settings);
    Kit* kit = lib.Connection.get();
    KitEvent* event = context.Event.get();
    KitNotifications notifications;
    notifications.Attach = [kit, event](KitDevice* device, const KitDeviceInfo& info) {
        AttachContext& ctx = Lib().Context;
        if (info.InterfaceNumber != ctx.InterfaceNumber || ctx.Device.load() != nullptr)
            return false;
        ctx.Device = device;
        const KitStatus status = kit->SetInterface(device, ctx.InterfaceNumber, ctx.AlternateSetting);
        ctx.Status = status;
        if (status != KitStatusCode::Success) {
            Lib().SetError("ERROR: ORVANTA Device Attach Failed: %X", status);
            ctx.Device = nullptr;
            event->Signal();
            return false;
        }
        Lib().SetError("ORVANTA Device Attach Vendor ID %X Product ID %X", info.VendorId, info.ProductId);
        event->Signal();
        return true;
    };
    notifications.Detach = OnDetach;
    const KitStatus status = kit->Init(Orvanta::VendorId, Orvanta::ProductId, std::move(notifications));
    if (status != KitStatusCode::Success) {
        lib.SetError("ERROR: ORVANTA Fail To Initialize USB Driver: %0X", status);
        CloseConnection();
        return 0;
    }
    if (!event->Wait(std::chrono::milliseconds(settings.AttachTimeoutMs()))) {
        lib.SetError("ERROR: ORVANTA Wait For Device Timeout: %X", KitStatusCode::WaitTimeout);
        CloseConnection();
        return 0;
    }
    if (const KitStatus attach = context.Status.load(); attach != KitStatusCode::Success) {
        lib.SetError("ERROR: ORVANTA Attach Error: %X", attach);
        CloseConnection();
        return 0;
    }
    return 1;
}

// Every failure returns false without a text of its own; OpenOrvanta sets one text for all of
// them. Needs the connection made by the first AttachDevice.
bool DownloadFirmwareFile(const PanxSettings& settings) {
    PanxLibrary& lib = Lib();
    const auto path = settings.Path("HEX File");
    if (!path)
        return false;
    // Both files are read and checked whole before the first byte goes to the device.
    const auto firmware = ReadHexFile(*path);
    if (!firmware)
        return false;
    std::optional<IntelHexImage> loader;
    // A loader is needed only when the image has bytes at or above the end of internal RAM. A
    // firmware file that lies wholly below it works without a "Loader File" entry, and
    // DownloadFirmware then gets a null loader.
    if (!firmware->From(Fx2::InternalRamEnd).empty()) {
        const auto loaderPath = settings.Path("Loader File");
        if (!loaderPath)
            return false;
        loader = ReadHexFile(*loaderPath);
        if (!loader)
            return false;
    }
    if (!lib.Connection)
        return false;
    return DownloadFirmware(*lib.Connection, lib.Context.Device.load(), *firmware,
                            loader ? &*loader : nullptr) == KitStatusCode::Success;
}

// Fills info, or sets the error text and closes the connection. After a failed query the later
// calls fail as well, until OpenOrvanta succeeds again.
bool ReadInterface(KitDeviceInfo& info) {
    PanxLibrary& lib = Lib();
    // Starting from DeviceNotFound sends a missing connection down the same failure path as a
    // failed query.
    KitStatus status = KitStatusCode::DeviceNotFound;
    if (lib.Connection)
        status = lib.Connection->GetDeviceInfo(lib.Context.Device.load(), info);
    if (status != KitStatusCode::Success) {
        lib.SetError("Orvanta GetDeviceInfo Command Failed: Error %X", status);
        CloseConnection();
        return false;
    }
    return true;
}

int LoadConfigFile(const char* valueName) {
    PanxLibrary& lib = Lib();
    const PanxSettings settings = PanxSettings::Load();
    std::string problem;
    const auto path = settings.Path(valueName, &problem);
    if (!path) {
        lib.SetError("ERROR: ORVANTA %s", problem.c_str());
        return 1;
    }
    const auto file = PanxFile::Read(*path, problem);
    if (!file) {
        lib.SetError("ERROR: ORVANTA [Paths] \"%s\" (%s): %s", valueName, path->c_str(), problem.c_str());
        return 1;
    }
    const auto start = ConfigStream::FindDataStart(*file);
    if (!start) {
        lib.SetError("ERROR: ORVANTA [Paths] \"%s\" (%s): no 0xFF byte, where configuration data starts",
                     valueName, path->c_str());
        return 1;
    }
    const uint32_t timeoutMs = settings.TransferTimeoutMs();
    const size_t length = file->size() - *start;
    const size_t blocks = ConfigStream::BlockCount(length);

    auto header = ConfigStream::HeaderPacket(blocks);
    if (const KitStatus status =
            lib.Transfer(Orvanta::ConfigOutPipe, header.data(), header.size(), timeoutMs)) {
        lib.SetError("ERROR: ORVANTA WritePipes Failed For Bit File Transfer: %0X", status);
        return 1;
    }
    for (size_t b = 0; b < blocks; ++b) {
        std::vector<uint8_t> block(ConfigStream::BlockSize, 0);
        const size_t offset = *start + b * ConfigStream::BlockSize;
        const size_t n = std::min(ConfigStream::BlockSize, file->size() - offset);
        std::copy_n(file->begin() + offset, n, block.begin());
        for (size_t p = 0; p < ConfigStream::PacketsPerBlock; ++p) {
            if (const KitStatus status =
                    lib.Transfer(Orvanta::ConfigOutPipe, block.data() + p * ConfigStream::PacketSize,
                                 ConfigStream::PacketSize, timeoutMs)) {
                lib.SetError("ERROR: ORVANTA WritePipes Failed On Block %d: %X", static_cast<int>(b), status);
                return 1;
            }
        }
        uint8_t reply[ConfigStream::PacketSize] = {};
        if (const KitStatus status = lib.Transfer(Orvanta::ConfigInPipe, reply, sizeof reply, timeoutMs)) {
            lib.SetError("ERROR: ORVANTA Read Failed On Block %d: %X", static_cast<int>(b), status);
            return 1;
        }
        if (reply[ConfigStream::ReplyStatusByte] == ConfigStream::ReplyError) {
            lib.SetError("ERROR: ORVANTA Received Error On Block: %d", static_cast<int>(b));
            return 1;
        }
    }
    return 0;
}

} // namespace

PANX_EXPORT void CloseOrvanta(void) {
    PanxExport::Guarded("CloseOrvanta", [&] { CloseConnection(); });
}

PANX_EXPORT int OpenOrvanta(void) {
    return PanxExport::Guarded("OpenOrvanta", 0, [&] {
        PanxLibrary& lib = Lib();
        lib.SetError("%s", "");
        CloseConnection();
        const PanxSettings settings = PanxSettings::Load();
        lib.TimeoutMs = settings.TransferTimeoutMs();
        lib.LongTimeoutMs = settings.LongTransferTimeoutMs();

        const int attached = AttachDevice(settings);
        lib.SetError("Checking Orvanta!");
        if (!attached)
            return 0;

        Pause(settings.SettleMs());
        if (!DownloadFirmwareFile(settings)) {
            lib.SetError("ERROR: ORVANTA Firmware Download Failed!");
            CloseConnection();
            return 0;
        }

        Pause(settings.SettleMs());
        if (!AttachDevice(settings)) {
            Pause(settings.SettleMs());
            return 0;
        }

        KitDeviceInfo info;
        if (!ReadInterface(info))
            return 0;
        if (info.EndpointCount != Orvanta::EndpointCount) {
            lib.SetError("Orvanta USB not Compatabile: Error %X", info.EndpointCount);
            CloseConnection();
            return 99;
        }

        static const struct {
            uint8_t Endpoint;
            const char* Text;
        } pipes[] = {
            {Orvanta::CommandPipe, "Orvanta 08 ResetPipes Command Failed: Error %X"},
            {Orvanta::ResponsePipe, "Orvanta 82 ResetPipes Command Failed: Error %X"},
            {Orvanta::ConfigInPipe, "Orvanta 81 ResetPipes Command Failed: Error %X"},
            {Orvanta::ConfigOutPipe, "Orvanta 01 ResetPipes Command Failed: Error %X"},
        };
        for (const auto& pipe : pipes) {
            const KitStatus status = lib.Connection->ResetPipe(lib.Context.Device.load(), pipe.Endpoint);
            if (status != KitStatusCode::Success) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
                lib.SetError(pipe.Text, status);
#pragma GCC diagnostic pop
                CloseConnection();
                return 0;
            }
        }
        Pause(settings.SettleMs());
        return 1;
    });
}

// Hands back the pointer it was given, null included. The buffer needs room for 256 bytes, and
// reading empties the stored text, so a second call yields an empty string.
PANX_EXPORT char* OrvantaReadError(char* destination) {
    return PanxExport::Guarded("OrvantaReadError", destination, [&] {
        if (destination)
            Lib().ReadError(destination);
        return destination;
    });
}

// Returns 0 on success and 1 on failure; out is written only on success.
PANX_EXPORT int GetUSBType(int* out) {
    return PanxExport::Guarded("GetUSBType", 1, [&] {
        if (!Lib().Given(out, "GetUSBType", "Pointer"))
            return 1;
        KitDeviceInfo info;
        if (!ReadInterface(info))
            return 1;
        *out = info.InterfaceProtocol;
        return 0;
    });
}

// Returns 1 on success and 0 on failure, the opposite of GetUSBType.
PANX_EXPORT int GetEndPontValue(unsigned char* out) {
    return PanxExport::Guarded("GetEndPontValue", 0, [&] {
        if (!Lib().Given(out, "GetEndPontValue", "Pointer"))
            return 0;
        KitDeviceInfo info;
        if (!ReadInterface(info))
            return 0;
        *out = info.EndpointCount;
        return 1;
    });
}

// The Activate calls differ only in the [Paths] key they pass on; each returns 0 on success and 1
// on failure, an escaped exception included.
PANX_EXPORT int ActivateFC(void) {
    return PanxExport::Guarded("ActivateFC", 1, [&] { return LoadConfigFile("FC File"); });
}
PANX_EXPORT int ActivateQD(void) {
    return PanxExport::Guarded("ActivateQD", 1, [&] { return LoadConfigFile("QD File"); });
}
PANX_EXPORT int ActivateFPD(void) {
    return PanxExport::Guarded("ActivateFPD", 1, [&] { return LoadConfigFile("FPD File"); });
}
PANX_EXPORT int ActivateROI(void) {
    return PanxExport::Guarded("ActivateROI", 1, [&] { return LoadConfigFile("ROI File"); });
}
// The name looks like a file's, but it is a [Paths] key like the others and is never opened as a
// path.
PANX_EXPORT int ActivateROI256(void) {
    return PanxExport::Guarded("ActivateROI256", 1, [&] { return LoadConfigFile("orvantaROI256.enc"); });
}
PANX_EXPORT int ActivateLS(void) {
    return PanxExport::Guarded("ActivateLS", 1, [&] { return LoadConfigFile("LS File"); });
}
PANX_EXPORT int ActivateRS170(void) {
    return PanxExport::Guarded("ActivateRS170", 1, [&] { return LoadConfigFile("RS170 File"); });
}
PANX_EXPORT int ActivateSRAM(void) {
    return PanxExport::Guarded("ActivateSRAM", 1, [&] { return LoadConfigFile("TEST File"); });
}
// valueName is a [Paths] key, not a path: "FC File" does the same as ActivateFC. Null is refused
// first because the settings lookup builds a string view from it.
PANX_EXPORT int ActivateGeneric(const char* valueName) {
    return PanxExport::Guarded("ActivateGeneric", 1, [&] {
        if (!Lib().Given(valueName, "ActivateGeneric", "Value Name"))
            return 1;
        return LoadConfigFile(valueName);
    });
}
