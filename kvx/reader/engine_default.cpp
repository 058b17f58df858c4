// Stand-in for the device-format engine until it is built: no device document
// opens, so the slot reader's hand-over answers "file not opened". The engine
// replaces this file with its own definitions of the same entry points.
#include "kvx/reader/engine.h"

namespace kvx {

EngineDocument* CurrentEngineDocument = nullptr;

int Engine_OpenDocument(EngineDocument** out, const char*, EngineProgressProc, EngineCancelProc,
                        int32_t, int32_t) {
  if (out) *out = nullptr;
  return kEngineNotOpened;
}

int Engine_CloseDocument(EngineDocument*) {
  return 0;
}

int Engine_GetPageSize(EngineDocument*, int32_t, int32_t, int32_t*, int32_t*) {
  return 0;
}

int Engine_SaveFile(EngineDocument*, const char*, int32_t, int32_t, uint32_t, uint32_t) {
  return 0;
}

}  // namespace kvx
