// PushPullCalibration: the interaction matrix from pushing and pulling each command about a bias.
#pragma once

#include "platform/Result.h"

#include <Eigen/Dense>
#include <span>

// In u = V^2 about u_bias = bias^2 on every actuator, with the step d = 2 bias poke: command k
// (column k of the basis, actuators x commands) is pushed to u_bias + a_k B_k and pulled to
// u_bias - a_k B_k, a_k = d / max|B_k| so that no actuator moves by more than d, and column k of
// the interaction matrix is (s_push - s_pull) / (2 a_k): the signal per unit of the command.
// Steps run in order: 2k pushes command k, 2k + 1 pulls it.
class PushPullCalibration {
public:
    // Why bias +- poke volts does not fit 0..limit in V^2 (the pull needs poke <= bias / 2, the
    // push bias^2 + 2 bias poke <= limit^2), or why the basis cannot be poked; nothing when fine.
    static Result<void> Check(double biasVolts, double pokeVolts, double limitVolts,
                              const Eigen::MatrixXd& basis);

    PushPullCalibration(double biasVolts, double pokeVolts, Eigen::MatrixXd basis, int signals);

    int Steps() const { return 2 * Commands(); }
    int Commands() const { return static_cast<int>(Basis.cols()); }
    int Actuators() const { return static_cast<int>(Basis.rows()); }
    // The V^2 per actuator of a step.
    Eigen::VectorXd Pose(int step) const;
    const Eigen::VectorXd& BiasSquares() const { return Bias; }
    // The signal read at a step's pose; fails when it is not the calibration's length or holds a
    // value that is not a number.
    Result<void> Record(int step, std::span<const double> signal);
    // Signals x commands, once every step is recorded.
    const Eigen::MatrixXd& Interaction() const { return Measured; }
    const Eigen::MatrixXd& CommandBasis() const { return Basis; }

private:
    double Amplitude(int command) const;

    Eigen::MatrixXd Basis;
    Eigen::VectorXd Bias;
    double Step;
    Eigen::MatrixXd Measured;
    Eigen::VectorXd Pushed;
};
