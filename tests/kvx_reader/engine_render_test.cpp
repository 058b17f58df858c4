#include "kvx/reader/engine_render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/util/jbig.h"
#include "kvx/util/jpeg.h"
#include "kvx/util/mem_pool.h"
#include "platform/base/bytes.h"
#include "tests/support/device_fixture.h"
#include "tests/support/doc_builder.h"
#include "tests/support/scratch.h"

using namespace kvx;
using testsupport::Bytes;
using testsupport::RawBytes;

namespace {

constexpr Colour3 kWhite = {255, 255, 255};
constexpr Colour3 kBlack = {0, 0, 0};

// ---- Documents ------------------------------------------------------------

// One or more pages of 200 x 100 points at 180 dpi (500 x 250 page pixels).
// At zoom 100 a page pixel p lies at view pixel 0.4 p, at zoom 250 at p.
EditDocument Document(int pages = 1, uint16_t width = 200, uint16_t height = 100) {
  EditDocument doc;
  doc.version = 24;
  doc.dpi = 180;
  doc.picture_dpi = 180;
  doc.copy_paste = 1;
  doc.colours = {{0, 0, 0}, {255, 255, 255}};
  doc.pages.resize(pages);
  for (EditPage& p : doc.pages) {
    p.width = width;
    p.height = height;
    p.dpi = 180;
    p.picture_dpi = 180;
  }
  return doc;
}

// Adds an object defined and placed on page 0 at page pixels (x, y).
void Place(EditDocument& doc, ImageObject object, uint16_t x, uint16_t y, size_t page = 0) {
  const auto index = static_cast<int32_t>(doc.objects.size());
  doc.objects.push_back(std::move(object));
  ObjectRange& r = doc.pages[page].objects;
  if (r.empty()) r.first = index;
  r.last = index;
  doc.pages[page].placements.push_back(
      {static_cast<uint32_t>(index), static_cast<uint32_t>(index), x, y, 0, 0});
}

// A picture of w x h pixels coloured by f(x, y) (blue, green, red).
ImageObject Picture(uint16_t w, uint16_t h, const std::function<Colour3(int, int)>& f) {
  std::vector<uint8_t> bgr(size_t{w} * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&bgr[(static_cast<size_t>(y) * w + x) * 3], f(x, y).data(), 3);
  ImageObject o;
  o.type = kObjectPicture;
  o.width = w;
  o.height = h;
  EXPECT_TRUE(EncodeJpegMemory(bgr.data(), w, h, size_t{w} * 3, 100, o.data));
  return o;
}
ImageObject Flat(uint16_t w, uint16_t h, Colour3 c) {
  return Picture(w, h, [c](int, int) { return c; });
}

// A mask object whose pixel (x, y) is ink when ink(x, y).
ImageObject Mask(uint8_t type, uint16_t w, uint16_t h, const std::function<bool(int, int)>& ink) {
  ImageObject o;
  o.type = type;
  o.width = w;
  o.height = h;
  std::vector<uint8_t> rows(MaskBytes(w, h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (ink(x, y)) rows[static_cast<size_t>(y) * MaskRowBytes(w) + x / 8] |= 0x80 >> (x % 8);
  if (MaskIsJbig(w, h)) {
    EXPECT_TRUE(Jbig_Encode_To_Memory(rows.data(), w, h, o.data));
  } else {
    o.data = rows;
  }
  return o;
}

// A glyph of w x h pixels, ink where ink(x, y); a code of its own.
uint32_t AddGlyph(
    EditDocument& doc, uint16_t w, uint16_t h,
    const std::function<bool(int, int)>& ink = [](int, int) { return true; }) {
  EditGlyph g;
  g.code = static_cast<uint16_t>('A' + doc.glyphs.size());
  std::memcpy(g.face.data(), "Serif", 5);
  g.width = w;
  g.height = h;
  g.pixels.resize(size_t{w} * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.pixels[static_cast<size_t>(y) * w + x] = ink(x, y) ? 1 : 0;
  doc.glyphs.push_back(g);
  return static_cast<uint32_t>(doc.glyphs.size() - 1);
}

uint32_t AddColour(EditDocument& doc, Colour3 rgb) {
  doc.colours.push_back(rgb);
  return static_cast<uint32_t>(doc.colours.size() - 1);
}

TextElement Element(uint16_t x, uint16_t y, uint32_t glyph, uint32_t colour, uint16_t w, uint16_t h,
                    uint16_t bits = kRunStart | kRunEnd) {
  TextElement e;
  e.x = static_cast<uint16_t>(x | bits);
  e.y = y;
  e.glyph = glyph;
  e.colour = colour;
  e.width = w;
  e.height = h;
  return e;
}

// ---- Fixture ---------------------------------------------------------------

std::vector<int32_t> g_progress;
int g_cancel_at = -1;  // the call (from 0) that answers 1; -1 never
int g_cancel_calls = 0;

void RecordProgress(int32_t v) {
  g_progress.push_back(v);
}
int CancelAt() {
  return g_cancel_calls++ == g_cancel_at ? 1 : 0;
}

class EngineRender_ : public testing::Test {
 protected:
  void SetUp() override {
    g_progress.clear();
    g_cancel_at = -1;
    g_cancel_calls = 0;
  }
  void TearDown() override {
    Free();
    if (EngineIsLive(doc_)) Engine_CloseDocument(doc_);
    EXPECT_EQ(EnginePool().pool_count(), 0);
  }

  std::string Write(const EditDocument& doc, const std::string& name = "d.kvx") {
    EditHandle* h = NewEditHandle();
    h->doc = doc;
    const std::string path = dir_.file(name);
    EXPECT_EQ(Save_KVX4WIPI(h, path.c_str(), 1), 1);
    DeleteEditHandle(h);
    return path;
  }
  void Open(const std::string& path) {
    ASSERT_GT(Engine_OpenDocument(&doc_, path.c_str(), RecordProgress, CancelAt, 0, 0), 0);
    g_progress.clear();
    g_cancel_calls = 0;
  }
  void Open(const EditDocument& doc) { Open(Write(doc)); }

  // Renders the whole page (or a view of it); the last render is freed by
  // the next call.
  const EngineRender* Render(int32_t zoom, int32_t page = 0, int32_t w = 30000, int32_t h = 30000,
                             int32_t x = 0, int32_t y = 0) {
    Free();
    render_ = Engine_RenderPage(doc_, page, zoom, w, h, x, y);
    return render_;
  }
  void Free() {
    if (render_ && EngineIsLive(doc_)) Engine_FreeRender(doc_, render_);
    render_ = nullptr;
  }
  // The pixel bytes at view pixel (x, y) of the last render.
  Colour3 At(int32_t x, int32_t y) const {
    const uint8_t* p = render_->pixels + static_cast<size_t>(y) * render_->stride + x * 3;
    return {p[0], p[1], p[2]};
  }

  testsupport::ScratchDir dir_;
  EngineDocument* doc_ = nullptr;
  EngineRender* render_ = nullptr;
};

std::string Show(const Colour3& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Within a few steps of each byte: JPEG pictures come back nearly exact.
testing::AssertionResult NearColour(const Colour3& a, const Colour3& b) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > 4)
      return testing::AssertionFailure() << Show(a) << " is not near " << Show(b);
  return testing::AssertionSuccess();
}

// ---- The view --------------------------------------------------------------

TEST_F(EngineRender_, FitsTheViewToThePage) {
  Open(Document());
  struct Case {
    int32_t zoom, w, h, x, y;
    int32_t width, height, left, top, page_width, stride;
  } cases[] = {
      {100, 300, 150, 20, 30, 200, 100, 0, 0, 200, 600},  // larger than the page
      {100, 50, 40, 180, 90, 50, 40, 150, 60, 200, 152},  // over the right and bottom edges
      {100, 50, 40, 10, 20, 50, 40, 10, 20, 200, 152},
      {100, 5, 3, -4, -9, 5, 3, 0, 0, 200, 16},  // rows padded to 4 bytes
      {3, 500, 500, 0, 0, 12, 6, 0, 0, 12, 36},  // zoom 6 at the least
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom * 1000 + c.w);
    const EngineRender* r = Render(c.zoom, 0, c.w, c.h, c.x, c.y);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, c.width);
    EXPECT_EQ(r->height, c.height);
    EXPECT_EQ(r->page_width, c.page_width);
    EXPECT_EQ(r->stride, c.stride);
    EXPECT_EQ(r->size, static_cast<uint32_t>(c.stride * c.height));
    EXPECT_EQ(r->bits_per_pixel, 24);
    EXPECT_EQ(r->rotation, 0);
    EXPECT_EQ(doc_->view.view,
              (EngineRect{c.left, c.top, c.left + c.width - 1, c.top + c.height - 1}));
    EXPECT_EQ(doc_->view.clip, doc_->view.view);
    for (uint32_t i = 0; i < r->size; ++i) ASSERT_EQ(r->pixels[i], 255) << i;
  }
  EXPECT_EQ(Engine_FreeRender(doc_, render_), 1);
  EXPECT_EQ(Engine_FreeRender(doc_, render_), 0);  // released already
  render_ = nullptr;
  EXPECT_EQ(Engine_FreeRender(doc_, nullptr), 0);

  // Pages outside the document and closed documents are refused.
  EXPECT_EQ(Render(100, 1), nullptr);
  EXPECT_EQ(Render(100, -1), nullptr);
  EXPECT_TRUE(EngineIsLive(doc_));
}

TEST_F(EngineRender_, ReportsProgressAndEndsTheDocumentWhenCancelled) {
  EditDocument doc = Document();
  Place(doc, Flat(20, 20, {0, 0, 0}), 0, 0);
  doc.pages[0].elements = {Element(100, 50, AddGlyph(doc, 10, 10), 0, 10, 10)};
  const std::string path = Write(doc);
  Open(path);
  ASSERT_NE(Render(100), nullptr);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
  const int checks = g_cancel_calls;
  ASSERT_GE(checks, 8);

  // A cancel at any check ends the render and the document.
  for (int at = 0; at < checks; ++at) {
    SCOPED_TRACE(at);
    Free();
    Open(path);
    g_cancel_at = at;
    EXPECT_EQ(Render(100), nullptr);
    EXPECT_EQ(g_progress.back(), kEngineCancelled);
    EXPECT_FALSE(EngineIsLive(doc_));
    EXPECT_EQ(EnginePool().pool_count(), 0);
    g_cancel_at = -1;
  }
  // A view with nothing of the page in it is refused: the document stays.
  Open(path);
  g_progress.clear();
  EXPECT_EQ(Render(100, 0, 0, 10), nullptr);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0}));
  EXPECT_TRUE(EngineIsLive(doc_));
  EXPECT_NE(Render(100), nullptr);
}

// ---- Saving ----------------------------------------------------------------

TEST_F(EngineRender_, SavesThePageAsAJpegFile) {
  EditDocument doc = Document(1, 595, 842);
  Place(doc, Flat(400, 400, {255, 0, 0}), 0, 0);  // blue
  Open(doc);
  struct Case {
    int32_t zoom;
    uint32_t width, height;
  } cases[] = {{100, 592, 842}, {3, 16, 25}, {50, 296, 421}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    const std::string jpg = dir_.file("p" + std::to_string(c.zoom) + ".jpg");
    ASSERT_EQ(Engine_SaveFile(doc_, jpg.c_str(), 0, c.zoom, 1, 1), 1);
    std::vector<uint8_t> bgr;
    uint32_t w = 0, h = 0, stride = 0;
    ASSERT_TRUE(Load_Jpeg_File(jpg.c_str(), bgr, w, h, stride));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // The picture's corner, and white beside it. Zoom 3 shows the top-left
    // of the page at zoom 6, where the picture spans 9 pixels.
    const uint32_t edge = c.zoom == 3 ? 9 : 400 * 72 * c.zoom / 18000;
    const uint8_t* in = bgr.data();
    const uint8_t* out = bgr.data() + (edge + 4) * 3;
    EXPECT_TRUE(NearColour((Colour3{in[0], in[1], in[2]}), Colour3{255, 0, 0}));
    EXPECT_TRUE(NearColour((Colour3{out[0], out[1], out[2]}), kWhite));
  }
  EXPECT_EQ(Engine_SaveFile(doc_, dir_.file("x.jpg").c_str(), 1, 100, 0, 0), 0);
  EXPECT_EQ(Engine_SaveFile(doc_, dir_.file("no/such/x.jpg").c_str(), 0, 100, 0, 0), 0);
  EXPECT_TRUE(EngineIsLive(doc_));
  // Zoom 0 gives no picture to draw: the call is refused and the document
  // stays open.
  EXPECT_EQ(Engine_SaveFile(doc_, dir_.file("z.jpg").c_str(), 0, 0, 0, 0), 0);
  EXPECT_FALSE(testsupport::Exists(dir_.file("z.jpg")));
  EXPECT_TRUE(EngineIsLive(doc_));
  EXPECT_EQ(Engine_SaveFile(doc_, dir_.file("z.jpg").c_str(), 0, 100, 0, 0), 1);
}

TEST_F(EngineRender_, SaveFileServesTheOpenDeviceDocumentWhateverTheSlot) {
  const std::string path = Write(devicetest::DeviceFixture());
  ASSERT_EQ(Open_KVX(2, path.c_str(), 0), 4);
  ASSERT_NE(CurrentEngineDocument, nullptr);
  const std::string jpg = dir_.file("s.jpg");
  EXPECT_EQ(Save_File(7, jpg.c_str(), 0, 100, 1, 1), 1);
  std::vector<uint8_t> bgr;
  uint32_t w = 0, h = 0, stride = 0;
  ASSERT_TRUE(Load_Jpeg_File(jpg.c_str(), bgr, w, h, stride));
  EXPECT_EQ(w, 196u);
  EXPECT_EQ(h, 100u);
  EXPECT_EQ(Save_File(7, jpg.c_str(), 4, 100, 1, 1), 0);
  EXPECT_EQ(Close_KVX(5), 1);
  EXPECT_EQ(CurrentEngineDocument, nullptr);
  EXPECT_EQ(Save_File(2, jpg.c_str(), 0, 100, 1, 1), 0);
}

// ---- Pictures --------------------------------------------------------------

TEST_F(EngineRender_, OverlappingPicturesKeepTheDarkerChannels) {
  EditDocument doc = Document();
  Place(doc, Flat(50, 50, {40, 200, 200}), 0, 0);
  Place(doc, Flat(50, 50, {200, 200, 40}), 25, 0);
  Open(doc);
  ASSERT_NE(Render(100), nullptr);  // the pictures span view pixels 0-19 and 10-29
  EXPECT_TRUE(NearColour(At(5, 5), Colour3{40, 200, 200}));
  EXPECT_TRUE(NearColour(At(15, 5), Colour3{40, 200, 40}));
  EXPECT_TRUE(NearColour(At(25, 19), Colour3{200, 200, 40}));
  EXPECT_EQ(At(30, 5), kWhite);
  EXPECT_EQ(At(25, 20), kWhite);
}

TEST_F(EngineRender_, PicturesScaleUpAndDownAndClipToTheView) {
  // 40 x 20 pixels: dark left half, light right half with two dark bottom
  // rows. A reduction plots each source pixel of the part in view where it
  // lands, keeping the darkest.
  EditDocument doc = Document();
  Place(doc,
        Picture(40, 20,
                [](int x, int y) {
                  return x < 20 || y >= 18 ? Colour3{0, 0, 0} : Colour3{250, 250, 250};
                }),
        50, 25);
  Open(doc);
  struct Case {
    int32_t zoom;
    int32_t x0, y0, size;  // where the picture lands, its width
  } cases[] = {{125, 25, 12, 20}, {500, 100, 50, 80}, {250, 50, 25, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    ASSERT_NE(Render(c.zoom), nullptr);
    const int32_t half = c.size / 2, rows = c.size / 2;
    EXPECT_TRUE(NearColour(At(c.x0, c.y0), kBlack));
    EXPECT_TRUE(NearColour(At(c.x0 + half - 2, c.y0 + 1), kBlack));
    EXPECT_TRUE(NearColour(At(c.x0 + half + 2, c.y0 + 1), Colour3{250, 250, 250}));
    EXPECT_TRUE(NearColour(At(c.x0 + c.size - 1, c.y0 + rows - 1), kBlack));
    EXPECT_EQ(At(c.x0 + c.size, c.y0), kWhite);
    EXPECT_EQ(At(c.x0, c.y0 + rows), kWhite);
    EXPECT_EQ(At(c.x0 - 1, c.y0), kWhite);

    // A view that cuts through the picture shows the same pixels.
    std::vector<Colour3> whole;
    for (int32_t x = c.x0; x < c.x0 + c.size; ++x) whole.push_back(At(x, c.y0 + 1));
    const int32_t left = c.x0 + half - 3;
    ASSERT_NE(Render(c.zoom, 0, 10, 4, left, c.y0), nullptr);
    for (int32_t x = 0; x < 10 && left + x < c.x0 + c.size; ++x)
      EXPECT_TRUE(NearColour(At(x, 1), whole[left + x - c.x0])) << x;
  }
}

// A version 3.2 document with one 2 x 2 picture of 16-bit pixels stretched
// over 10 x 10 page pixels.
Bytes Raw565Document(const Bytes& image) {
  RawBytes head;
  head.text("KVX V3.2\r\n\r\n").fill(6, 0);
  head.text("[PAGE PART]\r\n").u16(1).u16(180).u32(0).u16(200).u16(100);
  head.fill(15, 0);
  head.u32(0);  // no glyphs
  head.u32(1).block(RawBytes().u32(0).u32(0).u16(10).u16(10).b);
  RawBytes page;
  page.u8(kObjectPicture).block(image);
  page.block(RawBytes().u16(1).u32(0).u16(0).u16(0).u16(0).b);
  const uint32_t at = 4 * 1 + 8 + static_cast<uint32_t>(head.b.size());
  RawBytes file;
  file.u32(1).u32(at).u32(at + static_cast<uint32_t>(page.b.size()));
  file.bytes(head.b).bytes(page.b).u32(0).u32(0);
  return file.b;
}

TEST_F(EngineRender_, DrawsSixteenBitPicturesOfVersion32) {
  const Bytes image = RawBytes().u32(2).u32(2).u16(0xF800).u16(0x07E0).u16(0x001F).u16(0xFFFF).b;
  const std::string path = dir_.file("v32.kvx");
  testsupport::WriteFile(path, Raw565Document(image));
  Open(path);
  // 10 x 10 view pixels: target pixel t shows source pixel near(t / 5), so
  // 0-2 the first, 3-7 the second and 8-9 none.
  ASSERT_NE(Render(250), nullptr);
  EXPECT_EQ(At(0, 0), (Colour3{0xF8, 0, 0}));
  EXPECT_EQ(At(2, 2), (Colour3{0xF8, 0, 0}));
  EXPECT_EQ(At(3, 0), (Colour3{0, 0xFC, 0}));
  EXPECT_EQ(At(0, 7), (Colour3{0, 0, 0xF8}));
  EXPECT_EQ(At(7, 7), (Colour3{0xF8, 0xFC, 0xF8}));
  EXPECT_EQ(At(8, 0), kWhite);
  EXPECT_EQ(At(0, 8), kWhite);
  Engine_CloseDocument(doc_);

  // An image shorter than its size says is not drawn.
  Bytes short_image = image;
  short_image.pop_back();
  testsupport::WriteFile(path, Raw565Document(short_image));
  Open(path);
  ASSERT_NE(Render(250), nullptr);
  EXPECT_EQ(At(0, 0), kWhite);
}

TEST_F(EngineRender_, APictureThatDoesNotDecodeIsLeftOut) {
  EditDocument doc = Document();
  ImageObject broken = Flat(20, 20, kBlack);
  broken.data.resize(broken.data.size() / 3);  // breaks off inside the scan
  Place(doc, broken, 0, 0);
  ImageObject foreign;
  foreign.type = kObjectPicture;
  foreign.width = foreign.height = 20;
  foreign.data = {0xFF, 0xD8, 'n', 'o', 't', 0xFF, 0xD9};
  Place(doc, foreign, 100, 0);
  Place(doc, Flat(20, 20, {0, 0, 200}), 200, 0);
  Open(doc);
  ASSERT_NE(Render(250), nullptr);
  EXPECT_EQ(At(110, 10), kWhite);
  EXPECT_TRUE(NearColour(At(210, 10), Colour3{0, 0, 200}));
  EXPECT_TRUE(EngineIsLive(doc_));
}

// ---- Masks -----------------------------------------------------------------

TEST_F(EngineRender_, TwoColourMasksOverAPicture) {
  // A 16 x 8 mask at zoom 250 (one view pixel a page pixel) over a grey
  // picture; its left half is ink where the mask is mixed.
  const Colour3 grey = {100, 100, 100};
  auto left_half = [](int x, int) { return x < 8; };
  auto none = [](int, int) { return false; };
  auto all = [](int, int) { return true; };
  struct Case {
    const char* name;
    uint8_t type;
    std::function<bool(int, int)> ink;
    std::vector<Colour3> colours;  // background, foreground
    Colour3 ink_pixel, clear_pixel;
  } cases[] = {
      {"clear, white", kObjectTwoColour, none, {kWhite, {1, 2, 3}}, grey, grey},
      {"clear", kObjectTwoColour, none, {{10, 20, 30}, {1, 2, 3}}, {10, 20, 30}, {10, 20, 30}},
      {"set", kObjectTwoColour, all, {kWhite, {50, 60, 70}}, {50, 60, 70}, {50, 60, 70}},
      {"set, white", kObjectTwoColour, all, {{9, 9, 9}, kWhite}, grey, grey},
      {"mixed", kObjectTwoColour, left_half, {{10, 20, 30}, {1, 2, 3}}, {1, 2, 3}, {10, 20, 30}},
      {"near white", kObjectTwoColourAlt, left_half, {{250, 251, 252}, {1, 2, 3}}, {1, 2, 3}, grey},
      {"opaque",
       kObjectTwoColourAlt,
       left_half,
       {{249, 255, 255}, {1, 2, 3}},
       {1, 2, 3},
       {249, 255, 255}},
      {"palette",
       kObjectPalette,
       left_half,
       {{10, 20, 30}, {1, 2, 3}, {7, 7, 7}},
       {1, 2, 3},
       {10, 20, 30}},
      {"one colour", kObjectPalette, left_half, {{10, 20, 30}}, grey, grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditDocument doc = Document();
    Place(doc, Flat(64, 64, grey), 0, 0);
    ImageObject mask = Mask(c.type, 16, 8, c.ink);
    if (c.type == kObjectPalette) {
      mask.colours = c.colours;
    } else {
      mask.background = c.colours[0];
      mask.foreground = c.colours[1];
    }
    Place(doc, mask, 20, 30);
    Free();
    if (EngineIsLive(doc_)) Engine_CloseDocument(doc_);
    Open(doc);
    ASSERT_NE(Render(250), nullptr);
    EXPECT_TRUE(NearColour(At(21, 31), c.ink_pixel));
    EXPECT_TRUE(NearColour(At(35, 37), c.clear_pixel));
    EXPECT_TRUE(NearColour(At(36, 31), grey));  // beside the mask
    EXPECT_TRUE(NearColour(At(21, 38), grey));
  }
}

TEST_F(EngineRender_, MasksScaleOnlyTheirPartInTheView) {
  // A single ink pixel at (3, 3) of an 8 x 8 mask, and an 8 x 8 block of
  // ink, at half size and at five times the size.
  EditDocument doc = Document();
  ImageObject dot = Mask(kObjectTwoColourAlt, 8, 8, [](int x, int y) { return x == 3 && y == 3; });
  dot.background = kWhite;
  dot.foreground = {1, 2, 3};
  Place(doc, dot, 0, 0);
  Open(doc);
  ASSERT_NE(Render(125), nullptr);  // 4 x 4: the pixel lands on (1, 1)
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(At(x, y), (x == 1 && y == 1 ? Colour3{1, 2, 3} : kWhite)) << x << "," << y;

  ASSERT_NE(Render(1250), nullptr);  // 40 x 40: pixels 13-17 each way
  for (int32_t v : {12, 13, 17, 18}) {
    EXPECT_EQ(At(v, 15), (v >= 13 && v <= 17 ? Colour3{1, 2, 3} : kWhite)) << v;
    EXPECT_EQ(At(15, v), (v >= 13 && v <= 17 ? Colour3{1, 2, 3} : kWhite)) << v;
  }
  ASSERT_NE(Render(1250, 0, 3, 3, 16, 16), nullptr);  // a view on the pixel's corner
  EXPECT_EQ(At(0, 0), (Colour3{1, 2, 3}));
  EXPECT_EQ(At(1, 1), (Colour3{1, 2, 3}));
  EXPECT_EQ(At(2, 2), kWhite);
}

TEST_F(EngineRender_, RegionMasksFillTheirRegionsAndStrokes) {
  // 12 x 8 at zoom 250: region 1 covers columns 0-5; a stroke runs down
  // column 7, one gap beyond the region's edge, which so reaches column 6.
  EditDocument doc = Document();
  ImageObject regions = Mask(kObjectRegions, 12, 8, [](int x, int) { return x == 7; });
  regions.colours = {kWhite, {0, 0, 200}, {5, 5, 5}};
  regions.regions = {{1, 0, 0, 5, 7}, {9, 0, 0, 1, 1}};  // the second names no colour
  Place(doc, regions, 40, 20);
  // Background not near-white, and a gap between diagonal strokes.
  ImageObject diagonal = Mask(
      kObjectRegions, 8, 8, [](int x, int y) { return (x == 2 && y == 2) || (x == 4 && y == 4); });
  diagonal.colours = {kWhite, {0, 0, 0}};
  Place(doc, diagonal, 80, 20);
  ImageObject opaque = Mask(kObjectRegions, 4, 4, [](int, int) { return false; });
  opaque.colours = {{30, 40, 50}, {0, 0, 0}};
  Place(doc, opaque, 100, 20);
  Open(doc);
  ASSERT_NE(Render(250), nullptr);
  EXPECT_EQ(At(40, 20), (Colour3{0, 0, 200}));
  EXPECT_EQ(At(45, 27), (Colour3{0, 0, 200}));
  EXPECT_EQ(At(46, 23), (Colour3{0, 0, 200}));
  EXPECT_EQ(At(47, 23), (Colour3{5, 5, 5}));
  EXPECT_EQ(At(48, 23), kWhite);
  EXPECT_EQ(At(51, 27), kWhite);
  EXPECT_EQ(At(40, 28), kWhite);

  EXPECT_EQ(At(83, 23), (Colour3{127, 127, 127}));
  EXPECT_EQ(At(82, 22), kBlack);
  for (auto [x, y] : {std::pair{82, 23}, {84, 23}, {83, 22}, {83, 24}, {85, 25}})
    EXPECT_EQ(At(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(At(101, 21), (Colour3{30, 40, 50}));
}

TEST_F(EngineRender_, MaskRegionsReduceToAnyInkAndEnlargeToTheNearestPixel) {
  EngineImageObject o;
  o.width = 10;
  o.height = 10;
  o.data.assign(MaskBytes(10, 10), 0);
  o.data[2 * 2 + 0] = 0x10;  // pixel (3, 2)
  for (uint32_t i = 0; i < 10; ++i) o.rows.push_back(o.data.data() + i * 2);
  MaskRegion r;
  ASSERT_EQ(Mask_ScaleRegion(o, 5, 5, 0, 0, 4, 4, r), 1);
  int set = 0;
  for (uint8_t v : r.pixels) set += v;
  EXPECT_EQ(set, 1);
  EXPECT_TRUE(r.at(1, 1));
  ASSERT_EQ(Mask_ScaleRegion(o, 5, 5, 1, 1, 2, 2, r), 1);  // a clip of it
  EXPECT_EQ(r.width, 2);
  EXPECT_TRUE(r.at(0, 0));
  ASSERT_EQ(Mask_ScaleRegion(o, 20, 20, 6, 4, 7, 5, r), 1);  // 2 x 2 target pixels a source pixel
  EXPECT_TRUE(r.at(0, 0) && r.at(1, 1));
  ASSERT_EQ(Mask_ScaleRegion(o, 20, 20, 8, 4, 9, 5, r), 1);
  EXPECT_FALSE(r.at(0, 0) || r.at(1, 1));
  EXPECT_EQ(Mask_ScaleRegion(o, 0, 5, 0, 0, 4, 4, r), 0);
  o.rows.pop_back();
  EXPECT_EQ(Mask_ScaleRegion(o, 5, 5, 0, 0, 4, 4, r), 0);
  EXPECT_EQ(Mask_UniformValue(o), -1);
}

// ---- Watermark, page mark, black marks -------------------------------------

EditDocument MarkedDocument() {
  EditDocument doc = Document();
  ImageObject spot = Mask(kObjectTwoColourAlt, 8, 8, [](int, int) { return false; });
  spot.background = spot.foreground = kWhite;
  Place(doc, spot, 0, 0);
  return doc;
}

TEST_F(EngineRender_, WatermarkTakesItsPositionAndLiesUnderTheGlyphs) {
  const Colour3 mark = {255, 255, 200};
  struct Case {
    uint32_t kind;
    int32_t x, y;  // top-left corner of the 10 x 10 mark at zoom 100
  } cases[] = {{1, 10, 10}, {2, 180, 10}, {3, 95, 45}, {4, 10, 80}, {5, 180, 80}, {6, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EditDocument doc = MarkedDocument();
    doc.watermark = WatermarkBlock{90, c.kind, 10, 10, std::vector<uint8_t>(100, 1)};
    const auto at = [](int32_t v) { return static_cast<uint16_t>((v * 5 + 1) / 2); };
    doc.pages[0].elements = {Element(at(c.x), at(c.y), AddGlyph(doc, 5, 5), 0, 5, 5)};
    Free();
    if (EngineIsLive(doc_)) Engine_CloseDocument(doc_);
    Open(doc);
    ASSERT_NE(Render(100), nullptr);
    EXPECT_EQ(At(c.x, c.y), kBlack);  // the glyph over it
    EXPECT_EQ(At(c.x + 9, c.y + 9), mark);
    EXPECT_EQ(At(c.x + 4, c.y + 1), mark);
    if (c.x + 10 < 200) {
      EXPECT_EQ(At(c.x + 10, c.y + 9), kWhite);
    }
    if (c.y > 0) {
      EXPECT_EQ(At(c.x + 9, c.y - 1), kWhite);
    }
  }

  // A document without image objects shows its watermark too, and a
  // restricted page of it its page mark.
  EditDocument bare = Document();
  bare.pages.push_back(bare.pages[0]);
  bare.watermark = WatermarkBlock{90, 1, 10, 10, std::vector<uint8_t>(100, 1)};
  bare.page_mark = PageMarkBlock{70, 70, std::vector<uint8_t>(70 * 70, 1), {'1', '0'}};
  Free();
  Engine_CloseDocument(doc_);
  Open(bare);
  ASSERT_NE(Render(100, 0), nullptr);
  EXPECT_EQ(At(15, 15), mark);
  ASSERT_NE(Render(100, 1), nullptr);
  EXPECT_EQ(At(100, 50), (Colour3{255, 0, 0}));
  EXPECT_EQ(At(15, 15), kWhite);
}

TEST_F(EngineRender_, RestrictedPagesShowOnlyThePageMark) {
  EditDocument doc = MarkedDocument();
  doc.pages.push_back(doc.pages[0]);
  doc.pages[1].objects = {};
  doc.pages[1].placements = {};
  Place(doc, Flat(50, 50, kBlack), 0, 0, 1);
  doc.pages[1].elements = {Element(300, 50, AddGlyph(doc, 10, 10), 0, 10, 10)};
  doc.pages[1].range_boxes = {{150, 10, 170, 30}};
  doc.watermark = WatermarkBlock{90, 1, 10, 10, std::vector<uint8_t>(100, 1)};
  doc.page_mark = PageMarkBlock{70, 70, std::vector<uint8_t>(70 * 70, 1), {'1', '0'}};
  Open(doc);
  // Page 0 may be read: the watermark shows and the page mark does not.
  ASSERT_NE(Render(100, 0), nullptr);
  EXPECT_EQ(At(15, 15), (Colour3{255, 255, 200}));
  EXPECT_EQ(At(100, 50), kWhite);
  // Page 1 shows the 10 x 10 mark in the middle, and nothing else.
  ASSERT_NE(Render(100, 1), nullptr);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      const bool in_mark = x >= 95 && x < 105 && y >= 45 && y < 55;
      ASSERT_EQ(At(x, y), (in_mark ? Colour3{255, 0, 0} : kWhite)) << x << "," << y;
    }
}

TEST_F(EngineRender_, BlackMarkedBoxesCoverTheGlyphs) {
  EditDocument doc = Document();
  doc.pages[0].elements = {Element(100, 50, AddGlyph(doc, 10, 10), 0, 10, 10)};
  doc.pages[0].range_boxes = {{41, 21, 60, 30}};  // points
  Open(doc);
  ASSERT_NE(Render(100), nullptr);
  EXPECT_EQ(At(40, 20), kBlack);
  EXPECT_EQ(At(41, 21), (Colour3{150, 150, 150}));
  EXPECT_EQ(At(60, 30), (Colour3{150, 150, 150}));
  EXPECT_EQ(At(61, 30), kWhite);
  ASSERT_NE(Render(200), nullptr);
  EXPECT_EQ(At(82, 42), (Colour3{150, 150, 150}));
  EXPECT_EQ(At(81, 42), kBlack);
}

// ---- Text ------------------------------------------------------------------

TEST_F(EngineRender_, GlyphCoverageBlendsTowardsThePage) {
  // A 10 x 10 glyph at page pixel (100, 50) is rasterised at 12 x 12 and
  // reduced to view pixels 40-43 x 20-23 at zoom 100; its inked columns
  // give the left view column 3, 6 or 9 of its 9 canvas pixels.
  const Colour3 red = {200, 0, 0};  // as stored: red, green, blue
  struct Case {
    int ink_columns;
    Colour3 rgb;
    Colour3 under;  // picture under the run, or white
    Colour3 left;   // view pixel (40, 21)
  } cases[] = {
      {10, {0, 0, 0}, kWhite, kBlack},      {1, {0, 0, 0}, kWhite, {168, 168, 168}},
      {2, {0, 0, 0}, kWhite, {84, 84, 84}}, {10, red, kWhite, {0, 0, 200}},
      {1, red, kWhite, {168, 168, 236}},    {1, {0, 0, 0}, {60, 60, 60}, {36, 36, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ink_columns * 1000 + c.left[0]);
    EditDocument doc = Document();
    if (c.under != kWhite) Place(doc, Flat(60, 60, c.under), 80, 30);
    const uint32_t g = AddGlyph(doc, 10, 10, [&](int x, int) { return x < c.ink_columns; });
    doc.pages[0].elements = {Element(100, 50, g, AddColour(doc, c.rgb), 10, 10)};
    Free();
    if (EngineIsLive(doc_)) Engine_CloseDocument(doc_);
    Open(doc);
    ASSERT_NE(Render(100), nullptr);
    EXPECT_TRUE(NearColour(At(40, 21), c.left));
    EXPECT_TRUE(NearColour(At(44, 21), c.under));
    EXPECT_TRUE(NearColour(At(40, 24), c.under));
    if (c.ink_columns == 10) {
      EXPECT_EQ(At(43, 23), c.left);
    }
  }
}

TEST_F(EngineRender_, HiddenElementsAreNotDrawnButLendTheirRunNoColour) {
  EditDocument doc = Document();
  const uint32_t g = AddGlyph(doc, 10, 10);
  const uint32_t blue = AddColour(doc, {0, 0, 250});
  doc.pages[0].elements = {Element(100, 50, g, kHiddenColour, 10, 10, kRunStart),
                           Element(120, 50, g, blue, 10, 10, 0),
                           Element(140, 50, g, 0, 10, 10, kRunEnd)};
  Open(doc);
  ASSERT_NE(Render(100), nullptr);
  EXPECT_EQ(At(41, 21), kWhite);
  // The run takes its first visible element's colour, for every element.
  EXPECT_EQ(At(49, 21), (Colour3{250, 0, 0}));
  EXPECT_EQ(At(57, 21), (Colour3{250, 0, 0}));
  ASSERT_EQ(doc_->runs.size(), 1u);
  EXPECT_EQ(doc_->runs[0].first, 0);
  EXPECT_EQ(doc_->runs[0].last, 2);
  EXPECT_EQ(doc_->runs[0].x1, 100);
  EXPECT_EQ(doc_->runs[0].x2, 149);
}

TEST_F(EngineRender_, RunsFollowTheirStartAndEndBits) {
  EditDocument doc = Document();
  const uint32_t g = AddGlyph(doc, 10, 10);
  doc.pages[0].elements = {
      Element(10, 10, g, 0, 10, 10, 0),        // before any start: run 0
      Element(30, 10, g, 0, 10, 10, kRunEnd),  // ends run 0
      Element(50, 10, g, 0, 10, 10, kRunStart), Element(70, 10, g, 0, 10, 10, kRunEnd),  // run 1
      Element(90, 10, g, 0, 10, 10, kRunStart),  // after the last end: no run
  };
  Open(doc);
  ASSERT_NE(Render(100), nullptr);
  ASSERT_EQ(doc_->runs.size(), 2u);
  EXPECT_EQ(doc_->runs[0].first, 0);
  EXPECT_EQ(doc_->runs[0].last, 1);
  EXPECT_EQ(doc_->runs[1].first, 2);
  EXPECT_EQ(doc_->runs[1].last, 3);
  EXPECT_EQ(At(4, 4), kBlack);
  EXPECT_EQ(At(28, 4), kBlack);
  EXPECT_EQ(At(37, 4), kWhite);
}

TEST_F(EngineRender_, ARepeatedRunKeepsASmallOffset) {
  struct Case {
    int32_t zoom;
    uint16_t dx, dy;
    int32_t right, bottom;  // last inked view column and row
  } cases[] = {
      {100, 1, 0, 44, 23},                        // map() would give 43
      {100, 0, 1, 43, 24},  {100, 3, 0, 44, 23},  // too far off: where map() puts it
      {300, 1, 0, 133, 71},                       // glyphs 11 pixels wide at this zoom
      {300, 0, 2, 130, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom * 100 + c.dx * 10 + c.dy);
    EditDocument doc = Document();
    const uint32_t g = AddGlyph(doc, 10, 10);
    doc.pages[0].elements = {Element(100, 50, g, 0, 10, 10),
                             Element(100 + c.dx, 50 + c.dy, g, 0, 10, 10)};
    Free();
    if (EngineIsLive(doc_)) Engine_CloseDocument(doc_);
    Open(doc);
    ASSERT_NE(Render(c.zoom), nullptr);
    const int32_t mid = 50 * c.zoom * 72 / 18000 + 2;
    EXPECT_EQ(At(c.right, mid), kBlack);
    EXPECT_EQ(At(c.right + 1, mid), kWhite);
    const int32_t col = 100 * c.zoom * 72 / 18000 + 2;
    EXPECT_EQ(At(col, c.bottom), kBlack);
    EXPECT_EQ(At(col, c.bottom + 1), kWhite);
  }
}

TEST_F(EngineRender_, SpreadsheetRunsStayInsideTheirAreaCell) {
  EditDocument doc = Document();
  doc.source_kind = 2;
  const uint32_t g = AddGlyph(doc, 10, 10);
  doc.pages[0].elements = {Element(100, 50, g, 0, 10, 10), Element(200, 50, g, 0, 10, 10),
                           Element(200, 50, g, 0, 10, 10)};
  // A cell ending at view column 42 holds the first run's probe point; the
  // other runs lie in no cell.
  doc.pages[0].areas = {AreaList{{{0, 0, 105, 100}, {0, 0, 500, 40}}}};
  Open(doc);
  ASSERT_NE(Render(100), nullptr);
  EXPECT_EQ(At(40, 21), kBlack);
  EXPECT_EQ(At(41, 21), kBlack);
  EXPECT_EQ(At(42, 21), kWhite);
  EXPECT_EQ(At(83, 21), kBlack);
  // On a spreadsheet page an element that a later one covers is hidden.
  EXPECT_EQ(doc_->elements[0].colour, 0u);
  EXPECT_EQ(doc_->elements[1].colour, kHiddenColour);
  EXPECT_EQ(doc_->elements[2].colour, 0u);
}

// ---- Damage ----------------------------------------------------------------

EditDocument RichDocument() {
  EditDocument doc = devicetest::DeviceFixture();
  doc.objects[0] = Flat(30, 20, {10, 120, 200});
  doc.watermark = WatermarkBlock{90, 3, 4, 4, std::vector<uint8_t>(16, 1)};
  doc.pages[1].range_boxes = {{1, 1, 20, 20}};
  return doc;
}

TEST_F(EngineRender_, DamagedDocumentsRenderWithinBounds) {
  const Bytes good = testsupport::ReadFile(Write(RichDocument()));
  const std::string path = dir_.file("bad.kvx");
  const std::string jpg = dir_.file("bad.jpg");
  auto exercise = [&](const Bytes& bytes) {
    testsupport::WriteFile(path, bytes);
    EngineDocument* d = nullptr;
    const int n = Engine_OpenDocument(&d, path.c_str(), nullptr, nullptr, 0, 0);
    for (int p = 0; p < n && EngineIsLive(d); ++p) {
      if (EngineRender* r = Engine_RenderPage(d, p, 60, 400, 400, 0, 0)) Engine_FreeRender(d, r);
      Engine_SaveFile(d, jpg.c_str(), p, 30, 0, 0);
    }
    Engine_CloseDocument(d);
    EXPECT_EQ(EnginePool().pool_count(), 0);
  };
  exercise(good);
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t value : {uint8_t{0xFF}, uint8_t(good[at] ^ 0x21)}) {
      Bytes bad = good;
      bad[at] = value;
      exercise(bad);
    }
  }
}

}  // namespace
