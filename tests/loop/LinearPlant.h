// LinearPlant: a synthetic sensor and mirror whose signal is D (u - u0) + aberration, in u = V^2.
#pragma once

#include <Eigen/Dense>

#include <random>

// A known interaction matrix D (signals x actuators) with chosen singular values, so that tests
// can tell what a calibration, a truncation or a loop must give.
struct LinearPlant {
    Eigen::MatrixXd D;
    Eigen::VectorXd U0;         // V^2 at which the signal is the aberration alone
    Eigen::VectorXd Aberration; // reachable by the mirror: D times some command

    Eigen::VectorXd Signal(const Eigen::VectorXd& u) const { return D * (u - U0) + Aberration; }

    // D = Q1 diag(singular) Q2^T with random orthonormal Q1, Q2 (fixed seed).
    static Eigen::MatrixXd WithSingularValues(int signals, int actuators, const Eigen::VectorXd& singular,
                                              unsigned seed = 7) {
        std::mt19937 random(seed);
        std::normal_distribution<double> normal;
        auto orthonormal = [&](int rows, int cols) {
            Eigen::MatrixXd m(rows, cols);
            for (int i = 0; i < rows; ++i)
                for (int j = 0; j < cols; ++j)
                    m(i, j) = normal(random);
            return Eigen::MatrixXd(Eigen::HouseholderQR<Eigen::MatrixXd>(m).householderQ() *
                                   Eigen::MatrixXd::Identity(rows, cols));
        };
        const int n = static_cast<int>(singular.size());
        return orthonormal(signals, n) * singular.asDiagonal() * orthonormal(actuators, n).transpose();
    }

    // A well-conditioned plant of the given size about u0 = bias^2, with an aberration the mirror
    // cancels at u = bias^2 + offset (offset within +-spread V^2).
    static LinearPlant Make(int signals, int actuators, double biasVolts, double spread, unsigned seed = 7) {
        LinearPlant plant;
        Eigen::VectorXd singular(actuators);
        for (int i = 0; i < actuators; ++i)
            singular(i) = 1e-3 * (1.0 + 0.5 * (actuators - i) / actuators); // radians per V^2
        plant.D = WithSingularValues(signals, actuators, singular, seed);
        plant.U0 = Eigen::VectorXd::Constant(actuators, biasVolts * biasVolts);
        std::mt19937 random(seed + 1);
        std::uniform_real_distribution<double> offset(-spread, spread);
        Eigen::VectorXd cancel(actuators);
        for (int i = 0; i < actuators; ++i)
            cancel(i) = offset(random);
        plant.Aberration = -plant.D * cancel;
        return plant;
    }
};
