// libkvx.so is the core archive linked whole; its exports are listed in
// kvx.map and declared in include/kvx.h.
#include "kvx.h"
