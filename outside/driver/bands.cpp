/*
 * Turns a page plan into the calls the capture library expects. CutBands splits the page,
 * PreparePage packs each band's pixels and moves the text runs into band coordinates, and
 * PlayPreparedPage then makes the exit calls in order. TextOrder repeats the same cut and the same
 * InBand test, so its indices match the order in which PreparePage stores the runs. Preparing is
 * separate from playing, so a prepared page can be played later without the plan's pixels or
 * texts.
 */
#include "outside/driver/bands.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace drv {

bool LoadPagetap(const std::string& os_path, PagetapExits& out, std::string* error) {
  out = PagetapExits{};
  void* lib = ::dlopen(os_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    if (error) *error = ::dlerror();
    return false;
  }
  // The lookups go on after a failure, but only the first missing name reaches *error; `out` then
  // holds the exits that were found.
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

// The last band takes what is left: 2105 rows in strips of 1024 give 1024, 1024 and 57. A band
// size of 0 counts as 1, because a step of 0 would never end the loops.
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

// The band's bits as a driver hands them over, rows padded to 4 bytes:
// one bit per pixel, most significant bit first, set for white. With
// `only_black_and_white` false, and nothing filled, when a pixel is neither.
bool OneBitBits(const PagePlan& p, const BandRect& b, bool only_black_and_white,
                std::vector<uint8_t>& bits) {
  // Bits round up to bytes, then bytes to a multiple of 4: a width of 1489 needs 187 bytes and
  // takes 188.
  const size_t row = ((b.width + 7) / 8 + 3) & ~size_t{3};
  bits.assign(row * b.rows, 0);
  const std::vector<uint8_t> white(size_t{b.width} * 3, 0xFF);
  for (uint32_t y = 0; y < b.rows; ++y) {
    const uint8_t* from = p.pixels + p.stride * (b.y0 + y) + size_t{b.x0} * 3;
    uint8_t* to = bits.data() + y * row;
    if (std::memcmp(from, white.data(), white.size()) == 0) {  // most rows of a page
      std::memset(to, 0xFF, b.width / 8);
      // Sets only the leftover pixels' bits, from the top: for 3 pixels 0xFF00 >> 3 is 0x1FE0,
      // whose low byte is 0xE0.
      if (b.width % 8) to[b.width / 8] = static_cast<uint8_t>(0xFF00 >> (b.width % 8));
      continue;
    }
    unsigned other = 0;
    for (uint32_t x = 0; x < b.width; x += 8) {
      const uint32_t n = std::min<uint32_t>(8, b.width - x);
      unsigned byte = 0;
      for (uint32_t k = 0; k < n; ++k, from += 3) {
        byte |= (from[0] >= 128 ? 0x80u : 0u) >> k;
        // Stays 0 only while the three bytes are equal and the first is 0 or 255: adding 1 gives 1
        // or 256, which 0xFE masks to 0, whereas 254 gives 255 and leaves 0xFE.
        other |= (from[0] ^ from[1]) | (from[1] ^ from[2]) | ((from[0] + 1u) & 0xFEu);
      }
      *to++ = static_cast<uint8_t>(byte);
    }
    if (only_black_and_white && other) return false;
  }
  return true;
}

// Rows of red, green, blue, padded to 4 bytes.
void RgbBits(const PagePlan& p, const BandRect& b, std::vector<uint8_t>& bits) {
  const size_t row = (size_t{b.width} * 3 + 3) & ~size_t{3};
  bits.resize(row * b.rows);
  for (uint32_t y = 0; y < b.rows; ++y) {
    const uint8_t* from = p.pixels + p.stride * (b.y0 + y) + size_t{b.x0} * 3;
    uint8_t* to = bits.data() + y * row;
    if (p.bgr) {
      for (uint32_t x = 0; x < b.width; ++x, from += 3, to += 3) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
    } else {
      std::memcpy(to, from, size_t{b.width} * 3);
      to += size_t{b.width} * 3;
    }
    // The buffer may be a reused one, so the padding is cleared to keep bytes of an earlier page
    // out of it.
    std::memset(to, 0, row - size_t{b.width} * 3);
  }
}

// Only the run's starting edge counts, and the far end of the band is excluded, so a run crossing
// a seam goes to one band. A run starting outside the page is in no band and is not written.
bool InBand(const BandText& t, const BandRect& b, Banding banding) {
  if (banding == Banding::kColumns)
    return t.x1 >= static_cast<int64_t>(b.x0) && t.x1 < static_cast<int64_t>(b.x0) + b.width;
  return t.y1 >= static_cast<int64_t>(b.y0) && t.y1 < static_cast<int64_t>(b.y0) + b.rows;
}

}  // namespace

// With strips of 1024, runs with y1 of 1500, 20 and 1100 give the order 1, 0, 2.
std::vector<size_t> TextOrder(const PagePlan& page) {
  std::vector<size_t> order;
  for (const BandRect& b : CutBands(page.width, page.rows, page.banding, page.band_size))
    for (size_t i = 0; i < page.texts.size(); ++i)
      if (InBand(page.texts[i], b, page.banding)) order.push_back(i);
  return order;
}

void PreparePage(const PagePlan& page, PreparedPage& out) {
  const std::vector<BandRect> rects = CutBands(page.width, page.rows, page.banding, page.band_size);
  out.bands.resize(rects.size());
  bool one_bit = page.one_bit || page.one_bit_if_black_and_white;
  // The format is settled for the whole page before any band is finished: the first coloured or
  // grey pixel ends this loop, and the next one then refills every band as RGB.
  for (size_t i = 0; i < rects.size() && one_bit; ++i)
    one_bit = OneBitBits(page, rects[i], !page.one_bit, out.bands[i].bits);
  for (size_t i = 0; i < rects.size(); ++i) {
    const BandRect& b = rects[i];
    PreparedBand& band = out.bands[i];
    band.width = b.width;
    band.rows = b.rows;
    band.format = one_bit ? 1u : 5u;
    // Replaces only the code handed over; the band's bits stay as packed.
    if (i == 0 && page.first_band_format) band.format = *page.first_band_format;
    if (!one_bit) RgbBits(page, b, band.bits);
    band.runs.clear();
    const int32_t dx = static_cast<int32_t>(b.x0), dy = static_cast<int32_t>(b.y0);
    for (const BandText& t : page.texts) {
      if (!InBand(t, b, page.banding)) continue;
      PreparedRun& r = band.runs.emplace_back();
      // The count word holds at most 0x7FFF codes, each with its box.
      const size_t n = std::min<size_t>(t.codes.size(), 0x7FFF);
      r.boxes.assign(t.boxes.begin(), t.boxes.begin() + std::min(t.boxes.size(), 4 * n));
      // Fills up boxes the run did not supply and adds the spare one: 2 codes give 12 values.
      r.boxes.resize(4 * n + 4, 0);
      for (size_t k = 0; k + 3 < r.boxes.size(); k += 4) {
        r.boxes[k] -= dx;
        r.boxes[k + 1] -= dy;
      }
      r.x1 = t.x1 - dx;
      r.y1 = t.y1 - dy;
      r.x2 = t.x2 - dx;
      r.y2 = t.y2 - dy;
      r.colour = t.colour;
      r.style = t.style;
      r.glyph_source = t.glyph_source;
      // The cap above keeps the count clear of bit 15, so 5 codes with that flag give 0x8005.
      r.count = static_cast<uint32_t>(n) | t.count_flags;
      r.face = t.face;
      r.codes.assign(t.codes.begin(), t.codes.end());
    }
  }
}

// Results come in call order: two bands with three runs in all and a grid append seven.
void PlayPreparedPage(const PagetapExits& pt, PreparedPage& page, const uint8_t* grid,
                      std::vector<int32_t>& results) {
  results.push_back(pt.startPageExit());
  for (size_t i = 0; i < page.bands.size(); ++i) {
    PreparedBand& band = page.bands[i];
    for (PreparedRun& r : band.runs)
      results.push_back(pt.writeTextOutData(r.x1, r.y1, r.x2, r.y2, r.colour, r.style,
                                            r.glyph_source, r.face.c_str(), r.codes.data(),
                                            r.count, r.boxes.data()));
    results.push_back(pt.endPageExit(band.bits.data(), band.rows, band.width, band.format, 0, 0,
                                     0, i + 1 < page.bands.size() ? 1 : 0));
  }
  if (grid) results.push_back(pt.writeGraphData(grid));
}

void PlayPage(const PagetapExits& pt, const PagePlan& page, std::vector<int32_t>& results) {
  PreparedPage prepared;
  PreparePage(page, prepared);
  PlayPreparedPage(pt, prepared, page.grid, results);
}

}  // namespace drv
