// indi_zolt: the INDI driver program of the mirror; libindidriver's main runs the device.
#include "StdoutRelay.h"
#include "ZoltMirrorDriver.h"

#include <memory>

// Before the device, which writes its first messages when it is made.
static StdoutRelay Relay;

// libindidriver finds the device through its own registry; this one instance lives until the
// program ends, when the zolt it may have started is stopped.
static std::unique_ptr<ZoltMirrorDriver> Mirror(new ZoltMirrorDriver());
