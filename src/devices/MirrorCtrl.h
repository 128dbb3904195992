// MirrorCtrl: the main window's current mirror description.
#pragma once

#include "devices/MirrorInfo.h"

// The current mirror lives as long as the program and is reloaded in place on every choice; it is
// a MirrorInfo in all but name.
class MirrorCtrl : public MirrorInfo {
public:
    using MirrorInfo::MirrorInfo;
};
