// QuitVoltages: what the mirror holds when the program ends, and setting it to 0 V first.
#pragma once

class MirrorSystem;

// Whether the mirror may hold voltages now: a voltage above 0 on an actuator or extra channel,
// or a source (waveform, pulse loop, pattern cycling) that is running or paused on its last
// output. Only then is the operator asked what the mirror keeps when the program ends.
bool VoltagesOnMirror(const MirrorSystem& system);

// Stops every source and writes 0 V to every channel of the driver, mapped or not, before the
// program ends. The displayed voltages become 0 too.
void ZeroMirrorBeforeQuit(MirrorSystem& system);
