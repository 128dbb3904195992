// OrvantaProtocol: the camera's USB protocol in numbers, shared by the library and its simulator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanta {

// The device on the bus, once its firmware runs.
constexpr uint16_t VendorId = 0x1388;
constexpr uint16_t ProductId = 0x0001;
constexpr uint8_t EndpointCount = 4;

// Pipes: the configuration stream and its block replies; commands and their responses and data.
constexpr uint8_t ConfigOutPipe = 0x01;
constexpr uint8_t ConfigInPipe = 0x81;
constexpr uint8_t CommandPipe = 0x08;
constexpr uint8_t ResponsePipe = 0x82;

// Every command and response is one packet; data comes in packets of the same size.
constexpr size_t PacketSize = 512;

// Byte 0 of a command; a device that accepts one answers with the same code.
constexpr uint8_t LoadCommand = 0x01; // a region-of-interest mask follows, or the self test runs
constexpr uint8_t StartCommand = 0x02;
constexpr uint8_t StopCommand = 0x05;
constexpr uint8_t StatusCommand = 0x99; // also the answer while no data is ready

// Byte 0 of the other answers.
constexpr uint8_t Refused = 0xBA;        // a start the loaded mode does not take
constexpr uint8_t DataPacket = 0xA5;     // a packet of data rather than a status
constexpr uint8_t UnknownCommand = 0xEE; // a command code the firmware does not know

// Byte 1 of a status answer that carries a ready flag (FPD, LS).
constexpr uint8_t DataReadyBit = 0x01;

// The self test's answer: byte 1 bit 0 the test ran, bit 1 the SRAM passed; byte 2 bit 1 the
// camera passed. A passed test is followed by one full frame.
constexpr uint8_t SelfTestRanBit = 0x01;
constexpr uint8_t SramPassedBit = 0x02;
constexpr uint8_t CameraPassedBit = 0x02;

// Packets of a full region-of-interest mask (LoadROIMask), and of the self test's frame.
constexpr size_t MaskPackets = 2560;
// Data packets that follow a ready line-scan status.
constexpr size_t LineScanPackets = 10;

} // namespace Orvanta
