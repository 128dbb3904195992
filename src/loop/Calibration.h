// Calibration: what a push-pull calibration measured, as the control matrix and the file need it.
#pragma once

#include "loop/LoopSettings.h"

#include <Eigen/Dense>
#include <string>

struct Calibration {
    // The set-up it was made on: LoopMirror::Setup() and WavefrontSensor::Geometry().
    std::string Setup;
    std::string Geometry;
    double BiasVolts = 0.0;
    double PokeVolts = 0.0;
    PokeBasis Basis = PokeBasis::Actuators;
    int Actuators = 0;
    // Actuators x commands: each command's change of u = V^2 per actuator; the identity for the
    // actuator basis, the mode vectors as columns for the Zernike basis.
    Eigen::MatrixXd CommandBasis;
    // Signals x commands: the signal's change per unit of each command (per V^2 for actuators).
    Eigen::MatrixXd Interaction;
    // The interaction matrix's singular values, largest first, and the number the control
    // matrix keeps (0: all).
    Eigen::VectorXd SingularValues;
    int ModesKept = 0;

    int Signals() const { return static_cast<int>(Interaction.rows()); }
    int Commands() const { return static_cast<int>(Interaction.cols()); }
};
