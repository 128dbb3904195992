// PanxExport: how every exported function is entered: C linkage, default visibility, no exception out.
#include "PanxExport.h"

void PanxExport::ReportEscape(const char* function, const char* what) noexcept {
    try {
        PanxLibrary::Instance().SetError("ERROR: ORVANTA Internal Error In %s: %s", function, what);
    } catch (...) {
        // Not even the text could be set; the result code still tells the client.
    }
}
