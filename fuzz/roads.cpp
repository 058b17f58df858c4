/*
 * Turns one fuzz input into a document by two roads. Each splits the input into parts, decodes the
 * first into options, writes the others as scratch files, runs the converter page by page and lets
 * Write_KVX join the result into one file. The converter and Write_KVX share the global
 * SpoolWriter, so pages are converted before the write, and FreshWriter runs before the first
 * conversion and again after the write. A written document must then pass Checking_Virus, or Fail
 * is called.
 */
#include "fuzz/roads.h"

#include <algorithm>
#include <array>

#include "kvx.h"
#include "kvx/writer/spool_state.h"
#include "spool/spool_files.h"

namespace kvxfuzz {
namespace {

// Bits of the third spool option byte, shared by Encode and Decode. Decode ignores 0x80, and
// changing a bit changes what stored inputs mean.
constexpr uint8_t kSecondPage = 0x01, kVertical = 0x02, kOpenPassword = 0x04, kWatermark = 0x08,
                  kOwner = 0x10, kWriteSettings = 0x20, kAttached = 0x40;
constexpr size_t kSpoolOptionBytes = 8;
// Indexed by dpi_choice, so the order is part of the input format: choice 3 is 300.
constexpr std::array<int32_t, 5> kPictureDpis = {72, 150, 200, 300, 600};
constexpr int32_t kPictureQuality = 5;
constexpr int kMaxFolderPages = 3;
constexpr const char* kObjectLine = "<OBJECT id=viewer></OBJECT>";

// Reads zero past the end, so a short or empty option part still decodes.
uint8_t At(Bytes b, size_t i) {
  return i < b.size() ? b[i] : 0;
}

// Every document starts from the same writer: quality 4 would otherwise keep
// the presets of the input before.
void FreshWriter() {
  kvx::SpoolWriter_Free();
  kvx::SpoolWriter().presets = {};
  kvx::SpoolWriter().presets_set = false;
}

std::string DestinationName(int32_t type) {
  if (type == kvx::kOutputHtml) return "written.htm";
  if (type == kvx::kOutputViewer || type == kvx::kOutputViewerDevice ||
      type == kvx::kOutputViewerMixed || type == kvx::kOutputViewerAlt)
    return "written.exe";
  return "written.kvx";
}

// The same parts serve whichever page is asked for. Text and grid files are written only when
// their parts exist, so a missing file stays distinct from an empty one. Bands count from 1: part
// 6 becomes band 1, part 7 band 2.
void PutSpoolPage(const std::string& folder, const std::vector<Bytes>& parts, int page) {
  const std::string gra = folder + "/" + spool::PageFileName(page, "gra");
  Put(gra, PartOr(parts, kSpoolPage));
  if (parts.size() > kSpoolTextRecords)
    Put(folder + "/" + spool::PageFileName(page, "txt"), parts[kSpoolTextRecords]);
  if (parts.size() > kSpoolGrid)
    Put(folder + "/" + spool::PageFileName(page, "grd"), parts[kSpoolGrid]);
  for (size_t i = kSpoolFirstBand; i < parts.size(); ++i)
    Put(spool::BandFileName(gra, static_cast<int>(i - kSpoolFirstBand + 1)), parts[i]);
}

}  // namespace

// The byte order must match Decode. Type is stored less one, so type 8 is stored as 7 and comes
// back as 1 + 7 % 9 = 8; types outside 1 to 9 do not survive the round trip.
std::vector<uint8_t> SpoolOptions::Encode() const {
  const uint8_t bits = (second_page ? kSecondPage : 0) | (vertical ? kVertical : 0) |
                       (open_password ? kOpenPassword : 0) | (watermark ? kWatermark : 0) |
                       (owner ? kOwner : 0) | (write_settings ? kWriteSettings : 0) |
                       (attached ? kAttached : 0);
  return {static_cast<uint8_t>(output_type - 1),
          static_cast<uint8_t>(quality),
          bits,
          copy_paste,
          reserved,
          watermark_kind,
          html_permission,
          byte11};
}

SpoolOptions SpoolOptions::Decode(Bytes b) {
  SpoolOptions o;
  // The remainder keeps the type within 1 to 9: a byte of 255 gives 1 + 3 = 4.
  o.output_type = 1 + At(b, 0) % 9;
  o.quality = At(b, 1) % 9;
  const uint8_t bits = At(b, 2);
  o.second_page = bits & kSecondPage;
  o.vertical = bits & kVertical;
  o.open_password = bits & kOpenPassword;
  o.watermark = bits & kWatermark;
  o.owner = bits & kOwner;
  o.write_settings = bits & kWriteSettings;
  o.attached = bits & kAttached;
  // These five bytes are kept unreduced, so Encode gives them back exactly.
  o.copy_paste = At(b, 3);
  o.reserved = At(b, 4);
  o.watermark_kind = At(b, 5);
  o.html_permission = At(b, 6);
  o.byte11 = At(b, 7);
  static_assert(kSpoolOptionBytes == 8);
  return o;
}

RoadResult RunSpoolInput(Bytes input) {
  const std::vector<Bytes> parts = SplitParts(input, kSpoolFirstBand + kSpoolMaxBands);
  const SpoolOptions o = SpoolOptions::Decode(parts[kSpoolOptions]);
  FreshWriter();

  const std::string folder = Folder("kvx_tmp");
  const std::string sibling = Folder("hnc_tmp");
  const int pages = o.second_page ? 2 : 1;
  if (parts.size() > kSpoolName) Put(folder + "/name.txt", parts[kSpoolName]);
  // The first three letters of the page file name are swapped, so kvx0000.txt becomes hwp0000.txt.
  if (parts.size() > kSpoolWordText)
    for (int page = 0; page < pages; ++page)
      Put(sibling + "/" + spool::PageFileName(page, "txt").replace(0, 3, "hwp"),
          parts[kSpoolWordText]);
  for (int page = 0; page < pages; ++page) PutSpoolPage(folder, parts, page);

  // Only page 0 carries the first-page flag, and the last argument is inverted: 1 means not
  // vertical. Results are not looked at here; Write_KVX's result decides whether there is a
  // document.
  for (int page = 0; page < pages; ++page)
    Convert_KVX_File(folder.c_str(), page, pages, o.output_type, o.quality, page == 0 ? 1 : 0,
                     o.open_password ? 0x1234567u : 0, o.vertical ? 0 : 1);

  if (o.write_settings) {
    Q4MKVXWrite_SetAdminPassWord(0x89ABCDEFu);
    Q4MKVXWrite_SetPermissionEdit(1);
    // Three fields of 256 bytes, the last left empty. Copying at most 255 bytes into the zeroed
    // block keeps each text terminated, as copy adds no zero itself.
    std::vector<char> banner(3 * 256, 0);
    std::string("banner").copy(banner.data(), 255);
    std::string("http://example.com/").copy(banner.data() + 256, 255);
    Q4MKVXWrite_AddUserBanner(banner.data());
  }
  std::array<uint32_t, 32> owner{};
  owner[0] = 0x00524F57;
  owner[1] = 0x0052454E;
  // Zero-filled and one byte longer than the copy limit, so the path stays terminated. It is
  // passed either way; o.attached sets the flag beside it.
  std::vector<char> attached(255, 0);
  (folder + "/name.txt").copy(attached.data(), 254);

  RoadResult r;
  r.destination = Path(DestinationName(o.output_type));
  // Without a watermark the text is empty and the kind is -1. With one, the kind byte is reduced
  // here to 0 to 6, so 9 becomes 2.
  r.written =
      Write_KVX(r.destination.c_str(), o.copy_paste, o.reserved, kObjectLine,
                o.watermark ? "watermark" : "", o.watermark ? 0x00FF8080u : 0xFFFFFFFFu,
                o.watermark ? o.watermark_kind % 7 : -1, o.html_permission, o.attached ? 1 : 0, 0,
                attached.data(), o.byte11, o.owner ? owner.data() : nullptr,
                o.owner ? "first text" : nullptr, o.owner ? "second text" : nullptr, nullptr);
  FreshWriter();
  // HTML output is exempt from the check, and a result of 0 leaves nothing to check.
  if (r.written != 0 && o.output_type != kvx::kOutputHtml &&
      Checking_Virus(0, r.destination.c_str()) != 1)
    Fail("a written document fails the integrity test");
  return r;
}

std::vector<uint8_t> PictureOptions::Encode() const {
  return {static_cast<uint8_t>((spool_folder ? 1 : 0) | (first_form ? 2 : 0)),
          static_cast<uint8_t>(pages - 1), dpi_choice};
}

PictureOptions PictureOptions::Decode(Bytes b) {
  PictureOptions o;
  o.spool_folder = At(b, 0) & 1;
  o.first_form = At(b, 0) & 2;
  o.pages = 1 + At(b, 1) % 2;
  // Keeps the index inside kPictureDpis: a byte of 7 gives 2, which is 200 dpi.
  o.dpi_choice = At(b, 2) % kPictureDpis.size();
  return o;
}

RoadResult RunPictureInput(Bytes input) {
  const std::vector<Bytes> parts = SplitParts(input, kToc + 1);
  const PictureOptions o = PictureOptions::Decode(parts[kPictureOptions]);
  FreshWriter();
  const Bytes picture_bytes = PartOr(parts, kPicture);
  // The first two bytes alone choose the file extension and the road; anything shorter counts as a
  // JPEG.
  const bool tiff =
      picture_bytes.size() >= 2 && ((picture_bytes[0] == 'I' && picture_bytes[1] == 'I') ||
                                    (picture_bytes[0] == 'M' && picture_bytes[1] == 'M'));
  const std::string picture = Put(tiff ? "picture.tif" : "picture.jpg", picture_bytes);
  RoadResult r;
  // Returns with written still 0 and no destination, before anything has been converted.
  if (tiff && TiffHasLargePage(picture, kMaxFolderPages)) return r;
  r.destination = Path("written.kvx");

  int converted = 0;
  if (tiff && o.spool_folder) {
    const std::string folder = Folder("kvx_tmp");
    // Caps the pages at three. A result of zero or less runs no conversion, so converted stays 0
    // and Write_KVX is not called.
    const int pages =
        std::min(Make_Spool_Folder(0, folder.c_str(), picture.c_str()), kMaxFolderPages);
    for (int page = 0; page < pages; ++page)
      converted += Convert_KVX_File(folder.c_str(), page, pages, 1, kPictureQuality,
                                    page == 0 ? 1 : 0, 0, 1);
  } else {
    const std::string hidden =
        parts.size() > kHiddenText ? Put("hidden.txt", parts[kHiddenText]) : std::string();
    const std::string toc = parts.size() > kToc ? Put("toc.xml", parts[kToc]) : std::string();
    // A missing table of contents is passed as null, while missing hidden text is passed as an
    // empty path. The pointer borrows from toc, which must outlive the loop.
    const char* toc_path = toc.empty() ? nullptr : toc.c_str();
    for (int page = 0; page < o.pages; ++page)
      converted +=
          o.first_form
              ? Convert_Hidden_Text_Tif(picture.c_str(), hidden.c_str(), toc_path, page, o.pages)
              : Convert_Hidden_Text_Tif2(picture.c_str(), hidden.c_str(), toc_path, page, o.pages,
                                         kPictureDpis[o.dpi_choice]);
  }
  if (converted > 0)
    r.written = Write_KVX(r.destination.c_str(), 1, 2, "", "", 0xFFFFFFFFu, -1, 1, 0, 0, nullptr, 0,
                          nullptr, nullptr, nullptr, nullptr);
  FreshWriter();
  if (r.written != 0 && Checking_Virus(0, r.destination.c_str()) != 1)
    Fail("a written document fails the integrity test");
  return r;
}

}  // namespace kvxfuzz
