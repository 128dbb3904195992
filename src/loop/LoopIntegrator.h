// LoopIntegrator: the leaky integrator of the closed loop in V^2, and the one conversion to volts.
#pragma once

#include <Eigen/Dense>
#include <span>
#include <vector>

// u <- u_bias + (1 - leak) (u - u_bias) - gain * correction, with u = V^2 per actuator (the face
// sheet responds to V^2, so the loop is linear there). The state is held to what the mirror can
// have, 0..limit^2 at the limit of the last step, so a command the limit cut off does not wind up.
class LoopIntegrator {
public:
    LoopIntegrator(Eigen::VectorXd biasSquares, Eigen::VectorXd startSquares);

    // One iteration with the limit read just before it; fills volts (Actuators() of them).
    void Step(std::span<const double> correction, double gain, double leak, double limitVolts,
              std::span<double> volts);

    const Eigen::VectorXd& Squares() const { return U; }
    int Actuators() const { return static_cast<int>(U.size()); }

    // V = sqrt(clamp(u, 0, limit^2)): every voltage the loop writes passes here. A value that is
    // not a number gives 0 V, a limit below 0 counts as 0.
    static double Volts(double square, double limitVolts);
    static void Volts(std::span<const double> squares, double limitVolts, std::span<double> volts);
    static std::vector<double> Volts(const Eigen::VectorXd& squares, double limitVolts);
    static Eigen::VectorXd Squares(std::span<const double> volts);

private:
    Eigen::VectorXd Bias;
    Eigen::VectorXd U;
};
