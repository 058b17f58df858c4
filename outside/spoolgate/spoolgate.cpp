// Stand-in of the port monitor library spoolgate: its configuration channel
// adds and deletes ports of the monitor it is registered as. The input of
// both commands is the port name in UTF-16 with its terminator.
#include <string>

#include "platform/base/text.h"
#include "platform/kernel/error.h"
#include "platform/spooler/monitor.h"
#include "platform/spooler/spooler.h"

namespace {

constexpr char16_t kAddPort[] = u"AddPort";
constexpr char16_t kDeletePort[] = u"DeletePort";
constexpr char kPortDescription[] = "KVX Port";

// The port name in the input, bounded by the input's size.
bool PortName(const uint8_t* input, uint32_t size, std::string& out) {
  if (!input || size < 2) return false;
  std::u16string wide;
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(input[i] | (input[i + 1] << 8));
    if (c == 0) break;
    wide += c;
  }
  return !wide.empty() && platform::WideToAnsi(wide, out);
}

bool IsOwnPort(const std::string& monitor, const std::string& port) {
  std::vector<platform::PortInfo> ports;
  if (!platform::EnumPorts(ports)) return false;
  for (const platform::PortInfo& p : ports)
    if (p.name == port && p.monitor == monitor) return true;
  return false;
}

uint32_t Answer(const char16_t* monitor_w, std::u16string_view command, const uint8_t* input,
                uint32_t input_size) {
  std::string monitor, port;
  if (!platform::WideToAnsi(std::u16string_view(monitor_w), monitor))
    return platform::kErrorInvalidParameter;
  if (command == kAddPort) {
    if (!PortName(input, input_size, port)) return platform::kErrorInvalidParameter;
    uint32_t code = platform::AddMonitorPort(monitor, port, kPortDescription);
    // Adding a port this monitor already has changes nothing.
    if (code == platform::kErrorAlreadyExists && IsOwnPort(monitor, port))
      return platform::kErrorSuccess;
    return code;
  }
  if (command == kDeletePort) {
    if (!PortName(input, input_size, port)) return platform::kErrorInvalidParameter;
    return platform::DeleteMonitorPort(monitor, port);
  }
  return platform::kErrorInvalidParameter;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int MonitorXcvData(
    const char16_t* monitor, const char16_t* command, const uint8_t* input, uint32_t input_size,
    uint8_t*, uint32_t, uint32_t* needed, uint32_t* status) {
  if (!monitor || !command || !needed || !status) return 0;
  try {
    *needed = 0;
    *status = Answer(monitor, command, input, input_size);
  } catch (...) {
    *status = platform::kErrorNotEnoughMemory;
  }
  return 1;
}
