// ZernikeSets: the built-in Zernike influence tables, chosen by the mirror's actuator count.
#pragma once

#include <array>

// One set: per term (the controls' order) one whole-volt value per actuator slot; the influence
// of slot i on term k is Values[k][i] / Normaliser[k]. Slots beyond Slots are 0.
struct ZernikeSet {
    int Slots;
    std::array<int, 12> Normaliser;
    std::array<std::array<int, 62>, 12> Values;
};

// Set A up to 9 actuators, B for 10..32, C for 33..38, D for 39..62; null above 62 (and below 1).
const ZernikeSet* ZernikeSetFor(int actuators);
