// Dexmo's resources: the secondary dialogs' templates and the string table
// in English and Korean, the skin bitmaps and the program icon.
#pragma once

#include "platform/ui/resources.h"

namespace dexmo {

// Enters every resource (again, replacing what is there).
void RegisterDexmoResources();

// The main dialog's template and strings (part of the above).
void RegisterMainDialogResources();
// A skinned dialog's template without controls: a centred pop-up in the
// family's font, with further styles.
platform::ui::DialogTemplate Frame(int16_t cx, int16_t cy, std::u16string title, uint32_t extra);

// The skin art, drawn in code.
platform::ui::BitmapResource MakeButtonBitmap();
platform::ui::BitmapResource MakeDialogBackground();    // 132
platform::ui::BitmapResource MakeProgressBackground();  // 133
platform::ui::BitmapResource MakeMainBackground();      // 136
platform::ui::BitmapResource MakeCloseBitmap(bool hover);
platform::ui::IconResource MakeProgramIcon();

}  // namespace dexmo
