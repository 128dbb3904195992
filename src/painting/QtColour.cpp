// QtColour: TColor to QColor.
#include "painting/QtColour.h"

QColor ToQColor(TColor c) {
    const TColor rgb = ResolveColour(c);
    return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb));
}
