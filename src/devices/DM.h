// DM: the mirror model of a description file, its actuator records and actuator shapes.
#pragma once

#include <array>

// The shape of a mirror's actuator pads. Stored as an int: a file may hold any other value, which
// is kept as read and drawn like Circ.
enum ActuatorType : int {
    Circ = 0,        // hexagonal pads of a hexagonal array
    Rect = 1,        // rectangles Dpad x DpadY
    Ring = 2,        // annuli from Rinner to Router (diameters)
    QuarterRing = 3, // quarters of an annulus about the centre, QuarterRingGap apart
};

// The most actuators a mirror model holds.
inline constexpr int MaxMirrorActuators = 1000;

// One actuator of the model. Lengths in metres, measured from the mirror centre (+Y downward on
// screen). The initial values are those of a fresh model before any file is read.
struct DMActuator {
    int Index = 0;
    double Voltage = 100.0;
    double X = 0.0;
    double Y = 0.0;
    double Dpad = 0.001;
    double Dcontact = 0.001;
    double DpadY = 0.001;
    double DcontactY = 0.001;
    double Rinner = 1.0;
    double Router = 10.0;
    double InterstitialDiameter = 0.001;
};

// Geometry and physical constants of a deformable mirror. The constants are carried for the
// operator and for tools; nothing in the program computes with them.
struct DM {
    double Diameter = 0.01;
    double Thickness = 1e-6;
    double Separation = 1e-5;
    double Stress = 1e8;
    double Youngs = 2.9e11;
    double Poissons = 0.3;
    double Density = 2350;
    double InterstitialThickness = 1e-6;
    double InterstitialStress = 1e8;
    double InterstitialYoungs = 2.9e11;
    double InterstitialPoissons = 0.3;
    double InterstitialSpringConstant = 0.0;
    double InterstitialDensity = 2300;
    double QuarterRingGap = 0.0;
    double PullUpVoltage = 0.0;
    double PullUpSep = 1e-5;
    double PullType = 1.0;
    int ActuatorType = Circ;
    int InterstitialType = 2;
    bool Square = false;
    // Valid records in Actuator; records from Actuators on keep what an earlier file left there.
    int Actuators = 1;
    std::array<DMActuator, MaxMirrorActuators> Actuator{};
};
