// SurfacePupil: the illuminated disk inside the aperture, and the grid points that sample it.
#pragma once

#include "surface/SurfaceGrid.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

// A disk of Fraction times the aperture's diameter (the side of a square aperture) about the
// mirror centre moved by (OffsetX, OffsetY) in the description's axes (metres, +Y drawn downward).
// The default is the whole aperture, square or round.
struct SurfacePupil {
    double Fraction = 1.0;
    double OffsetX = 0.0;
    double OffsetY = 0.0;
    bool operator==(const SurfacePupil&) const = default;

    bool WholeAperture() const { return Fraction >= 1.0 && OffsetX == 0.0 && OffsetY == 0.0; }
    // A pupil of the given diameter (metres) on an aperture of the given diameter.
    static SurfacePupil OfDiameter(double diameter, double apertureDiameter, double offsetX = 0.0,
                                   double offsetY = 0.0);
};

// Why the pupil cannot be used on this grid's aperture, or nothing: "The pupil diameter must be
// more than 0 and at most the aperture's.", "The pupil must lie inside the aperture." or "The
// pupil must be at least 6 grid points across."
inline constexpr int MinimumPupilPoints = 6;
std::optional<std::string> PupilProblem(const SurfacePupil& pupil, const SurfaceGrid& grid);

// The aperture points of a grid weighed by the area of their cell inside the pupil, so that sums
// over the points are integrals over the pupil to second order. A pupil that is the whole
// aperture keeps its edge, where the clamped sheet does not move.
struct PupilSampling {
    SurfacePupil Pupil;
    bool WholeAperture = true;
    double CentreX = 0.0; // metres
    double CentreY = 0.0;
    double Radius = 0.0;         // the radius rho is normalised by (the half side of a square)
    std::vector<double> Weights; // per aperture point (grid order), m^2; 0 outside the pupil
    std::vector<int> GridIndex;  // per aperture point, its entry in the whole grid
    // The pupil's area: the sum of the weights. The parts of the pupil in the cells of points
    // beyond the aperture's edge go to their nearest aperture point (leaving them out would make
    // the area, and so the mean, first order).
    double Area = 0.0;
    int Points = 0; // aperture points of positive weight
    // Where the pupil's edge cuts a point's cell, the value at the centre of its weight differs
    // from the point's: value[Point] += Weight x value[From] moves it there (a linear map, so the
    // fit of a shape stays exact). Apply with Correct to the values in aperture-point order.
    struct Correction {
        int Point, From;
        double Weight;
    };
    std::vector<Correction> Corrections;
    void Correct(std::span<double> values) const;

    // Normalised polar coordinates of a grid point about the pupil's centre.
    double Rho(double x, double y) const;
    double Theta(double x, double y) const;
};

// An invalid pupil (see PupilProblem) samples the whole aperture.
PupilSampling SamplePupil(const SurfaceGrid& grid, const SurfacePupil& pupil = {});

// The area of the rectangle [x0, x1] x [y0, y1] inside the disk of radius r about the origin, and
// its first moments (the integrals of x and of y over it).
struct AreaMoments {
    double Area = 0.0, X = 0.0, Y = 0.0;
};
double RectangleInDisk(double x0, double x1, double y0, double y1, double r);
AreaMoments RectangleInDiskMoments(double x0, double x1, double y0, double y1, double r);
