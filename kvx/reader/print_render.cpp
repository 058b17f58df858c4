// The print bitmap: a page rendered into a 24-bit bottom-up bitmap section at
// a zoom derived from the caller's size, with the full object pass and the
// print text drawing.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "kvx.h"
#include "kvx/reader/page_render.h"
#include "kvx/reader/page_text.h"
#include "kvx/reader/slot_reader.h"
#include "platform/base/export_guard.h"
#include "platform/gdi/gdi.h"

namespace kvx {
namespace {

constexpr int64_t kMinPrintZoom = 6;
constexpr int32_t kPrintPixelsPerMetre = 3937;  // 100 dpi

// zoom = min(floor(floor(w x sizeX / d) x 100 / w), the same for h), at
// least 6; 0 when the page has no size.
int64_t PrintZoom(const PageSize& size, uint32_t d, int32_t size_x, int32_t size_y) {
  if (size.width == 0 || size.height == 0 || d == 0) return 0;
  const int64_t w = size.width, h = size.height;
  const int64_t zx = w * size_x / d * 100 / w;
  const int64_t zy = h * size_y / d * 100 / h;
  return std::max(std::min(zx, zy), kMinPrintZoom);
}

}  // namespace
}  // namespace kvx

using namespace kvx;
using platform::GuardExport;

KVX_API void* Get_Hbitmap4Print(uint32_t slot, int32_t page, void* device_context, int32_t size_x,
                                int32_t size_y) {
  return GuardExport(nullptr, [&]() -> void* {
    ReaderSlot* s = CallerSlot(slot);
    if (!s || !s->is_open() || page < 0 || page >= s->page_count) return nullptr;
    SlotRender& r = s->render;
    // The marks of the overlap test are for this print alone: the page on
    // screen keeps its text.
    struct KeepColours {
      ReaderSlot& s;
      std::vector<uint32_t> colours;
      ~KeepColours() {
        if (colours.size() != s.elements.size()) return;
        for (size_t i = 0; i < colours.size(); ++i) s.elements[i].colour = colours[i];
      }
    };
    std::optional<KeepColours> keep;
    // The buffer lives only during the call; the bitmap is deleted unless it
    // is handed out.
    struct Held {
      SlotRender& r;
      platform::HBitmap bitmap = nullptr;
      ~Held() {
        r.buffer = nullptr;
        if (bitmap) platform::DeleteObject(bitmap);
      }
    } held{r};
    BeginPageRender(slot, static_cast<uint32_t>(page));
    if (s->flags()[FlagBlock::kSourceKind] == kSourceSpreadsheet) {
      keep.emplace(KeepColours{*s, {}});
      for (const TextElement& e : s->elements) keep->colours.push_back(e.colour);
      Hide_Overlapping_Text(slot);
    }

    const PageSize size = RenderPageSize(*s);
    const int64_t zoom = PrintZoom(size, RenderDpi(*s), size_x, size_y);
    if (zoom == 0) return nullptr;
    const int64_t w = size.width * zoom / 100, h = size.height * zoom / 100;
    const int64_t stride = (3 * w + 3) / 4 * 4;
    if (w < 1 || h < 1 || stride > static_cast<int64_t>(kMaxPageBufferBytes) ||
        h > static_cast<int64_t>(kMaxPageBufferBytes) ||
        static_cast<uint64_t>(stride * h) > kMaxPageBufferBytes)
      return nullptr;
    r.zoom = static_cast<int32_t>(zoom);
    r.width = static_cast<int32_t>(w);
    r.height = static_cast<int32_t>(h);
    r.stride = static_cast<int32_t>(stride);
    r.buffer_size = static_cast<size_t>(stride * h);

    platform::BitmapInfo info{};
    info.header.size = 40;
    info.header.width = r.width;
    info.header.height = r.height;
    info.header.planes = 1;
    info.header.bit_count = 24;
    info.header.compression = platform::kBiRgb;
    info.header.size_image = static_cast<uint32_t>(r.buffer_size);
    info.header.x_pels_per_meter = kPrintPixelsPerMetre;
    info.header.y_pels_per_meter = kPrintPixelsPerMetre;
    void* bits = nullptr;
    held.bitmap = platform::CreateDIBSection(static_cast<platform::Hdc>(device_context), &info,
                                             platform::kDibRgbColors, &bits, 0, 0);
    if (!held.bitmap) return nullptr;
    platform::BitmapDesc desc;
    if (!bits || !platform::GetBitmapDesc(held.bitmap, desc) || desc.stride != r.stride ||
        desc.top_down)
      return nullptr;

    std::memset(bits, 255, r.buffer_size);
    r.buffer = static_cast<uint8_t*>(bits);
    Render_Page_Objects(*s, false);
    Draw_Print_Text(*s);
    return std::exchange(held.bitmap, nullptr);
  });
}
