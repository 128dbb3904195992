// PushPullCalibration: the poses of a push-pull calibration and the columns they give.
#include "loop/PushPullCalibration.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

Result<void> PushPullCalibration::Check(double biasVolts, double pokeVolts, double limitVolts,
                                        const Eigen::MatrixXd& basis) {
    if (basis.rows() == 0 || basis.cols() == 0)
        return Failure{"There is nothing to calibrate: the mirror has no actuators or the basis no modes"};
    if (!basis.allFinite())
        return Failure{"The mode basis holds a value that is not a number"};
    for (Eigen::Index k = 0; k < basis.cols(); ++k)
        if (basis.col(k).cwiseAbs().maxCoeff() == 0.0)
            return Failure{"Mode " + std::to_string(k) + " of the basis moves no actuator"};
    if (!std::isfinite(biasVolts) || biasVolts <= 0.0 || biasVolts >= limitVolts)
        return Failure{"The bias of " + Number(biasVolts) +
                       " V must lie above 0 V and below the voltage limit of " + Number(limitVolts) + " V"};
    const double most =
        std::min(biasVolts / 2.0, (limitVolts * limitVolts - biasVolts * biasVolts) / (2.0 * biasVolts));
    if (!std::isfinite(pokeVolts) || pokeVolts <= 0.0 || pokeVolts > most)
        return Failure{"A poke of " + Number(pokeVolts) + " V about a bias of " + Number(biasVolts) +
                       " V does not fit 0.." + Number(limitVolts) + " V: it must lie above 0 V and at most " +
                       Number(most) + " V"};
    return {};
}

PushPullCalibration::PushPullCalibration(double biasVolts, double pokeVolts, Eigen::MatrixXd basis,
                                         int signals)
    : Basis(std::move(basis)), Bias(Eigen::VectorXd::Constant(Basis.rows(), biasVolts * biasVolts)),
      Step(2.0 * biasVolts * pokeVolts), Measured(Eigen::MatrixXd::Zero(signals, Basis.cols())),
      Pushed(Eigen::VectorXd::Zero(signals)) {}

double PushPullCalibration::Amplitude(int command) const {
    return Step / Basis.col(command).cwiseAbs().maxCoeff();
}

Eigen::VectorXd PushPullCalibration::Pose(int step) const {
    const int command = step / 2;
    const double sign = step % 2 == 0 ? 1.0 : -1.0;
    return Bias + sign * Amplitude(command) * Basis.col(command);
}

Result<void> PushPullCalibration::Record(int step, std::span<const double> signal) {
    if (static_cast<Eigen::Index>(signal.size()) != Measured.rows())
        return Failure{"The sensor gave " + std::to_string(signal.size()) +
                       " signals where the calibration has " + std::to_string(Measured.rows())};
    const Eigen::Map<const Eigen::VectorXd> s(signal.data(), Measured.rows());
    if (!s.allFinite())
        return Failure{"The sensor gave a signal that is not a number"};
    const int command = step / 2;
    if (step % 2 == 0)
        Pushed = s;
    else
        Measured.col(command) = (Pushed - s) / (2.0 * Amplitude(command));
    return {};
}
