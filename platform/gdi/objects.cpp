// Handle table, bitmaps, device contexts and their state, brushes, pens,
// regions and system colours.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/gdi/fonts_internal.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

using namespace gdi_internal;

namespace gdi_internal {

namespace {

// Largest pixel memory one bitmap may take.
constexpr uint64_t kMaxBitmapBytes = 1ull << 30;

// Objects and contexts sit in separate maps but draw their handles from the one counter, so a
// handle found in one map is not in the other. The map holds one shared reference to an object,
// and a context's state and saved states hold more, which is how a deleted object outlives its
// handle.
struct Table {
  std::unordered_map<uintptr_t, ObjectRef> objects;
  std::unordered_map<uintptr_t, std::unique_ptr<Dc>> dcs;
  // Keyed by stock number, or by 1000 + colour index for the system colour brushes. Entries are
  // made on first use.
  std::unordered_map<int, HGdiObj> stock;
  // Grows by 4 for each object or context and is not turned back, so a handle is not given out
  // twice. Starting above zero keeps null from matching an entry.
  uintptr_t next = 0x1000;
  size_t stock_count = 0;  // objects in the table that are stock or owned by a context
  // Held here and not in the objects map, so it has no handle and is not counted. Every screen
  // context shares it.
  ObjectRef screen_bitmap;
};

Table& T() {
  static Table* table = new Table;  // lives for the whole process
  return *table;
}

}  // namespace

// An unknown or null handle is ignored. The stock flag is read here to undo the count made by
// AddObject, so it must not change while the object is in the table.
void RemoveObject(HGdiObj handle) {
  Table& t = T();
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return;
  if (it->second->stock) --t.stock_count;
  t.objects.erase(it);
}

std::shared_ptr<Surface> NewSurface(int32_t w, int32_t h, int bpp, bool padded) {
  // Zero and negative sizes are refused before the casts to unsigned below, which would turn them
  // into huge ones.
  if (w <= 0 || h <= 0 || (bpp != 1 && bpp != 24 && bpp != 32)) return nullptr;
  uint64_t row_bits = static_cast<uint64_t>(w) * static_cast<uint64_t>(bpp);
  // Ten one-bit pixels take 2 bytes packed and 4 padded; five 24-bit pixels take 15 packed and 16
  // padded. The products fit 64 bits for every 32-bit width and height, so the size check below
  // cannot be fooled by wrap-around.
  uint64_t stride = padded ? (row_bits + 31) / 32 * 4 : (row_bits + 7) / 8;
  if (stride * static_cast<uint64_t>(h) > kMaxBitmapBytes) return nullptr;
  try {
    auto s = std::make_shared<Surface>();
    s->width = w;
    s->height = h;
    s->bpp = bpp;
    s->stride = static_cast<size_t>(stride);
    s->pixels.assign(static_cast<size_t>(stride * static_cast<uint64_t>(h)), 0);
    s->palette[0] = RgbQuad{0, 0, 0, 0};
    s->palette[1] = RgbQuad{255, 255, 255, 0};
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HGdiObj NewBitmapObject(std::shared_ptr<Surface> surface, bool stock) {
  auto obj = std::make_shared<Object>();
  obj->kind = GdiKind::kBitmap;
  obj->stock = stock;
  obj->surface = std::move(surface);
  return AddObject(std::move(obj));
}

namespace {

// Goes through GetStockObject, which takes the lock again. Gives null when the stock object cannot
// be made, as for a font without a face.
ObjectRef StockRef(int which) {
  return FindObjectRef(GetStockObject(which));
}

// Clears the mark that ties a bitmap to one context, so that another may select it. The reference
// itself stays; callers overwrite or drop it.
void Deselect(ObjectRef& ref) {
  if (ref && ref->kind == GdiKind::kBitmap) ref->selected_in = nullptr;
}

}  // namespace

// The handle is written into the object before the table takes it, so that SelectObject can later
// report the previous object by its handle.
HGdiObj AddObject(ObjectRef obj) {
  Table& t = T();
  uintptr_t id = t.next;
  t.next += 4;
  obj->handle = reinterpret_cast<HGdiObj>(id);
  if (obj->stock) ++t.stock_count;
  t.objects.emplace(id, std::move(obj));
  return reinterpret_cast<HGdiObj>(id);
}

// Recursive because entry points call one another while holding it: SelectObject calls
// SelectClipRgn, and making a context calls GetStockObject.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

// The pointer is borrowed from the table and is good only while the lock is held and the object is
// not removed. Use FindObjectRef to keep the object longer.
Object* FindObject(HGdiObj handle) {
  auto& objs = T().objects;
  auto it = objs.find(reinterpret_cast<uintptr_t>(handle));
  return it == objs.end() ? nullptr : it->second.get();
}

ObjectRef FindObjectRef(HGdiObj handle) {
  auto& objs = T().objects;
  auto it = objs.find(reinterpret_cast<uintptr_t>(handle));
  return it == objs.end() ? nullptr : it->second;
}

Dc* FindDc(Hdc handle) {
  auto& dcs = T().dcs;
  auto it = dcs.find(reinterpret_cast<uintptr_t>(handle));
  return it == dcs.end() ? nullptr : it->second.get();
}

// Dereferences without a check, so each context must have a bitmap in its state before it is used
// for drawing or clipping.
Surface& SurfaceOf(Dc& dc) {
  return *dc.state.bitmap->surface;
}

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet would give crossed edges: 0..10 and 20..30 give left 20, right 10.
  // They become the all-zero rectangle, which stays empty through further intersections.
  if (r.empty()) r = Rect{};
  return r;
}

Rect DeviceClip(Dc& dc) {
  Surface& s = SurfaceOf(dc);
  Rect r{0, 0, s.width, s.height};
  if (dc.state.has_clip) r = Intersect(r, dc.state.clip);
  return r;
}

// The variable is read at each call. It counts only when the whole text is a decimal number from
// 48 to 960; "120dpi" or 20 gives 96.
int ScreenDpi() {
  const char* v = std::getenv("KVX_SCREEN_DPI");
  if (v && *v) {
    char* end = nullptr;
    long dpi = std::strtol(v, &end, 10);
    if (end && *end == '\0' && dpi >= 48 && dpi <= 960) return static_cast<int>(dpi);
  }
  return 96;
}

// Bit i of the code is the result for one combination of inputs, with i = 4 * pattern + 2 * source
// + destination. Each set bit adds the pixels bits where that combination holds. Code 0xCC has
// bits 2, 3, 6 and 7, the cases where the source bit is 1, so it yields the source.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((code >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  // The inverted inputs also set the top byte, which is not part of a colour.
  return r & 0xFFFFFF;
}

uint32_t Surface::Value(int32_t x, int32_t y) const {
  const uint8_t* row = Row(y);
  switch (bpp) {
    case 1:
      // Pixel 10 is in byte 1 at bit 7 - 2 = 5. A set bit is widened to 24 ones so that Rop3 can
      // treat one-bit and colour values alike.
      return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFFu : 0u;
    case 24: {
      const uint8_t* p = row + 3 * static_cast<size_t>(x);
      return Rgb(p[2], p[1], p[0]);
    }
    default: {
      const uint8_t* p = row + 4 * static_cast<size_t>(x);
      return Rgb(p[2], p[1], p[0]);
    }
  }
}

// There is no bounds check: x and y must lie inside the surface. Here y counts from the top for
// both row orders, since Row does the turning.
void Surface::Store(int32_t x, int32_t y, uint32_t value) {
  // The cover is indexed top-down even when the pixel rows are stored bottom-up.
  if (cover) cover[static_cast<size_t>(y) * static_cast<size_t>(width) + x] = 0;
  uint8_t* row = Row(y);
  switch (bpp) {
    case 1: {
      uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      // The lowest bit decides, which suits both 1 and the 0xFFFFFF that Value and ValueOf give.
      if (value & 1)
        row[x >> 3] |= bit;
      else
        row[x >> 3] &= static_cast<uint8_t>(~bit);
      break;
    }
    case 24: {
      uint8_t* p = row + 3 * static_cast<size_t>(x);
      p[0] = BlueOf(value);
      p[1] = GreenOf(value);
      p[2] = RedOf(value);
      break;
    }
    default: {
      uint8_t* p = row + 4 * static_cast<size_t>(x);
      p[0] = BlueOf(value);
      p[1] = GreenOf(value);
      p[2] = RedOf(value);
      p[3] = 0;
      break;
    }
  }
}

// For one-bit surfaces the palette decides what is shown, so a set bit need not be white on a
// device-independent bitmap.
ColorRef Surface::ColorOf(uint32_t value) const {
  if (bpp != 1) return value & 0xFFFFFF;
  const RgbQuad& q = palette[value & 1];
  return Rgb(q.red, q.green, q.blue);
}

uint32_t Surface::ValueOf(ColorRef color) const {
  if (bpp != 1) return color & 0xFFFFFF;
  auto dist = [color](const RgbQuad& q) {
    int dr = RedOf(color) - q.red, dg = GreenOf(color) - q.green, db = BlueOf(color) - q.blue;
    return dr * dr + dg * dg + db * db;
  };
  // Squared distance in red, green and blue picks the nearer palette entry, and a tie goes to
  // entry 1. With black and white, grey 128 is 127 per channel from white and 128 from black, so
  // it becomes a set bit; grey 127 becomes a clear one.
  return dist(palette[1]) <= dist(palette[0]) ? 0xFFFFFFu : 0u;
}

// The value must already be in the surface's own domain, as ValueOf gives it.
void PaintPixel(Surface& s, int32_t x, int32_t y, uint32_t value, uint8_t rop) {
  // 0xF0 yields the pattern alone, so the old pixel need not be read.
  if (rop == 0xF0) {
    s.Store(x, y, value);
    return;
  }
  // The value goes in as the pattern and the source is 0, so this suits codes that do not depend
  // on a source. Code 0x5A, for example, gives value XOR old pixel.
  s.Store(x, y, Rop3(rop, value, 0, s.Value(x, y)));
}

void FillDevice(Surface& s, const Rect& r, ColorRef color) {
  // The colour is matched to the surface once for the whole rectangle. An empty rectangle then
  // stores nothing.
  uint32_t v = s.ValueOf(color);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) s.Store(x, y, v);
}

}  // namespace gdi_internal

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // The product of two 32-bit numbers fits 64 bits, even INT32_MIN squared.
  int64_t n = static_cast<int64_t>(a) * b;
  bool negative = (n < 0) != (c < 0);
  uint64_t un = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
  uint64_t uc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  // Adding half the divisor to the magnitudes rounds halves away from zero: 7 * 1 / 2 gives (7 +
  // 1) / 2 = 4, and -7 * 1 / 2 gives -4.
  uint64_t q = (un + uc / 2) / uc;
  // The limit applies to the magnitude, so an exact result of INT32_MIN also gives -1.
  if (q > static_cast<uint64_t>(INT32_MAX)) return -1;
  return negative ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

// ---------------------------------------------------------------------------
// Bitmaps

HBitmap CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel,
                     const void* bits) {
  std::lock_guard lock(Lock());
  if (planes != 1) return nullptr;
  auto s = NewSurface(width, height, static_cast<int>(bits_per_pixel), false);
  if (!s) return nullptr;
  // Reads the full packed size from the caller: a 10 x 4 one-bit bitmap needs 2 * 4 = 8 bytes.
  if (bits) std::memcpy(s->pixels.data(), bits, s->pixels.size());
  return NewBitmapObject(std::move(s), false);
}

HBitmap CreateCompatibleBitmap(Hdc dc, int32_t width, int32_t height) {
  std::lock_guard lock(Lock());
  int bpp = 32;
  if (dc) {
    Dc* d = FindDc(dc);
    if (!d) return nullptr;
    // Contexts marked as screen, those of CreateSurfaceDC included, get 32 bits whatever bitmap
    // they draw on. A fresh memory context gives one bit, so callers wanting colour must pass
    // another context.
    if (!d->screen) bpp = SurfaceOf(*d).bpp;
  }
  auto s = NewSurface(width, height, bpp, false);
  if (!s) return nullptr;
  return NewBitmapObject(std::move(s), false);
}

HBitmap CreateDIBSection(Hdc, const BitmapInfo* info, uint32_t usage, void** bits, intptr_t section,
                         uint32_t offset) {
  std::lock_guard lock(Lock());
  // Cleared first, so a caller sees null after every failure below.
  if (bits) *bits = nullptr;
  if (!info || usage != kDibRgbColors || section != 0 || offset != 0) return nullptr;
  const BitmapInfoHeader& h = info->header;
  if (h.size < 40 || h.planes != 1 || h.compression != kBiRgb) return nullptr;
  // Its negation does not fit 32 bits, so the sign change below would overflow.
  if (h.height == INT32_MIN) return nullptr;
  auto s = NewSurface(h.width, h.height < 0 ? -h.height : h.height, h.bit_count, true);
  if (!s) return nullptr;
  // The sign of the height is only the row order: -200 gives 200 rows with the top one first in
  // memory.
  s->top_down = h.height < 0;
  s->dib = true;
  // The colour table is read for one-bit bitmaps alone; other depths leave it untouched.
  if (h.bit_count == 1) {
    s->palette[0] = info->colors[0];
    s->palette[1] = info->colors[1];
  }
  // The address stays valid because the pixel vector is not resized after creation. The pixels go
  // when the last reference to the surface does, which may be later than DeleteObject.
  if (bits) *bits = s->pixels.data();
  return NewBitmapObject(std::move(s), false);
}

bool GetBitmapDesc(HBitmap bitmap, BitmapDesc& out) {
  std::lock_guard lock(Lock());
  Object* o = FindObject(bitmap);
  if (!o || o->kind != GdiKind::kBitmap) return false;
  Surface& s = *o->surface;
  out.width = s.width;
  out.height = s.height;
  // Fits, since the whole pixel memory is limited to 2^30 bytes.
  out.stride = static_cast<int32_t>(s.stride);
  out.planes = 1;
  out.bits_pixel = static_cast<uint16_t>(s.bpp);
  out.top_down = s.top_down;
  out.dib_section = s.dib;
  // This is the start of the memory, which is the bottom row of a bottom-up bitmap.
  out.bits = s.pixels.data();
  return true;
}

size_t GetBitmapBits(HBitmap bitmap, size_t size, void* out) {
  std::lock_guard lock(Lock());
  Object* o = FindObject(bitmap);
  if (!o || o->kind != GdiKind::kBitmap || !out) return 0;
  const Surface& s = *o->surface;
  // The packed length, not the stride, so padding is left out: a 24-bit section five pixels wide
  // has a stride of 16 but gives 15 bytes per row.
  size_t row = (static_cast<size_t>(s.width) * static_cast<size_t>(s.bpp) + 7) / 8;
  uint8_t* dst = static_cast<uint8_t*>(out);
  size_t done = 0;
  for (int32_t y = 0; y < s.height && done < size; ++y) {
    // The last row may be cut short: with 15-byte rows and room for 20, the second row gives 5
    // bytes.
    size_t n = std::min(row, size - done);
    std::memcpy(dst + done, s.Row(y), n);
    done += n;
  }
  return done;
}

// ---------------------------------------------------------------------------
// Device contexts

namespace gdi_internal {

Hdc AddDc(std::unique_ptr<Dc> dc) {
  Table& t = T();
  uintptr_t id = t.next;
  t.next += 4;
  t.dcs.emplace(id, std::move(dc));
  return reinterpret_cast<Hdc>(id);
}

// Sets everything but the bitmap, which the caller supplies. The font stays null when no face can
// be found, so users of it must check.
void InitState(Dc& dc) {
  dc.state.font = StockRef(kSystemFont);
  dc.state.brush = StockRef(kWhiteBrush);
  dc.state.pen = StockRef(kBlackPen);
}

}  // namespace gdi_internal

Hdc GetScreenDC() {
  std::lock_guard lock(Lock());
  Table& t = T();
  if (!t.screen_bitmap) {
    auto obj = std::make_shared<Object>();
    obj->kind = GdiKind::kBitmap;
    obj->stock = true;
    // One pixel is enough to give the context a valid surface; DeviceClip cuts drawing to it. The
    // size reported by GetDeviceCaps is separate.
    obj->surface = NewSurface(1, 1, 32, false);
    t.screen_bitmap = obj;
  }
  auto dc = std::make_unique<Dc>();
  dc->screen = true;
  dc->state.bitmap = t.screen_bitmap;
  InitState(*dc);
  return AddDc(std::move(dc));
}

Hdc CreateSurfaceDC(HBitmap bitmap) {
  std::lock_guard lock(Lock());
  ObjectRef o = FindObjectRef(bitmap);
  if (!o || o->kind != GdiKind::kBitmap) return nullptr;
  auto dc = std::make_unique<Dc>();
  // The screen flag makes SelectObject refuse bitmaps and lets ReleaseScreenDC, not DeleteDC, end
  // the context.
  dc->screen = true;
  // The bitmap's selected_in mark is left alone, so several such contexts and one memory context
  // can share the pixels. The reference keeps them alive after DeleteObject.
  dc->state.bitmap = o;
  InitState(*dc);
  return AddDc(std::move(dc));
}

bool ReleaseScreenDC(Hdc dc) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  if (!d || !d->screen) return false;
  T().dcs.erase(reinterpret_cast<uintptr_t>(dc));
  return true;
}

Hdc CreateCompatibleDC(Hdc dc) {
  std::lock_guard lock(Lock());
  if (dc && !FindDc(dc)) return nullptr;
  auto d = std::make_unique<Dc>();
  auto s = NewSurface(1, 1, 1, false);
  if (!s) return nullptr;
  // Marked stock so that DeleteObject leaves it in place and GdiHandleCount skips it. DeleteDC
  // removes it with the context.
  d->default_bitmap = NewBitmapObject(std::move(s), true);
  d->state.bitmap = FindObjectRef(d->default_bitmap);
  InitState(*d);
  Hdc h = AddDc(std::move(d));
  // The mark needs the context's handle, which exists only once AddDc has run.
  FindDc(h)->state.bitmap->selected_in = h;
  return h;
}

bool DeleteDC(Hdc dc) {
  std::unique_ptr<PrinterState> printer;
  {
    std::lock_guard lock(Lock());
    Dc* d = FindDc(dc);
    if (!d || d->screen) return false;
    // Frees a selected bitmap for use in another context. Without this its mark would name a dead
    // context and SelectObject would go on refusing it.
    Deselect(d->state.bitmap);
    // The handle and the printer state are taken out before the erase, which destroys the context.
    // A null handle is harmless to RemoveObject.
    HGdiObj own = d->default_bitmap;
    printer = std::move(d->printer);
    T().dcs.erase(reinterpret_cast<uintptr_t>(dc));
    RemoveObject(own);
  }
  // A document not ended is aborted here, outside the lock: its driver runs.
  printer.reset();
  return true;
}

GdiKind GetObjectKind(HGdiObj object) {
  std::lock_guard lock(Lock());
  Object* o = FindObject(object);
  return o ? o->kind : GdiKind::kNone;
}

HGdiObj SelectObject(Hdc dc, HGdiObj object) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  ObjectRef o = FindObjectRef(object);
  if (!d || !o) return nullptr;
  ObjectRef* slot = nullptr;
  switch (o->kind) {
    case GdiKind::kBitmap:
      if (d->screen || d->printer) return nullptr;
      // Selecting a bitmap again into the context that already holds it is allowed.
      if (o->selected_in && o->selected_in != dc) return nullptr;
      slot = &d->state.bitmap;
      break;
    case GdiKind::kFont:
      slot = &d->state.font;
      break;
    case GdiKind::kBrush:
      slot = &d->state.brush;
      break;
    case GdiKind::kPen:
      slot = &d->state.pen;
      break;
    case GdiKind::kRegion: {
      int r = SelectClipRgn(dc, object);
      // For a region the return value is the clip result (0, 1 or 2) in the shape of a handle, not
      // an object to select back.
      return reinterpret_cast<HGdiObj>(static_cast<intptr_t>(r));
    }
    default:
      return nullptr;
  }
  ObjectRef previous = *slot;
  // The old bitmap is released before the new one is marked. When both are the same bitmap, the
  // other order would leave it unmarked while still selected.
  Deselect(*slot);
  *slot = o;
  if (o->kind == GdiKind::kBitmap) o->selected_in = dc;
  // If the previous object was deleted while selected, this handle is already dead, and the object
  // may go away on return.
  return previous ? previous->handle : nullptr;
}

HGdiObj GetCurrentObject(Hdc dc, GdiKind kind) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  if (!d) return nullptr;
  switch (kind) {
    case GdiKind::kBitmap:
      return d->screen ? nullptr : d->state.bitmap->handle;
    case GdiKind::kFont:
      return d->state.font ? d->state.font->handle : nullptr;  // none when no face exists
    case GdiKind::kBrush:
      return d->state.brush->handle;
    case GdiKind::kPen:
      return d->state.pen->handle;
    default:
      return nullptr;
  }
}

bool DeleteObject(HGdiObj object) {
  std::lock_guard lock(Lock());
  Object* o = FindObject(object);
  if (!o) return false;
  if (o->stock) return true;
  // Drops only the table's reference. A context that still has the object selected or saved keeps
  // it until it lets go.
  RemoveObject(object);
  return true;
}

size_t GdiHandleCount() {
  std::lock_guard lock(Lock());
  Table& t = T();
  // Relies on AddObject and RemoveObject keeping stock_count in step with the map. Contexts of
  // every sort count, so unreleased screen contexts show up.
  return t.objects.size() - t.stock_count + t.dcs.size();
}

HGdiObj GetStockObject(int which) {
  std::lock_guard lock(Lock());
  Table& t = T();
  auto it = t.stock.find(which);
  if (it != t.stock.end()) return it->second;
  auto obj = std::make_shared<Object>();
  obj->stock = true;
  switch (which) {
    case kWhiteBrush:
    case kLtGrayBrush:
    case kGrayBrush:
    case kDkGrayBrush:
    case kBlackBrush: {
      // Indexed by the stock number itself, so the order must follow kWhiteBrush = 0 to
      // kBlackBrush = 4.
      static const uint8_t levels[] = {255, 192, 128, 64, 0};
      uint8_t v = levels[which];
      obj->kind = GdiKind::kBrush;
      obj->color = Rgb(v, v, v);
      break;
    }
    case kNullBrush:
      obj->kind = GdiKind::kBrush;
      obj->hollow = true;
      break;
    case kWhitePen:
    case kBlackPen:
      obj->kind = GdiKind::kPen;
      obj->color = which == kWhitePen ? 0xFFFFFF : 0;
      break;
    case kNullPen:
      obj->kind = GdiKind::kPen;
      obj->pen_style = kPsNull;
      break;
    case kSystemFont:
    case kDefaultGuiFont: {
      LogFont lf;
      lf.height = which == kSystemFont ? 16 : -11;
      lf.weight = which == kSystemFont ? kFwBold : kFwNormal;
      lf.char_set = kDefaultCharset;
      obj->kind = GdiKind::kFont;
      obj->font = NewFont(lf, std::string());
      // Nothing has been entered in the table yet, so a failure leaves no trace and the next call
      // tries again.
      if (!obj->font) return nullptr;
      break;
    }
    default:
      return nullptr;
  }
  HGdiObj h = AddObject(std::move(obj));
  t.stock.emplace(which, h);
  return h;
}

int SaveDC(Hdc dc) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  if (!d) return 0;
  // Copies the state but shares the objects by reference, so they outlive DeleteObject while
  // saved. The level returned is the 1-based place on the stack.
  d->saved.push_back(d->state);
  return static_cast<int>(d->saved.size());
}

bool RestoreDC(Hdc dc, int level) {
  std::lock_guard lock(Lock());
  Dc* d = FindDc(dc);
  if (!d) return false;
  int n = static_cast<int>(d->saved.size());
  // Negative levels count back from the top: with three saved states, -1 means 3 and -2 means 2.
  if (level < 0) level = n + 1 + level;
  if (level < 1 || level > n) return false;
  if (!d->screen) Deselect(d->state.bitmap);
  d->state = d->saved[static_cast<size_t>(level - 1)];
  // Drops the restored level and all above it, so restoring level 1 of three empties the stack and
  // a level can be used once.
  d->saved.resize(static_cast<size_t>(level - 1));
  // Done after Deselect above, so a bitmap that is both current and saved ends up marked as
  // selected.
  if (!d->screen) d->state.bitmap->selected_in = dc;
  return true;
}

// Declares the lock and d in the calling function, so it must stand as a statement of its own in
// the function body and not under an if. The lock then lasts until the function returns.
#define KVX_DC_OR(dc, fail)     \
  std::lock_guard lock(Lock()); \
  Dc* d = FindDc(dc);           \
  if (!d) return fail

int SetGraphicsMode(Hdc dc, int mode) {
  KVX_DC_OR(dc, 0);
  if (mode != kGmCompatible && mode != kGmAdvanced) return 0;
  int old = d->state.graphics_mode;
  d->state.graphics_mode = mode;
  return old;
}
int GetGraphicsMode(Hdc dc) {
  KVX_DC_OR(dc, 0);
  return d->state.graphics_mode;
}
int SetMapMode(Hdc dc, int mode) {
  KVX_DC_OR(dc, 0);
  // Modes 1 to 8 are stored and reported back, but the coordinate conversion uses the origins
  // alone.
  if (mode < 1 || mode > 8) return 0;
  int old = d->state.map_mode;
  d->state.map_mode = mode;
  return old;
}
int GetMapMode(Hdc dc) {
  KVX_DC_OR(dc, 0);
  return d->state.map_mode;
}

namespace {
bool SetPoint(Point& p, int32_t x, int32_t y, Point* old) {
  if (old) *old = p;
  p = Point{x, y};
  return true;
}
bool SetSize(Size& s, int32_t cx, int32_t cy, Size* old) {
  // The old extent is handed out even when the new one is then refused for a zero side.
  if (old) *old = s;
  if (cx == 0 || cy == 0) return false;
  s = Size{cx, cy};
  return true;
}
}  // namespace

bool SetViewportOrgEx(Hdc dc, int32_t x, int32_t y, Point* old) {
  KVX_DC_OR(dc, false);
  return SetPoint(d->state.viewport_org, x, y, old);
}
bool SetWindowOrgEx(Hdc dc, int32_t x, int32_t y, Point* old) {
  KVX_DC_OR(dc, false);
  return SetPoint(d->state.window_org, x, y, old);
}
bool GetViewportOrgEx(Hdc dc, Point* out) {
  KVX_DC_OR(dc, false);
  if (out) *out = d->state.viewport_org;
  return true;
}
bool GetWindowOrgEx(Hdc dc, Point* out) {
  KVX_DC_OR(dc, false);
  if (out) *out = d->state.window_org;
  return true;
}
bool SetViewportExtEx(Hdc dc, int32_t cx, int32_t cy, Size* old) {
  KVX_DC_OR(dc, false);
  return SetSize(d->state.viewport_ext, cx, cy, old);
}
bool SetWindowExtEx(Hdc dc, int32_t cx, int32_t cy, Size* old) {
  KVX_DC_OR(dc, false);
  return SetSize(d->state.window_ext, cx, cy, old);
}
bool GetViewportExtEx(Hdc dc, Size* out) {
  KVX_DC_OR(dc, false);
  if (out) *out = d->state.viewport_ext;
  return true;
}
bool GetWindowExtEx(Hdc dc, Size* out) {
  KVX_DC_OR(dc, false);
  if (out) *out = d->state.window_ext;
  return true;
}

ColorRef SetTextColor(Hdc dc, ColorRef color) {
  KVX_DC_OR(dc, kClrInvalid);
  ColorRef old = d->state.text_color;
  // Dropping the top byte keeps a stored colour from ever equalling kClrInvalid, so the returned
  // previous colour cannot be taken for a failure.
  d->state.text_color = color & 0xFFFFFF;
  return old;
}
ColorRef GetTextColor(Hdc dc) {
  KVX_DC_OR(dc, kClrInvalid);
  return d->state.text_color;
}
ColorRef SetBkColor(Hdc dc, ColorRef color) {
  KVX_DC_OR(dc, kClrInvalid);
  ColorRef old = d->state.bk_color;
  d->state.bk_color = color & 0xFFFFFF;
  return old;
}
ColorRef GetBkColor(Hdc dc) {
  KVX_DC_OR(dc, kClrInvalid);
  return d->state.bk_color;
}
int SetBkMode(Hdc dc, int mode) {
  KVX_DC_OR(dc, 0);
  if (mode != kTransparent && mode != kOpaque) return 0;
  int old = d->state.bk_mode;
  d->state.bk_mode = mode;
  return old;
}
int GetBkMode(Hdc dc) {
  KVX_DC_OR(dc, 0);
  return d->state.bk_mode;
}

int GetDeviceCaps(Hdc dc, int index) {
  KVX_DC_OR(dc, 0);
  if (d->printer) {
    const PrinterDriverCaps& c = d->printer->caps;
    switch (index) {
      case kTechnology:
        return kDtRasPrinter;
      case kHorzRes:
      // The physical page and the printable area are reported as the same size, and the offsets
      // fall to the default of 0.
      case kPhysicalWidth:
        return c.width;
      case kVertRes:
      case kPhysicalHeight:
        return c.rows;
      case kBitsPixel:
        return 24;
      case kPlanes:
        return 1;
      case kLogPixelsX:
      case kLogPixelsY:
        return c.dpi;
      default:
        return 0;
    }
  }
  // Memory and surface contexts answer here as the display does, with 1024 x 768 at 32 bits
  // whatever bitmap they hold. Use GetBitmapDesc for the real size and depth.
  switch (index) {
    case kTechnology:
      return kDtRasDisplay;
    case kHorzRes:
      return 1024;
    case kVertRes:
      return 768;
    case kBitsPixel:
      return 32;
    case kPlanes:
      return 1;
    case kLogPixelsX:
    case kLogPixelsY:
      return ScreenDpi();
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Clipping

HRgn CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::lock_guard lock(Lock());
  auto obj = std::make_shared<Object>();
  obj->kind = GdiKind::kRegion;
  // Corners may come in any order; sorting them keeps the rectangle from being crossed.
  obj->rect = Rect{std::min(left, right), std::min(top, bottom), std::max(left, right),
                   std::max(top, bottom)};
  return AddObject(std::move(obj));
}

int SelectClipRgn(Hdc dc, HRgn region) {
  KVX_DC_OR(dc, kRgnError);
  if (!region) {
    d->state.has_clip = false;
    return kSimpleRegion;
  }
  Object* o = FindObject(region);
  if (!o || o->kind != GdiKind::kRegion) return kRgnError;
  d->state.has_clip = true;
  // The rectangle is copied, so the region may be changed for another or deleted afterwards
  // without affecting the clip.
  d->state.clip = o->rect;
  return DeviceClip(*d).empty() ? kNullRegion : kSimpleRegion;
}

int IntersectClipRect(Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  KVX_DC_OR(dc, kRgnError);
  // Converted with the origins in force now. The clip is kept in device units, so moving an origin
  // later does not move it.
  Point a = ToDevice(*d, left, top), b = ToDevice(*d, right, bottom);
  Rect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // The first rectangle becomes the clip as it is, even beyond the surface; DeviceClip cuts it to
  // the surface at each use.
  d->state.clip = d->state.has_clip ? Intersect(d->state.clip, r) : r;
  d->state.has_clip = true;
  return DeviceClip(*d).empty() ? kNullRegion : kSimpleRegion;
}

int GetClipBox(Hdc dc, Rect* out) {
  KVX_DC_OR(dc, kRgnError);
  Rect r = DeviceClip(*d);
  if (out) {
    // The inverse of ToDevice: logical = device + window origin - viewport origin. With window 10
    // and viewport 30 the offset is -20, and device 0 is logical -20. The difference of two 32-bit
    // origins may need 64 bits.
    const int64_t ox = int64_t{d->state.window_org.x} - d->state.viewport_org.x;
    const int64_t oy = int64_t{d->state.window_org.y} - d->state.viewport_org.y;
    *out = Rect{Saturate32(r.left + ox), Saturate32(r.top + oy), Saturate32(r.right + ox),
                Saturate32(r.bottom + oy)};
  }
  return r.empty() ? kNullRegion : kSimpleRegion;
}

// ---------------------------------------------------------------------------
// Brushes, pens, system colours

HBrush CreateSolidBrush(ColorRef color) {
  std::lock_guard lock(Lock());
  auto obj = std::make_shared<Object>();
  obj->kind = GdiKind::kBrush;
  obj->color = color & 0xFFFFFF;
  return AddObject(std::move(obj));
}

HPen CreatePen(int style, int32_t width, ColorRef color) {
  std::lock_guard lock(Lock());
  if (style != kPsSolid && style != kPsDot && style != kPsNull) return nullptr;
  auto obj = std::make_shared<Object>();
  obj->kind = GdiKind::kPen;
  obj->pen_style = style;
  // Widths are held to 1..64, so a width of 0 gives a one-pixel pen.
  obj->pen_width = width < 1 ? 1 : std::min<int32_t>(width, 64);
  obj->color = color & 0xFFFFFF;
  return AddObject(std::move(obj));
}

ColorRef GetSysColor(int index) {
  switch (index) {
    case kColorWindow:
      return Rgb(255, 255, 255);
    case kColorWindowText:
      return Rgb(0, 0, 0);
    case kColorHighlight:
      return Rgb(51, 153, 255);
    case kColorHighlightText:
      return Rgb(255, 255, 255);
    case kColorBtnFace:
      return Rgb(240, 240, 240);
    case kColorBtnShadow:
      return Rgb(160, 160, 160);
    case kColorGrayText:
      return Rgb(109, 109, 109);
    case kColorBtnText:
      return Rgb(0, 0, 0);
    case kColorBtnHighlight:
      return Rgb(255, 255, 255);
    case kColor3dDkShadow:
      return Rgb(105, 105, 105);
    case kColor3dLight:
      return Rgb(227, 227, 227);
    case kColorInfoText:
      return Rgb(0, 0, 0);
    case kColorInfoBk:
      return Rgb(255, 255, 225);
    default:
      return 0;
  }
}

HBrush GetSysColorBrush(int index) {
  std::lock_guard lock(Lock());
  Table& t = T();
  // The offset keeps colour indices from 0 up clear of the stock numbers, which end at 17, in the
  // shared map.
  int key = 1000 + index;
  auto it = t.stock.find(key);
  if (it != t.stock.end()) return it->second;
  auto obj = std::make_shared<Object>();
  obj->kind = GdiKind::kBrush;
  obj->stock = true;
  // An unknown index gets a black brush, since GetSysColor gives 0 for it, and that brush is kept
  // like the others.
  obj->color = GetSysColor(index);
  HGdiObj h = AddObject(std::move(obj));
  t.stock.emplace(key, h);
  return h;
}

}  // namespace platform
