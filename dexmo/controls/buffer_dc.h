// An off-screen drawing context over a target context: everything drawn on
// it lands in a memory bitmap of the target's clip box and reaches the
// target in one copy when the object goes, so a repaint does not flicker.
#pragma once

#include "platform/gdi/gdi.h"

namespace skin {

class CBufferDC {
 public:
  explicit CBufferDC(platform::Hdc target);
  ~CBufferDC();
  CBufferDC(const CBufferDC&) = delete;
  CBufferDC& operator=(const CBufferDC&) = delete;

  // The context to draw on: the memory context, or the target itself when
  // it is a printing context (or no memory context could be made).
  platform::Hdc hdc() const { return buffered_ ? memory_ : target_; }
  operator platform::Hdc() const { return hdc(); }
  // The target's clip box, in its logical units.
  const platform::Rect& clip() const { return clip_; }

 private:
  platform::Hdc target_;
  platform::Hdc memory_ = nullptr;
  platform::HBitmap bitmap_ = nullptr;
  platform::HGdiObj old_bitmap_ = nullptr;
  platform::Rect clip_;
  bool buffered_ = false;
};

}  // namespace skin
