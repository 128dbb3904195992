// SimulatedOrvantaFaults: the faults and knobs of the simulated camera, read from panx.ini.
#pragma once

#include "OrvantaProtocol.h"
#include "kit/BenchSettings.h"
#include "kit/Kit.h"

#include <cstdint>

class ProfileIni;

// panx.ini [Simulator] sets them by the same names.
struct SimulatedOrvantaFaults {
    bool NoDevice = false;                      // never appears on the bus
    int EndpointCount = Orvanta::EndpointCount; // endpoints of the firmware's interface
    bool RefuseStarts = false;                  // answers every start with 0xBA
    uint8_t StartAnswer = 0;                    // answers every start with this code instead (0: normal)
    uint8_t FailEndpoint = 0;                   // endpoint whose transfers fail (0: none) ...
    int FailAfter = 0;                          // ... from this transfer on (0-based, counted since set)
    KitStatus FailStatus = KitStatusCode::Timeout;
    uint8_t FailResetPipe = 0; // endpoint whose halt clear fails (0: none)
    bool FailSetInterface = false;
    int DetachAfterStatus = 0;     // leaves the bus on this status query (0: never)
    bool EndlessStopDrain = false; // a region-of-interest stop never acknowledges
    int StopDrainReads = 3;        // data reads before the stop acknowledgement
    int StatusesPerData = 1;       // every n-th status query finds data ready
    uint8_t SelfTestByte1 = 0x03;  // bit 0 test ran, bit 1 SRAM passed
    uint8_t SelfTestByte2 = 0x02;  // bit 1 camera passed
    BenchSettings Bench;           // what frame capture shows ([Bench]; the ramp by default)
    bool Replug = false;           // a device that left the bus is back when the next open starts

    static SimulatedOrvantaFaults FromIni(const ProfileIni& ini);
};
