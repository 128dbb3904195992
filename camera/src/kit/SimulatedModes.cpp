// SimulatedModes: the acquisition modes of the simulated camera, one small class each, by name.
#include "kit/SimulatedModes.h"

#include "OrvantaProtocol.h"
#include "kit/SimulatedAcquisition.h"
#include "kit/SimulatedOrvantaFaults.h"

#include <iterator>

namespace {

uint16_t Le16(const std::vector<uint8_t>& p, size_t at) {
    return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}

uint8_t ReadyFlag(bool ready) {
    return ready ? Orvanta::DataReadyBit : 0x00;
}

// Frame capture: a ready status announces a frame of the start's size (0: the sensor's) in packets:
// the bench's image when panx.ini [Bench] names one, the grey ramp otherwise.
class FrameCaptureMode final : public SimulatedMode {
public:
    void Status(SimulatedAcquisition& a) const override {
        const bool ready = a.DataReady();
        const std::vector<uint8_t>& start = a.StartPacket();
        const uint16_t width = Le16(start, 8) ? Le16(start, 8) : SimulatedDataPipe::SensorWidth;
        const uint16_t height = Le16(start, 10) ? Le16(start, 10) : SimulatedDataPipe::SensorHeight;
        if (!ready) {
            a.Respond({Orvanta::StatusCommand, 0, 0});
            return;
        }
        const BenchSettings& bench = a.Faults().Bench;
        SimulatedDataPipe::Message frame =
            a.Bench().Renders(bench)
                ? SimulatedDataPipe::Padded(a.Bench().Frame(bench, width, height, a.NextFrameNumber()))
                : a.Data().Frame(width, height, a.NextFrameNumber());
        const size_t packets = frame->size() / Orvanta::PacketSize;
        a.Respond({Orvanta::StatusCommand, static_cast<uint8_t>(packets & 0xFF),
                   static_cast<uint8_t>(packets >> 8)});
        a.Data().Push(std::move(frame));
    }
};

// Quad detection: the status answer is the data packet itself once data is ready; the stop is echoed.
class QuadDetectMode : public SimulatedMode {
public:
    void Stop(SimulatedAcquisition& a) const override {
        a.Stop();
        a.Respond({Orvanta::StopCommand});
    }
    void Status(SimulatedAcquisition& a) const override {
        if (a.DataReady())
            a.Data().Push(a.DataPacket(Orvanta::PacketSize));
        else
            a.Respond({Orvanta::StatusCommand});
    }
};

// Region of interest: as quad detection, after a mask of 2560 packets.
class RegionOfInterestMode final : public QuadDetectMode {
public:
    void Load(SimulatedAcquisition& a, const std::vector<uint8_t>&) const override {
        a.ExpectMask(Orvanta::MaskPackets);
        a.Respond({Orvanta::LoadCommand});
    }
};

// Region of interest in blocks: a mask of the packets the command counts, data streamed into every
// read, and a stop acknowledged after the data still in flight.
class RegionOfInterestBlocksMode final : public SimulatedMode {
public:
    void Load(SimulatedAcquisition& a, const std::vector<uint8_t>& command) const override {
        a.ExpectMask(Le16(command, 1));
        a.Respond({Orvanta::LoadCommand});
    }
    void Stop(SimulatedAcquisition& a) const override {
        if (a.Running())
            a.DrainThenStop();
        else
            a.Respond({Orvanta::StopCommand});
    }
    bool Stream(SimulatedAcquisition& a, size_t length) const override {
        if (a.DataReady())
            a.Data().Push(a.Data().Stream(length));
        else
            a.Respond({Orvanta::StatusCommand});
        return true;
    }
};

// Focal-plane detection: a status with the ready flag, then one data packet.
class FocalPlaneMode final : public SimulatedMode {
public:
    void Status(SimulatedAcquisition& a) const override {
        const bool ready = a.DataReady();
        a.Respond({Orvanta::StatusCommand, ReadyFlag(ready)});
        if (ready)
            a.Data().Push(a.DataPacket(Orvanta::PacketSize));
    }
};

// Line scan: a status with the ready flag and a 16-bit value, then ten data packets.
class LineScanMode final : public SimulatedMode {
public:
    void Status(SimulatedAcquisition& a) const override {
        const bool ready = a.DataReady();
        const uint16_t value = static_cast<uint16_t>(0x0100 + a.FrameNumber());
        a.Respond({Orvanta::StatusCommand, ReadyFlag(ready), static_cast<uint8_t>(value & 0xFF),
                   static_cast<uint8_t>(value >> 8)});
        if (ready)
            a.Data().Push(a.DataPacket(Orvanta::PacketSize * Orvanta::LineScanPackets));
    }
};

// RS170 video: started and stopped, with no data on the response pipe.
class Rs170Mode final : public SimulatedMode {};

// The self test: the load command runs it; a passed test sends one full frame. Never started.
class SelfTestMode final : public SimulatedMode {
public:
    void Load(SimulatedAcquisition& a, const std::vector<uint8_t>&) const override {
        const uint8_t b1 = a.Faults().SelfTestByte1;
        const uint8_t b2 = a.Faults().SelfTestByte2;
        a.Respond({Orvanta::LoadCommand, b1, b2});
        if ((b1 & Orvanta::SelfTestRanBit) && (b2 & Orvanta::CameraPassedBit))
            a.Data().Push(a.Data().Frame(SimulatedDataPipe::SensorWidth, SimulatedDataPipe::SensorHeight,
                                         a.NextFrameNumber()));
    }
    bool TakesStart() const override { return false; }
};

const FrameCaptureMode FrameCapture{};
const QuadDetectMode QuadDetect{};
const FocalPlaneMode FocalPlane{};
const RegionOfInterestMode RegionOfInterest{};
const RegionOfInterestBlocksMode RegionOfInterestBlocks{};
const LineScanMode LineScan{};
const Rs170Mode Rs170{};
const SelfTestMode SelfTest{};

const struct {
    std::string_view Name;
    const SimulatedMode* Mode;
} Modes[] = {
    {"FC", &FrameCapture},
    {"QD", &QuadDetect},
    {"FPD", &FocalPlane},
    {"ROI", &RegionOfInterest},
    {"ROI256", &RegionOfInterestBlocks},
    {"LS", &LineScan},
    {"RS170", &Rs170},
    {"TEST", &SelfTest},
};

} // namespace

void SimulatedMode::Load(SimulatedAcquisition& acquisition, const std::vector<uint8_t>&) const {
    acquisition.Respond({Orvanta::Refused});
}

void SimulatedMode::Stop(SimulatedAcquisition& acquisition) const {
    acquisition.Stop(); // these modes stop without an answer
}

void SimulatedMode::Status(SimulatedAcquisition& acquisition) const {
    acquisition.Respond({Orvanta::StatusCommand});
}

bool SimulatedMode::Stream(SimulatedAcquisition&, size_t) const {
    return false;
}

const SimulatedMode* SimulatedModeNamed(std::string_view name) {
    for (const auto& entry : Modes)
        if (entry.Name == name)
            return entry.Mode;
    return nullptr;
}
