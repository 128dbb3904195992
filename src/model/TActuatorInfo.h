// TActuatorInfo: one actuator slot of the mirror display.
#pragma once

// Lengths in metres from the mirror centre, +Y drawn downward.
struct TActuatorInfo {
    int Number = 0; // shown as Number + 1
    float X = 0.0f;
    float Y = 0.0f;
    float Size1 = 0.0f; // Circ: hexagon width; Rect: width; Ring, QuarterRing: inner diameter
    float Size2 = 0.0f; // Rect: height; Ring, QuarterRing: outer diameter
    float Size3 = 0.0f; // QuarterRing: radial gap between neighbouring quarters
    int Voltage = 0;
    int Kind = -1;         // -1: slot not filled (never drawn, never hit); else the ActuatorType value
    bool Connected = true; // false: no driver channel drives it, so it never holds a voltage
};
