// VoltageChangeListener: who hears that the mirror's voltages were replaced from elsewhere.
#pragma once

// How the voltages were replaced by other means than the listener's own controls. The two differ
// in what the Zernike controls keep: after a Reset the next move takes the present voltages as
// its base, the controls stay where they were until then; after a Shape the controls return to 0
// at once.
enum class VoltageChange {
    // Every voltage set at once or the devices changed: Set All, Zero All, a mirror or driver load.
    Reset,
    // Voltages of another origin put on the mirror: a click, a pattern, a script's voltages, the
    // Surface window's apply.
    Shape,
};

// Implemented by the source that holds a shape of its own over the voltages (the Zernike
// controls); the control groups tell it, on the GUI thread, before the new voltages are sent.
class VoltageChangeListener {
public:
    virtual ~VoltageChangeListener() = default;
    virtual void VoltagesReplaced(VoltageChange change) = 0;
};
