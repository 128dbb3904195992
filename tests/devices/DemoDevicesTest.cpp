// The demo device folder: every description loads cleanly and the mirror geometry is sound.
#include "devices/MirrorInfo.h"
#include "devices/ZOLTdriverInfo.h"

#include "platform/Notices.h"

#include <gtest/gtest.h>
