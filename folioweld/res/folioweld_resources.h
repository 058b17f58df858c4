// Folioweld's resources: the dialog templates and the string table in
// English and Korean, the skin bitmaps and the program icon.
#pragma once

#include "platform/ui/resources.h"

namespace folioweld {

// Enters every resource (again, replacing what is there).
void RegisterFolioweldResources();

// The four row-state icons side by side (queued, working, done, skipped),
// drawn on white, the mask colour.
platform::ui::BitmapResource MakeStateIcons();

}  // namespace folioweld
