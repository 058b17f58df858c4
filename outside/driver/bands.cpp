#include "outside/driver/bands.h"

#include <dlfcn.h>

#include <algorithm>
#include <type_traits>

namespace drv {

bool LoadPagetap(const std::string& os_path, PagetapExits& out, std::string* error) {
  out = PagetapExits{};
  void* lib = ::dlopen(os_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    if (error) *error = ::dlerror();
    return false;
  }
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
    if (!fn && ok) {
      ok = false;
      if (error) *error = std::string("no ") + name;
    }
  };
  get(out.startDocExit, "startDocExit");
  get(out.startPageExit, "startPageExit");
  get(out.makePageTxtFile, "makePageTxtFile");
  get(out.writeTextOutData, "writeTextOutData");
  get(out.writeGraphData, "writeGraphData");
  get(out.endPageExit, "endPageExit");
  get(out.endDocExit, "endDocExit");
  return ok;
}

std::vector<BandRect> CutBands(uint32_t w, uint32_t h, Banding banding, uint32_t band_size) {
  std::vector<BandRect> out;
  const uint32_t step = band_size ? band_size : 1;
  switch (banding) {
    case Banding::kOneBand:
      out.push_back({0, 0, w, h});
      break;
    case Banding::kStrips:
      for (uint32_t y = 0; y < h; y += step) out.push_back({0, y, w, std::min(step, h - y)});
      break;
    case Banding::kColumns:
      for (uint32_t x = 0; x < w; x += step) out.push_back({x, 0, std::min(step, w - x), h});
      break;
  }
  return out;
}

namespace {

// The band's bits as a driver hands them over, rows padded to 4 bytes.
std::vector<uint8_t> BandBits(const PagePlan& p, const BandRect& b) {
  auto at = [&](uint32_t x, uint32_t y) { return p.rgb + p.stride * y + size_t{x} * 3; };
  if (p.one_bit) {
    const size_t row = ((b.width + 7) / 8 + 3) & ~size_t{3};
    std::vector<uint8_t> bits(row * b.rows, 0);
    for (uint32_t y = 0; y < b.rows; ++y)
      for (uint32_t x = 0; x < b.width; ++x)
        if (at(b.x0 + x, b.y0 + y)[0] >= 128) bits[y * row + x / 8] |= 0x80 >> (x % 8);
    return bits;
  }
  const size_t row = (size_t{b.width} * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> bits(row * b.rows, 0);
  for (uint32_t y = 0; y < b.rows; ++y)
    std::copy(at(b.x0, b.y0 + y), at(b.x0, b.y0 + y) + size_t{b.width} * 3,
              bits.begin() + static_cast<ptrdiff_t>(y * row));
  return bits;
}

bool InBand(const BandText& t, const BandRect& b, Banding banding) {
  if (banding == Banding::kColumns)
    return t.x1 >= static_cast<int64_t>(b.x0) && t.x1 < static_cast<int64_t>(b.x0) + b.width;
  return t.y1 >= static_cast<int64_t>(b.y0) && t.y1 < static_cast<int64_t>(b.y0) + b.rows;
}

}  // namespace

std::vector<size_t> TextOrder(const PagePlan& page) {
  std::vector<size_t> order;
  for (const BandRect& b : CutBands(page.width, page.rows, page.banding, page.band_size))
    for (size_t i = 0; i < page.texts.size(); ++i)
      if (InBand(page.texts[i], b, page.banding)) order.push_back(i);
  return order;
}

void PlayPage(const PagetapExits& pt, const PagePlan& page, std::vector<int32_t>& results) {
  results.push_back(pt.startPageExit());
  std::vector<BandRect> bands = CutBands(page.width, page.rows, page.banding, page.band_size);
  for (size_t i = 0; i < bands.size(); ++i) {
    const BandRect& b = bands[i];
    const int32_t dx = static_cast<int32_t>(b.x0), dy = static_cast<int32_t>(b.y0);
    for (const BandText& t : page.texts) {
      if (!InBand(t, b, page.banding)) continue;
      // The count word holds at most 0x7FFF codes, each with its box.
      const size_t n = std::min<size_t>(t.codes.size(), 0x7FFF);
      std::vector<int32_t> boxes(t.boxes.begin(),
                                 t.boxes.begin() + std::min(t.boxes.size(), 4 * n));
      boxes.resize(4 * n + 4, 0);
      for (size_t k = 0; k + 3 < boxes.size(); k += 4) {
        boxes[k] -= dx;
        boxes[k + 1] -= dy;
      }
      const uint32_t count = static_cast<uint32_t>(n) | t.count_flags;
      results.push_back(pt.writeTextOutData(t.x1 - dx, t.y1 - dy, t.x2 - dx, t.y2 - dy, t.colour,
                                            t.style, t.glyph_source, t.face, t.codes.data(), count,
                                            boxes.data()));
    }
    std::vector<uint8_t> bits = BandBits(page, b);
    uint32_t format = page.one_bit ? 1u : 5u;
    if (i == 0 && page.first_band_format) format = *page.first_band_format;
    results.push_back(pt.endPageExit(bits.data(), b.rows, b.width, format, 0, 0, 0,
                                     i + 1 < bands.size() ? 1 : 0));
  }
  if (page.grid) results.push_back(pt.writeGraphData(page.grid));
}

}  // namespace drv
