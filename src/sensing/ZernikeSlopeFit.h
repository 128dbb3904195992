// ZernikeSlopeFit: the Zernike terms of a wavefront fitted by least squares to its measured slopes.
#pragma once

#include "sensing/LensletSlopes.h"

#include <Eigen/Dense>

#include <vector>

// The slopes of Z2..Z<HighestTerm> over the sub-apertures (LensletSlopes) form the columns of a
// matrix; a signal (x slopes, then y slopes, radians) is fitted with the lit sub-apertures only.
// The pupil's radius at the lenslets turns micrometres of wavefront per unit of the pupil's
// coordinates into radians of tilt.
class ZernikeSlopeFit {
public:
    ZernikeSlopeFit(const LensletSlopes& subapertures, double radiusUm, int highestTerm);

    int HighestTerm() const { return Highest; }
    // The coefficients (micrometres RMS, index the Noll index, 0 and 1 unused and zero); false,
    // leaving them as they were, when the lit sub-apertures are too few for the terms.
    bool Fit(const std::vector<double>& signal, const std::vector<bool>& lit,
             std::vector<double>& coefficients);

    // The highest term a set of sub-apertures supports: all radial orders up to the highest that
    // has no more terms (tilt on) than sub-apertures and at most Lenslets / 2, and 10 at most.
    static int SupportedTerms(int lenslets, int subapertures);

private:
    int Highest;
    std::size_t Count;      // sub-apertures
    Eigen::MatrixXd Slopes; // 2 Count x (Highest - 1)
    Eigen::MatrixXd Gram;   // Slopes^T Slopes
    // The normal equations' factors for the last pattern of lit sub-apertures, and whether that
    // pattern determines the terms at all.
    std::vector<bool> SolvedFor;
    bool Solvable = false;
    Eigen::LDLT<Eigen::MatrixXd> Solver;
};
