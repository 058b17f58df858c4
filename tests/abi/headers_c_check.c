/* Compiled as C: the exports' headers must not need C++. */
#include "kvx.h"
#include "pagetap.h"
#include "pagewright.h"
#include "portaid.h"

typedef int (*version_probe)(const char*);
version_probe public_headers_c_check(void) { return Get_KVX_Version; }
