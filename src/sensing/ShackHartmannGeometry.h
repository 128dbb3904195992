// ShackHartmannGeometry: the optics of a Shack-Hartmann sensor and how its spots are measured.
#pragma once

// The defaults are those of the simulated bench's Shack-Hartmann image (panx.ini [Bench]): 16
// lenslets of 150 um (16 pixels of 9.375 um) and 5 mm focal length, at 633 nm.
struct ShackHartmannGeometry {
    int Lenslets = 16;         // lenslets across the pupil (the pupil is imaged onto the whole array)
    double PitchPixels = 16.0; // lenslet pitch / pixel pitch
    double FocalMm = 5.0;      // lenslet focal length
    double PixelUm = 9.375;    // the sensor's pixel pitch
    double WavelengthNm = 633.0;
    // Pixels count towards a centroid above background + Threshold x (brightest pixel of the
    // sub-apertures - background), the background being the frame's median. Low, because the
    // level is subtracted: a higher one pulls undersampled spots towards their brightest pixel.
    double Threshold = 0.1;
    // A sub-aperture is lit when its spot has at least this many counts above that level.
    double MinimumFlux = 50.0;
    // Registration leaves out the sub-apertures whose reference spot has less than this fraction
    // of the brightest one's light (the lenslets the pupil's edge cuts deeply), or less than
    // MinimumFlux.
    double RegisterFraction = 0.3;

    double PitchUm() const { return PitchPixels * PixelUm; }
    // The pupil's radius on the lenslet array.
    double PupilRadiusUm() const { return Lenslets * PitchUm() / 2; }
};
