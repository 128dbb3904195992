// PanxExport: how every exported function is entered: C linkage, default visibility, no exception out.
#pragma once

#include "PanxLibrary.h"

#include <exception>

#define PANX_EXPORT extern "C" __attribute__((visibility("default")))

namespace PanxExport {

// The client is C (or anything with a C FFI): an exception reaching it aborts the process. The
// function fails instead, with its own failure code and a text naming it and the cause.
void ReportEscape(const char* function, const char* what) noexcept;

template <class Result, class Body> Result Guarded(const char* function, Result failure, Body body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        ReportEscape(function, e.what());
    } catch (...) {
        ReportEscape(function, "unknown exception");
    }
    return failure;
}

template <class Body> void Guarded(const char* function, Body body) noexcept {
    Guarded(function, 0, [&] {
        body();
        return 0;
    });
}

} // namespace PanxExport
