// Entry points of the device-format engine, the reader of the handheld
// versions 2.8, 2.9, 3.2 and 3.3. The page-slot reader hands those documents
// to it, and while an engine document is open the slot exports that serve
// both readers act on it.
#pragma once

#include <cstdint>

namespace kvx {

// The engine's document record; defined by the engine.
struct EngineDocument;

// Called with 0, 20, 60 and 100 while opening; the result is ignored.
using EngineProgressProc = void (*)(int32_t);
// A result of 1 asks the running operation to stop.
using EngineCancelProc = int (*)();

// The one open engine document of the process; null when none.
extern EngineDocument* CurrentEngineDocument;

// Failure results of the engine's operations.
constexpr int kEngineNoMemory = -1;
constexpr int kEngineCancelled = -2;
constexpr int kEngineNotOpened = -3;
constexpr int kEngineRefused = -4;  // not a device version, or a password is required

// Opens a device document into *out: the page count, or one of the failure
// results above. `reserved` is ignored; `password_given` 0 means the caller
// has no password.
int Engine_OpenDocument(EngineDocument** out, const char* path, EngineProgressProc progress,
                        EngineCancelProc cancel, int32_t reserved, int32_t password_given);

// 1 closed; 0 for null or a document that is no longer live.
int Engine_CloseDocument(EngineDocument* document);

// A page's size at a zoom in percent: 1 with the outputs set, 0 (outputs
// untouched) for a bad document or page.
int Engine_GetPageSize(EngineDocument* document, int32_t page, int32_t zoom, int32_t* width,
                       int32_t* height);

// Writes a whole page at a zoom as a JPEG file: 1 written, 0 failure. The
// mark flag and the mode are ignored.
int Engine_SaveFile(EngineDocument* document, const char* jpeg_path, int32_t page, int32_t zoom,
                    uint32_t mark_flag, uint32_t mode);

}  // namespace kvx
