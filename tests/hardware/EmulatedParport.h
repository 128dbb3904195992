// EmulatedParport: a /dev/parportN node that records the ppdev ioctls it receives.
#pragma once

#include "Testbed.h"

#include <mutex>
#include <string>
#include <vector>

class EmulatedParport {
public:
    EmulatedParport(Testbed& testbed, const std::string& name = "parport0");
    ~EmulatedParport();
    EmulatedParport(const EmulatedParport&) = delete;
    EmulatedParport& operator=(const EmulatedParport&) = delete;

    // The calls in order, as "PPCLAIM", "PPWDATA 0x83", "PPWCONTROL 0x02", "PPRELEASE".
    std::vector<std::string> Calls() const;
    // Makes PPCLAIM fail with err (0: succeed).
    void RefuseClaim(int err);

private:
    static gboolean HandleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, gpointer self);

    GObjectPtr<UMockdevIoctlBase> handler_;
    // Written on umockdev's handler thread, read by the test.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int claimError_ = 0;
};
