// What a port monitor library exports for the stand-in spooler: one entry
// that answers its configuration channel. The spooler loads the library from
// the system folder for every call.
#pragma once

#include <cstdint>

extern "C" {

// monitor: the monitor's name; command: e.g. u"AddPort". Returns nonzero when
// the monitor took the call; its answer (an error code, 0 for success) goes
// to *status, and *needed receives the output bytes it has or wants.
typedef int (*MonitorXcvDataFn)(const char16_t* monitor, const char16_t* command,
                                const uint8_t* input, uint32_t input_size, uint8_t* output,
                                uint32_t output_size, uint32_t* needed, uint32_t* status);

}  // extern "C"

namespace platform {
inline constexpr char kMonitorXcvDataSymbol[] = "MonitorXcvData";
}  // namespace platform
