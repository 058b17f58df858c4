/*
 * Reports a system version taken from an environment variable, or a built-in default when that is
 * unset or empty.
 */
#include "platform/kernel/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/error.h"

namespace platform {

bool GetVersionEx(OsVersionInfo& out, bool extended) {
  const char* v = std::getenv("KVX_OS_VERSION");
  unsigned major = 6, minor = 1, build = 7601, sp = 1;
  if (v && *v) {
    if (std::strcmp(v, "none") == 0) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    // At least major and minor must parse. Parts left out become 0, not the defaults: "5.1" gives
    // build 0 and service pack 0.
    int n = std::sscanf(v, "%u.%u.%u.%u", &a, &b, &c, &d);
    if (n < 2) {
      SetLastError(kErrorInvalidParameter);
      return false;
    }
    major = a;
    minor = b;
    build = n >= 3 ? c : 0;
    sp = n >= 4 ? d : 0;
  }
  out = OsVersionInfo{};
  out.major = major;
  out.minor = minor;
  out.build = build;
  if (extended) out.service_pack_major = static_cast<uint16_t>(sp);
  return true;
}

}  // namespace platform
