// The document writer behind the seven KVXWRIT_ calls. Each registered
// picture is coded as a JPEG picture object at once; an object gets its
// number in the document when a page first places it, and that page's blob
// defines it, so every page defines a run of consecutive numbers. Pages are
// encoded as they end; the file is assembled when the document ends.
//
// Geometry: a page of W x H pixels at d dots per inch is W x 72 / d by
// H x 72 / d points, its pictures are stored at d dots per inch (the page's
// picture resolution), and positions are page pixels at the document
// resolution.
#include "outside/pagewright/pagewright.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kvx/format/container.h"
#include "kvx/format/header.h"
#include "kvx/format/page_blob.h"
#include "kvx/format/sections.h"
#include "kvx/util/jpeg.h"
#include "kvx/util/lanczos.h"
#include "kvx/writer/page_objects_build.h"
#include "outside/pagewright/presets.h"
#include "platform/base/files.h"

namespace {

constexpr int32_t kPlainDocument = 1;
constexpr int32_t kMaxSide = 0xFFFF;
constexpr int32_t kMaxPictureDpi = 255;  // the per-page picture resolution is a byte
constexpr uint64_t kMaxPictureBytes = 1ull << 30;
constexpr size_t kMaxPlacements = 0xFFFF;

struct GraphicObject {
  kvx::ImageObject image;  // moved into the blob of the page that defines it
  int32_t width = 0, height = 0;
  int64_t number = -1;  // in the document, from the first page that places it
};

struct Placement {
  size_t object = 0;
  uint16_t x = 0, y = 0;
};

}  // namespace

struct KVXWRIT_Page {
  int32_t width = 0, height = 0, dpi = 0;
  kvx::PageSize size;
  std::vector<Placement> placements;
};

struct KVXWRIT_Document {
  std::unique_ptr<platform::AtomicFileWriter> file;
  int version = 24;
  int resolution = 180;
  int jpeg_quality = 0;
  uint8_t direction = 1;
  std::array<uint8_t, 3> options{};
  std::string name;

  std::vector<GraphicObject> objects;
  uint32_t numbered = 0;
  std::unique_ptr<KVXWRIT_Page> open_page;

  std::vector<kvx::PageSize> sizes;
  std::vector<kvx::PageSections> sections;
  std::vector<std::vector<uint8_t>> blobs;
};

namespace {

// Documents handed out and not yet ended: a stale or foreign handle is
// refused rather than followed.
std::unordered_set<KVXWRIT_Document*>& LiveDocuments() {
  static std::unordered_set<KVXWRIT_Document*> live;
  return live;
}

bool Live(KVXWRIT_Document* d) {
  return d && LiveDocuments().count(d) != 0;
}

KVXWRIT_Document* OwnerOf(KVXWRIT_Page* page) {
  if (!page) return nullptr;
  for (KVXWRIT_Document* d : LiveDocuments())
    if (d->open_page.get() == page) return d;
  return nullptr;
}

bool ValidPicture(const KVXWRIT_Picture* p) {
  return p && p->rows && p->bits_per_pixel == 24 && p->width > 0 && p->height > 0 &&
         p->width <= kMaxSide && p->height <= kMaxSide &&
         p->bytes_per_line >= static_cast<int64_t>(p->width) * 3;
}

int32_t Register(KVXWRIT_Document* d, const KVXWRIT_Picture* p, int32_t width, int32_t height) {
  if (!Live(d) || !ValidPicture(p) || width <= 0 || height <= 0 || width > kMaxSide ||
      height > kMaxSide || uint64_t{3} * width * height > kMaxPictureBytes ||
      d->objects.size() >= static_cast<size_t>(INT32_MAX))
    return -1;
  const uint8_t* rows = p->rows;
  size_t stride = static_cast<size_t>(p->bytes_per_line);
  std::vector<uint8_t> scaled;
  if (width != p->width || height != p->height) {
    const double scale = static_cast<double>(width) / p->width;
    scaled = kvx::ResampleLanczosFloat(p->rows, p->width, p->height, stride, width, height, scale,
                                       kvx::Lanczos3_Kernel);
    if (scaled.size() < size_t{3} * width * height) return -1;
    rows = scaled.data();
    stride = size_t{3} * width;
  }
  GraphicObject object;
  object.width = width;
  object.height = height;
  object.image.type = kvx::kObjectPicture;
  object.image.width = static_cast<uint16_t>(width);
  object.image.height = static_cast<uint16_t>(height);
  if (!kvx::EncodeJpegMemory(rows, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                             stride, d->jpeg_quality, object.image.data))
    return -1;
  d->objects.push_back(std::move(object));
  return static_cast<int32_t>(d->objects.size() - 1);
}

// Page pixels at the page's dpi to pixels at the document resolution.
int64_t ToDocumentPixels(int64_t v, const KVXWRIT_Document& d, const KVXWRIT_Page& page) {
  return v * d.resolution / page.dpi;
}

bool EndOpenPage(KVXWRIT_Document& d) {
  KVXWRIT_Page& page = *d.open_page;
  kvx::PageBlob blob;
  std::vector<size_t> defined;  // objects this page numbers, in order
  for (const Placement& p : page.placements) {
    GraphicObject& o = d.objects[p.object];
    if (o.number < 0) {
      o.number = d.numbered + defined.size();
      defined.push_back(p.object);
      blob.objects.push_back(std::move(o.image));
    }
    kvx::ObjectPlacement placement;
    placement.object = placement.reference = static_cast<uint32_t>(o.number);
    placement.x = p.x;
    placement.y = p.y;
    blob.placements.push_back(placement);
  }
  platform::ByteWriter out;
  if (!kvx::WritePageBlob(out, blob, d.version, kvx::kNoElementBits)) {
    // Give the objects back, unnumbered, so a later page may still place them.
    for (size_t i = 0; i < defined.size(); ++i) {
      d.objects[defined[i]].image = std::move(blob.objects[i]);
      d.objects[defined[i]].number = -1;
    }
    return false;
  }
  kvx::PageSections sections;
  sections.picture_dpi = static_cast<uint8_t>(page.dpi);
  if (!defined.empty()) {
    sections.objects.first = static_cast<int32_t>(d.numbered);
    sections.objects.last = static_cast<int32_t>(d.numbered + defined.size() - 1);
  }
  d.numbered += static_cast<uint32_t>(defined.size());
  d.sizes.push_back(page.size);
  d.sections.push_back(sections);
  d.blobs.push_back(out.take());
  d.open_page.reset();
  return true;
}

bool WriteDocument(KVXWRIT_Document& d) {
  const size_t n = d.blobs.size();
  if (n == 0 || !d.file || !d.file->ok()) return false;

  kvx::DocumentHead head;
  head.version = d.version;
  head.palette = {{0, 0, 0}, {255, 255, 255}};
  head.page_count = static_cast<uint16_t>(n);
  head.picture_dpi = d.sections.front().picture_dpi;
  head.page_sizes = d.sizes;
  head.object_count = d.numbered;

  kvx::DocumentSections s;
  s.flags[kvx::FlagBlock::kPictureDpi] = 1;
  s.flags[kvx::FlagBlock::kCopyPaste] = d.options[0];
  s.flags[kvx::FlagBlock::kHtmlExport] = d.options[1];
  s.flags[kvx::FlagBlock::kReserved] = d.options[2];
  s.flags[kvx::FlagBlock::kWritingDirection] = d.direction;
  if (!d.name.empty()) {
    s.flags[kvx::FlagBlock::kExtension] = 1;
    s.extension[kvx::ExtensionBlock::kSourceName] = 1;
    kvx::SetFieldText(s.source_name, d.name);
  }
  s.pages = d.sections;

  std::vector<uint8_t> header;
  if (!kvx::BuildDocumentHeader(head, s, header)) return false;
  kvx::DocumentPieces pieces;
  pieces.header = header;
  for (const auto& blob : d.blobs) pieces.pages.emplace_back(blob);
  kvx::FileSink sink(*d.file);
  return kvx::AssembleDocument(pieces, sink) && d.file->Commit();
}

}  // namespace

PAGEWRIGHT_API KVXWRIT_Document* KVXWRIT_StartDoc(const char* name, const char* path, int32_t kind,
                                                  int32_t quality, int32_t direction,
                                                  int32_t resolution, const uint8_t* options) {
  try {
    const int jpeg_quality = pagewright::PictureJpegQuality(quality);
    if (!path || !*path || kind != kPlainDocument || jpeg_quality <= 0 ||
        (direction != 1 && direction != 2) || (resolution != 180 && resolution != 300))
      return nullptr;
    const std::string os_path = platform::AnsiPathToOs(path);
    if (os_path.empty()) return nullptr;
    auto d = std::make_unique<KVXWRIT_Document>();
    // The file's folder is checked now: the temporary file the document is
    // written through is made at once.
    d->file = std::make_unique<platform::AtomicFileWriter>(os_path);
    if (!d->file->ok()) return nullptr;
    d->version = resolution == 180 ? 24 : 25;
    d->resolution = kvx::ResolutionForVersion(d->version);
    d->jpeg_quality = jpeg_quality;
    d->direction = static_cast<uint8_t>(direction);
    if (options) std::memcpy(d->options.data(), options, d->options.size());
    if (name) d->name = name;
    LiveDocuments().insert(d.get());
    return d.release();
  } catch (...) {
    return nullptr;
  }
}

PAGEWRIGHT_API int32_t KVXWRIT_RegistGraphicObject(KVXWRIT_Document* document,
                                                   const KVXWRIT_Picture* picture) {
  try {
    if (!picture) return -1;
    return Register(document, picture, picture->width, picture->height);
  } catch (...) {
    return -1;
  }
}

PAGEWRIGHT_API int32_t KVXWRIT_RegistGraphicObjectResize(KVXWRIT_Document* document,
                                                         const KVXWRIT_Picture* picture,
                                                         int32_t width, int32_t height) {
  try {
    return Register(document, picture, width, height);
  } catch (...) {
    return -1;
  }
}

PAGEWRIGHT_API KVXWRIT_Page* KVXWRIT_StartPage(KVXWRIT_Document* document, int32_t width,
                                               int32_t height, int32_t dpi) {
  try {
    if (!Live(document) || document->open_page || document->blobs.size() >= kvx::kMaxPages ||
        width <= 0 || height <= 0 || dpi <= 0 || dpi > kMaxPictureDpi)
      return nullptr;
    const int64_t w = int64_t{width} * 72 / dpi, h = int64_t{height} * 72 / dpi;
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) return nullptr;
    auto page = std::make_unique<KVXWRIT_Page>();
    page->width = width;
    page->height = height;
    page->dpi = dpi;
    page->size = {static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    document->open_page = std::move(page);
    return document->open_page.get();
  } catch (...) {
    return nullptr;
  }
}

PAGEWRIGHT_API int32_t KVXWRIT_InputImage(KVXWRIT_Page* page, int32_t x, int32_t y, int32_t width,
                                          int32_t height, int32_t object) {
  try {
    KVXWRIT_Document* d = OwnerOf(page);
    if (!d || object < 0 || static_cast<size_t>(object) >= d->objects.size() || x < 0 || y < 0 ||
        page->placements.size() >= kMaxPlacements)
      return -1;
    const GraphicObject& o = d->objects[static_cast<size_t>(object)];
    if (width != o.width || height != o.height) return -1;
    const int64_t dx = ToDocumentPixels(x, *d, *page), dy = ToDocumentPixels(y, *d, *page);
    if (dx > kMaxSide || dy > kMaxSide) return -1;
    page->placements.push_back(
        {static_cast<size_t>(object), static_cast<uint16_t>(dx), static_cast<uint16_t>(dy)});
    return 1;
  } catch (...) {
    return -1;
  }
}

PAGEWRIGHT_API int32_t KVXWRIT_EndPage(KVXWRIT_Document* document, KVXWRIT_Page* page) {
  try {
    if (!Live(document) || !page || document->open_page.get() != page) return -1;
    return EndOpenPage(*document) ? 1 : -1;
  } catch (...) {
    return -1;
  }
}

PAGEWRIGHT_API int32_t KVXWRIT_EndDoc(KVXWRIT_Document* document) {
  if (!Live(document)) return 0;
  LiveDocuments().erase(document);
  std::unique_ptr<KVXWRIT_Document> d(document);
  try {
    d->open_page.reset();
    return WriteDocument(*d) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
