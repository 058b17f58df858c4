/*
 * Owns one background bitmap and paints it whenever the dialog is asked to erase itself.
 * SetBackgroundBitmap replaces the bitmap and its stored size together, OnEraseBkgnd reads both,
 * and FreeBackground clears both.
 */
#include "dexmo/controls/skin_dialog.h"

#include "dexmo/controls/buffer_dc.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace skin {

CSkinDialog::CSkinDialog(int template_id, Hwnd owner) : Dialog(template_id, owner) {
  On(kWmEraseBkgnd,
     [this](WParam wp, LParam) -> LResult { return OnEraseBkgnd(reinterpret_cast<Hdc>(wp)); });
  On(kWmLButtonDown, [this](WParam, LParam) -> LResult { return OnLButtonDownDrag(); });
}

CSkinDialog::~CSkinDialog() {
  FreeBackground();
}

void CSkinDialog::FreeBackground() {
  if (background_) DeleteObject(background_);
  background_ = nullptr;
  background_width_ = background_height_ = 0;
}

int CSkinDialog::SetBackgroundBitmap(int resource_id) {
  FreeBackground();
  HBitmap bitmap = LoadBitmap(resource_id);
  BitmapDesc d;
  if (!bitmap || !GetBitmapDesc(bitmap, d)) {
    // A bitmap whose size cannot be read is deleted here, since background_ never took it over.
    if (bitmap) DeleteObject(bitmap);
    return 0;
  }
  background_ = bitmap;
  background_width_ = d.width;
  background_height_ = d.height;
  // The background may be set before the window exists; then there is nothing to repaint yet.
  if (hwnd()) Invalidate();
  return 1;
}

LResult CSkinDialog::OnEraseBkgnd(Hdc dc) {
  if (!background_) return 1;
  CBufferDC buffer(dc);
  Hdc mem = CreateCompatibleDC(buffer);
  HGdiObj old = SelectObject(mem, background_);
  const Rect client = ClientRect();
  Hdc screen = GetScreenDC();
  const int dpi = GetDeviceCaps(screen, kLogPixelsX);
  ReleaseScreenDC(screen);
  if (dpi == 96)
    BitBlt(buffer, 0, 0, client.width(), client.height(), mem, 0, 0, kSrcCopy);
  else
    StretchBlt(buffer, 0, 0, client.width(), client.height(), mem, 0, 0, background_width_,
               background_height_, kSrcCopy);
  // The bitmap must leave the DC before the DC goes, because FreeBackground could not delete it
  // while it is still selected.
  SelectObject(mem, old);
  DeleteDC(mem);
  return 1;
}

LResult CSkinDialog::OnLButtonDownDrag() {
  // Posted, not sent, so Default finishes this click first; the caption press then starts the
  // system's own move loop.
  PostMessage(hwnd(), kWmNcLButtonDown, static_cast<WParam>(kHtCaption), 0);
  return Default();
}

}  // namespace skin
