// The version query of the stand-in machine.
#pragma once

#include <cstdint>

namespace platform {

struct OsVersionInfo {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platform_id = 2;         // the NT family
  uint16_t service_pack_major = 0;  // filled by the extended query only
  uint16_t service_pack_minor = 0;
};

// The machine's version comes from the setting KVX_OS_VERSION
// ("major.minor[.build[.sp]]", e.g. "5.1.2600.3" for an older system);
// unset, it is 6.1.7601 service pack 1, a Vista-or-later system. The value
// "none" makes both queries fail. `extended` asks for the extended record.
bool GetVersionEx(OsVersionInfo& out, bool extended);

}  // namespace platform
