// libkvx.so is the four layers' archives linked whole; its exports are listed in
// kvx.map and declared in include/kvx.h.
#include "kvx.h"
