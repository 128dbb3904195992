// SensorReadout: the simulated sensor's 8-bit frame from the light on it: background and noise.
#pragma once

#include "kit/BenchSettings.h"

#include <cstdint>
#include <vector>

// Per pixel: signal + BackgroundPerMs x ExposureMs electrons, Poisson distributed when
// PhotonNoise is on, plus Gaussian read noise of ReadNoise electrons RMS, divided by Gain and
// rounded to counts held to 0..255. Frame n of a seed always comes out the same.
std::vector<std::uint8_t> ReadOutSensor(const BenchSettings& settings, const std::vector<float>& electrons,
                                        std::uint32_t frame);
