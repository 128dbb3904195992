// QtColour: the one conversion from the display's TColor values to QColor.
#pragma once

#include "model/TColor.h"

#include <QColor>

// System colours are resolved first.
QColor ToQColor(TColor c);
