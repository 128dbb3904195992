// indi_panx_ccd: the INDI driver program of the Orvanta camera; libindidriver's main runs it.
#include "PanxCcdDriver.h"

#include <memory>

// The one camera device; it closes the library's connection when the program ends.
static std::unique_ptr<PanxCcdDriver> Camera(new PanxCcdDriver());
