// PanxSettingsCheck: reads every setting of a panx.ini text every way the library does, checking each.
#pragma once

#include <cstdint>
#include <string_view>

// Aborts when a value breaks what the library relies on (a path the length limit should have
// refused, a time-out of 0 that libusb would take as "for ever", a negative pause); returns a
// digest of everything read, for the caller to keep.
uint64_t CheckPanxSettings(std::string_view text);
