// OrvantaAnswers: runs one acquisition export on a device whose every answer comes from given bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Input: byte 0 picks the export, bytes 1-2 give its count n (little-endian, held to the 1000 the
// region-of-interest stops' buffers were made for), the rest is what the device answers, read by
// read in order; once it is used up, every read times out. Aborts when the export returns a code
// outside its documented set or asks the kit for a transfer it should never make; returns a digest
// of the result, the error text and the data the client got, for the caller to keep.
uint64_t RunOrvantaAnswers(const uint8_t* data, size_t size);
