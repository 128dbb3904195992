// TColor: system colour resolution.
#include "model/TColor.h"

TColor ResolveColour(TColor c) {
    // A zero high byte marks plain RGB, so clBlack passes through unchanged.
    if ((c & 0xFF000000u) == 0)
        return c;
    switch (c) {
    case clBtnFace:
        return RgbColour(240, 240, 240);
    case clAppWorkSpace:
        return RgbColour(171, 171, 171);
    default:
        // An unlisted system colour keeps its low three bytes: 0xFF000005 becomes 0x00000005.
        return c & 0x00FFFFFFu;
    }
}
