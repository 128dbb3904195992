// LensletSlopes: the part of the pupil each lenslet sees, and a wavefront's mean slope over it.
#pragma once

#include "platform/BenchFile.h"

#include <functional>
#include <vector>

// The pupil is imaged onto the whole square array of Lenslets x Lenslets lenslets: lenslet
// (column, row) sees u in [2 column / Lenslets - 1, 2 (column + 1) / Lenslets - 1] and v likewise,
// in units of the pupil's radius, +u along the sensor's columns (+x), +v along its rows (+y,
// downward). Each lenslet is sampled on an 8 x 8 grid; the samples inside the pupil are its lit
// part, and its slope is that of the plane fitted over them by least squares (the mean gradient
// for any wavefront of low order, and what the simulated bench renders).
class LensletSlopes {
public:
    struct Lenslet {
        int Column = 0, Row = 0;
    };
    // The wavefront's slope over one lenslet, micrometres per unit of u and v.
    struct Slope {
        double U = 0, V = 0;
    };

    LensletSlopes(int lenslets, std::vector<Lenslet> which, BenchPupilShape shape = BenchPupilShape::Disk);

    // The lit fraction of lenslet i (0 when none of its samples lies in the pupil).
    double LitFraction(std::size_t i) const;
    // The slopes of the wavefront wavefrontUm(u, v) (micrometres) over every lenslet, in the order
    // given; zero for a lenslet outside the pupil.
    std::vector<Slope> Slopes(const std::function<double(double u, double v)>& wavefrontUm) const;
    std::size_t Count() const { return Fits.size(); }

    static constexpr int SamplesAcross = 8;

private:
    struct PlaneFit {
        std::vector<double> U, V; // the lit samples
        double MeanU = 0, MeanV = 0;
        double Suu = 0, Suv = 0, Svv = 0;
    };
    std::vector<PlaneFit> Fits;
};
