// EmulatedParport: answers PPCLAIM, PPWDATA, PPWCONTROL and PPRELEASE and keeps a transcript.
#include "EmulatedParport.h"

#include <cerrno>
#include <cstdio>
#include <linux/ioctl.h>
#include <linux/ppdev.h>

// Stands in for a ppdev parallel port node: each ioctl on /dev/<name> reaches one static handler,
// which appends a line to the transcript and completes the request. The signal carries this object
// as its user data, so the destructor disconnects it before the members go. One mutex guards the
// transcript and the claim error, which the handler shares with the test's calls. The handler is
// attached to the node before the device record is added.
EmulatedParport::EmulatedParport(Testbed& testbed, const std::string& name)
    : handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_.get(), "handle-ioctl", G_CALLBACK(HandleIoctl), this);
    testbed.AttachIoctl("/dev/" + name, handler_.get());
    testbed.AddFromString("P: /devices/pnp0/00:05/ppdev/" + name + "\nN: " + name +
                          "\nE: SUBSYSTEM=ppdev\nE: DEVNAME=/dev/" + name + "\n");
}

EmulatedParport::~EmulatedParport() {
    g_signal_handlers_disconnect_by_data(handler_.get(), this);
}

std::vector<std::string> EmulatedParport::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void EmulatedParport::RefuseClaim(int err) {
    std::lock_guard lock(mutex_);
    claimError_ = err;
}

gboolean EmulatedParport::HandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    auto* self = static_cast<EmulatedParport*>(data);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);

    // Reads the single byte that the ioctl's pointer argument refers to. If it cannot be resolved
    // the result is 0x100, which no byte can hold, so the transcript shows the failure.
    auto byteArgument = [&]() -> unsigned {
        GObjectPtr<UMockdevIoctlData> value(umockdev_ioctl_data_resolve(arg, 0, 1, nullptr));
        return value ? value->data[0] : 0x100u;
    };
    auto hex = [](unsigned value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", value);
        return std::string(text);
    };

    std::lock_guard lock(self->mutex_);
    switch (request) {
    case PPCLAIM:
        self->calls_.push_back("PPCLAIM");
        // With claimError_ at 0 the claim succeeds; any other value gives -1 with that errno.
        umockdev_ioctl_client_complete(client, self->claimError_ ? -1 : 0, self->claimError_);
        return TRUE;
    case PPRELEASE:
        self->calls_.push_back("PPRELEASE");
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case PPWDATA:
        self->calls_.push_back("PPWDATA " + hex(byteArgument()));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case PPWCONTROL:
        self->calls_.push_back("PPWCONTROL " + hex(byteArgument()));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    default:
        self->calls_.push_back("unexpected ioctl " + std::to_string(request));
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
}
