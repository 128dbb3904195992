// LoopModelResponse: what the surface model predicts the loop sees: the interaction matrix, the
// actuators' Zernike modes, and how a measured matrix compares.
#pragma once

#include "platform/BenchFile.h"
#include "platform/Result.h"

#include <Eigen/Dense>

#include <functional>
#include <memory>
#include <span>
#include <vector>

struct PreparedSurfaceModel;
class SurfaceAnalysis;

// The measured interaction matrix against the model's for the same bias and poke.
struct LoopModelComparison {
    double RelativeDifference = 0.0;       // ||measured - model||_F / ||model||_F
    std::vector<double> ColumnCorrelation; // per loop actuator: Pearson correlation of the columns
    double MinimumCorrelation = 0.0;
    double MedianCorrelation = 0.0;
    int WorstActuator = 0; // loop actuator index of the least correlation
    // The scale that fits the model's matrix to the measured one best (1: the same gain).
    double Scale = 0.0;
};

// A built model and the pupil the bench is published over (null analysis: the whole aperture).
struct LoopModelSource {
    std::shared_ptr<const PreparedSurfaceModel> Model;
    std::shared_ptr<const SurfaceAnalysis> Analysis;
};

// The wavefront the bench shows for squared voltages u (by actuator number): 2 x the surface, um.
BenchWavefront ModelWavefront(const LoopModelSource& source, std::span<const double> u);

// The signal a sensor reads for a published wavefront (ShackHartmannSensor::ModelSignal).
using SignalOfWavefront = std::function<std::vector<double>(const BenchWavefront&)>;

// Push-pull about bias on every loop actuator (its group's members together), as the calibration
// pokes: column a = (s(u_b + d e_a) - s(u_b - d e_a)) / (2 d), d = 2 bias poke (V^2).
Eigen::MatrixXd PredictedInteraction(const LoopModelSource& source,
                                     const std::vector<std::vector<int>>& members, double biasVolts,
                                     double pokeVolts, const SignalOfWavefront& signalOf);

// Fails when the sizes differ or the model's matrix is zero.
Result<LoopModelComparison> CompareInteraction(const Eigen::MatrixXd& measured,
                                               const Eigen::MatrixXd& predicted);

// Zernike coefficients (micrometres RMS, index = Noll 1..terms, entry 0 unused) of a published
// wavefront over its pupil, in the bench's axes (u along +x, v along +y, units of the radius).
std::vector<double> FitBenchZernike(const BenchWavefront& wavefront, int terms);
// The sum of those terms at a point of the pupil (u, v in units of its radius).
double ZernikeSumAt(const std::vector<double>& coefficients, double u, double v);

// For each Noll index: the change of u = V^2 per loop actuator that comes closest to 1 um RMS of
// that term on the bench (least squares over Z2..Z36, the other terms held at 0), through the
// singular modes of the actuators' response above a tenth of the largest: the part of the term
// the mirror reaches with moderate voltages, not the pure term at any cost.
std::vector<std::vector<double>> ZernikeModes(const LoopModelSource& source,
                                              const std::vector<std::vector<int>>& members,
                                              const std::vector<int>& nolls);
