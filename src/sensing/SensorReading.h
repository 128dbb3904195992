// SensorReading: what a wavefront sensor made of one frame.
#pragma once

#include <cmath>
#include <vector>

struct SensorReading {
    // The signal the loop calibrates and corrects against, always the same length for one
    // registration: a Shack-Hartmann sensor's x slopes of its registered sub-apertures, then their
    // y slopes (radians of wavefront tilt, zero for a sub-aperture without light in this frame);
    // an image metric's single value.
    std::vector<double> Signal;
    // Per registered sub-aperture: whether it had light enough in this frame (empty for a metric).
    std::vector<bool> Lit;
    // The wavefront estimated from the signal, piston and tilt removed (NaN when the sensor
    // cannot tell), and the Strehl ratio it implies at the sensor's wavelength.
    double ResidualRmsUm = NAN;
    double Strehl = NAN;
};
