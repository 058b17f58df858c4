#include "dexmo/controls/buffer_dc.h"

using namespace platform;

namespace skin {

CBufferDC::CBufferDC(Hdc target) : target_(target) {
  GetClipBox(target_, &clip_);
  if (GetDeviceCaps(target_, kTechnology) != kDtRasPrinter && !clip_.empty()) {
    memory_ = CreateCompatibleDC(target_);
    bitmap_ = memory_ ? CreateCompatibleBitmap(target_, clip_.width(), clip_.height()) : nullptr;
    if (bitmap_) {
      old_bitmap_ = SelectObject(memory_, bitmap_);
      SetMapMode(memory_, GetMapMode(target_));
      Size ext;
      GetWindowExtEx(target_, &ext);
      SetWindowExtEx(memory_, ext.cx, ext.cy, nullptr);
      GetViewportExtEx(target_, &ext);
      SetViewportExtEx(memory_, ext.cx, ext.cy, nullptr);
      SetWindowOrgEx(memory_, clip_.left, clip_.top, nullptr);
      buffered_ = true;
    } else if (memory_) {
      DeleteDC(memory_);
      memory_ = nullptr;
    }
  }
  HBrush fill = CreateSolidBrush(GetBkColor(target_));
  FillRect(hdc(), clip_, fill);
  DeleteObject(fill);
}

CBufferDC::~CBufferDC() {
  if (!buffered_) return;
  BitBlt(target_, clip_.left, clip_.top, clip_.width(), clip_.height(), memory_, clip_.left,
         clip_.top, kSrcCopy);
  SelectObject(memory_, old_bitmap_);
  DeleteObject(bitmap_);
  DeleteDC(memory_);
}

}  // namespace skin
