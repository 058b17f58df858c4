/*
 * Tests the files of the spool folder: page rasters, ownership grids, text records, the file map
 * block and names, and then the choice of page numbers and of the folder itself. Encoders are
 * checked by reading their output back or by comparing it byte for byte with files built here by
 * plain zlib calls. Decoders also get damaged or lying input, which they must refuse without
 * spending memory on what it claims. The code page and the system version come from environment
 * variables of the whole process, so the tests that set them unset them at their end.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "platform/base/bytes.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/config/registry.h"
#include "spool/spool_files.h"
#include "tests/support/memory_probe.h"
#include "tests/support/scratch.h"

using namespace spool;

// The page number takes four digits. A continuation band keeps the page's name and replaces the
// extension with its own number in three digits, so band 1 of kvx0003.gra is kvx0003.001.
TEST(SpoolNames, PageAndBandNames) {
  EXPECT_EQ(PageFileName(3, "gra"), "kvx0003.gra");
  EXPECT_EQ(PageFileName(9999, "txt"), "kvx9999.txt");
  EXPECT_EQ(BandFileName("/x/kvx_tmp/kvx0003.gra", 1), "/x/kvx_tmp/kvx0003.001");
  EXPECT_EQ(BandFileName("kvx0003.gra", 99), "kvx0003.099");
}

TEST(GraPageFile, RoundTripsWithPaddedRows) {
  const uint32_t width = 5, rows = 3;  // 15 bytes of pixels, 16 bytes per row
  std::vector<uint8_t> rgb(width * 3 * rows);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeGraPageFile(rgb.data(), width, rows, width * 3, file));
  // The header is four words: width, rows, bytes per row, and the length of the compressed data
  // that follows it.
  EXPECT_EQ(platform::LoadU32(file.data()), width);
  EXPECT_EQ(platform::LoadU32(file.data() + 4), rows);
  EXPECT_EQ(platform::LoadU32(file.data() + 8), 16u);
  EXPECT_EQ(platform::LoadU32(file.data() + 12), file.size() - kGraHeaderSize);
  GraRaster raster;
  ASSERT_TRUE(DecodeGraPageFile(file, raster));
  EXPECT_EQ(raster.width, width);
  EXPECT_EQ(raster.rows, rows);
  ASSERT_EQ(raster.pixels.size(), 48u);
  for (uint32_t r = 0; r < rows; ++r) {
    // Decoded rows keep their padding. Row r starts at r x 16 and not at r x 15, so a reader has
    // to step by the bytes per row and not by three times the width.
    EXPECT_TRUE(std::equal(rgb.begin() + r * 15, rgb.begin() + r * 15 + 15, raster.pixels.begin() + r * 16));
    EXPECT_EQ(raster.pixels[r * 16 + 15], 0);
  }
}

TEST(GraPageFile, DamagedHeadersAndDataAreRefused) {
  // Four pixels make 12 bytes, already a multiple of four, so the two rows inflate to exactly 24
  // bytes. Each case below changes one header word against that: 3 rows would need 36 bytes and 1
  // row only 12.
  std::vector<uint8_t> rgb(4 * 3 * 2, 0xFF), file;
  ASSERT_TRUE(EncodeGraPageFile(rgb.data(), 4, 2, 12, file));
  GraRaster raster;
  auto refused = [&](std::vector<uint8_t> f) { return !DecodeGraPageFile(f, raster); };
  auto with_word = [&](size_t at, uint32_t v) {
    auto f = file;
    platform::StoreU32(f.data() + at, v);
    return f;
  };
  EXPECT_TRUE(refused(with_word(8, 11)));                // bytes per row below 3 x width
  EXPECT_TRUE(refused(with_word(4, 3)));                 // inflates to fewer bytes than rows x bpr
  EXPECT_TRUE(refused(with_word(4, 1)));                 // inflates to more
  // In 32 bits this length plus 16 is 0, so a sum that wraps would seem to fit into the file.
  EXPECT_TRUE(refused(with_word(12, 0xFFFFFFF0u)));      // data beyond the file
  // At 12 bytes a row this claims about 24 GiB, which has to be refused before memory is taken for
  // it.
  EXPECT_TRUE(refused(with_word(4, 0x7FFFFFFFu)));       // raster beyond the limit
  EXPECT_TRUE(refused(with_word(0, 0x80000000u)));       // 3 x width beyond 32 bits
  // Ten bytes end within the third word of the header.
  EXPECT_TRUE(refused(std::vector<uint8_t>(file.begin(), file.begin() + 10)));
  auto garbage = file;
  // The header stays true here, so the refusal can come only from the compressed data.
  for (size_t i = kGraHeaderSize; i < garbage.size(); ++i) garbage[i] ^= 0xA5;
  EXPECT_TRUE(refused(garbage));
}

namespace {

std::vector<uint8_t> GraHeader(uint32_t width, uint32_t rows, uint32_t bpr, uint32_t len) {
  std::vector<uint8_t> f(kGraHeaderSize);
  platform::StoreU32(f.data(), width);
  platform::StoreU32(f.data() + 4, rows);
  platform::StoreU32(f.data() + 8, bpr);
  platform::StoreU32(f.data() + 12, len);
  return f;
}

constexpr int64_t kMiB = 1 << 20;

}  // namespace

// The size in a header is only a claim. Decoding must take memory in step with the data really
// present, or a tiny file could cost a gigabyte.
TEST(GraPageFile, WhatAFileCostsFollowsTheDataItHolds) {
  // A header alone that claims a raster of 1 GiB.
  const std::vector<uint8_t> bomb = GraHeader(1, 1u << 28, 4, 0);
  // A short stream padded to 1 MiB, claiming what 1 MiB of data could
  // inflate to.
  std::vector<uint8_t> small(1000, 7), z(compressBound(small.size()));
  uLongf zlen = z.size();
  ASSERT_EQ(compress(z.data(), &zlen, small.data(), small.size()), Z_OK);
  // Deflate can shrink data to about 1/1032, so 1 MiB of it could hold the 2^28 rows of 4 bytes
  // claimed here. A check of the claim against the data length therefore lets this file pass. The
  // stream inside ends after 1000 bytes, and what is allocated has to follow that.
  std::vector<uint8_t> padded = GraHeader(1, 1u << 28, 4, 1 << 20);
  padded.insert(padded.end(), z.begin(), z.begin() + zlen);
  padded.resize(kGraHeaderSize + (1 << 20), 0);

  for (const std::vector<uint8_t>& file : {bomb, padded}) {
    const auto peak = testsupport::PeakMemoryGrowth([&] {
      GraRaster raster;
      return DecodeGraPageFile(file, raster) ? 1 : 0;
    });
    ASSERT_GE(peak.growth, 0);
    // The bound leaves room for the 1 MiB of input and for working buffers, but is far below the 1
    // GiB claimed.
    EXPECT_LT(peak.growth, 16 * kMiB);
    EXPECT_EQ(peak.result, 0);
  }

  // A large page that compresses well still reads whole.
  const uint32_t width = 2048, rows = 1024;
  // These 6 MiB shrink to less than 64 KiB, so a limit on the compression ratio that is too strict
  // would refuse an honest page. A row of 2048 x 3 bytes needs no padding, which is why the
  // decoded pixels can be compared with the input directly.
  std::vector<uint8_t> white(width * 3ull * rows, 0xFF), file;
  // One odd byte at the very end shows whether the raster was read to its last byte.
  white[white.size() - 1] = 7;
  ASSERT_TRUE(EncodeGraPageFile(white.data(), width, rows, width * 3, file));
  ASSERT_LT(file.size(), 64u * 1024);
  GraRaster raster;
  ASSERT_TRUE(DecodeGraPageFile(file, raster));
  EXPECT_EQ(raster.pixels, white);
}

TEST(OwnershipGrid, MustInflateToExactlyTheGrid) {
  std::vector<uint8_t> cells(kGridBytes, 0), file, back;
  // A cell takes two bytes. With 1000 cells to a row this is cell 7 of row 500, at byte 1000014.
  cells[2 * (500 * 1000 + 7)] = 3;
  ASSERT_TRUE(EncodeOwnershipGrid(cells, file));
  ASSERT_TRUE(DecodeOwnershipGrid(file, back));
  EXPECT_EQ(back, cells);
  // This stream and the next are sound zlib data and differ from a grid only in length: far too
  // short here, and one cell too long below.
  std::vector<uint8_t> small(1000), zsmall(compressBound(1000));
  uLongf len = zsmall.size();
  ASSERT_EQ(compress(zsmall.data(), &len, small.data(), small.size()), Z_OK);
  zsmall.resize(len);
  EXPECT_FALSE(DecodeOwnershipGrid(zsmall, back));
  std::vector<uint8_t> big(kGridBytes + 2), zbig(compressBound(big.size()));
  len = zbig.size();
  ASSERT_EQ(compress(zbig.data(), &len, big.data(), big.size()), Z_OK);
  zbig.resize(len);
  EXPECT_FALSE(DecodeOwnershipGrid(zbig, back));
  EXPECT_FALSE(DecodeOwnershipGrid({}, back));
}

namespace {

// The compress call works at zlib's default level. The encoder's output is compared with this byte
// for byte, so another level or strategy there would fail the tests even where the data inflates
// to the same bytes.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> z(compressBound(raw.size()));
  uLongf len = z.size();
  EXPECT_EQ(compress(z.data(), &len, raw.data(), raw.size()), Z_OK);
  // The buffer was sized for the worst case; compress has put the length really used into len.
  z.resize(len);
  return z;
}

// The file of a band as one compression of its rows, padding zero.
std::vector<uint8_t> ExpectedBand(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t rows) {
  // A row is rounded up to a multiple of four bytes: 13 pixels make 39 bytes and a row of 40.
  const size_t row = GraRowBytes(width);
  std::vector<uint8_t> raw(row * rows, 0);
  for (uint32_t r = 0; r < rows; ++r)
    std::copy_n(rgb.begin() + r * width * 3, width * 3, raw.begin() + r * row);
  std::vector<uint8_t> z = Zlib(raw), file(kGraHeaderSize);
  platform::StoreU32(file.data(), width);
  platform::StoreU32(file.data() + 4, rows);
  platform::StoreU32(file.data() + 8, static_cast<uint32_t>(row));
  platform::StoreU32(file.data() + 12, static_cast<uint32_t>(z.size()));
  file.insert(file.end(), z.begin(), z.end());
  return file;
}

// Rows `stride` bytes apart, the bytes between them `pad`.
std::vector<uint8_t> Strided(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t rows,
                             size_t stride, uint8_t pad) {
  // Filling with the pad value first leaves it standing between the rows, where a careless encoder
  // would pick it up.
  std::vector<uint8_t> out(stride * rows, pad);
  for (uint32_t r = 0; r < rows; ++r)
    std::copy_n(rgb.begin() + r * width * 3, width * 3, out.begin() + r * stride);
  return out;
}

// Most significant bit first, rows of 4 bytes; a set bit is white.
std::vector<uint8_t> OneBit(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t rows) {
  // 13 pixels need 2 bytes, which the rounding makes 4.
  const size_t row = ((width + 7) / 8 + 3) & ~size_t{3};
  // Only the first byte of a pixel is looked at, so this suits images of pure black and white
  // alone. Pixel 9 of a row, for example, is bit 0x40 of the row's second byte.
  std::vector<uint8_t> bits(row * rows, 0);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t x = 0; x < width; ++x)
      if (rgb[(r * width + x) * 3]) bits[r * row + x / 8] |= 0x80 >> (x % 8);
  return bits;
}

// Makes a copy of the encoder's result, so that results kept for a later comparison do not depend
// on what the encoder does with its memory in the next call.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
  return {s.begin(), s.end()};
}

}  // namespace

TEST(SpoolEncoder, EveryBandIsOneCompressionOfItsRowsWhateverCameBefore) {
  const uint32_t w = 13, h = 5;  // 39 bytes of pixels, 40 bytes per row
  const std::vector<uint8_t> white(w * h * 3, 0xFF);
  std::vector<uint8_t> black_white = white, colour(w * h * 3);
  // Counts pixels, not bytes: every third one turns black, 22 of the 65.
  for (uint32_t i = 0; i < w * h; i += 3) std::fill_n(black_white.begin() + i * 3, 3, 0);
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>(i * 7);
  // One encoder serves all the steps. Anything it keeps from one band to the next must not show in
  // the file of a later one.
  SpoolEncoder e;
  struct Step {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<uint8_t> expected;
  };
  std::vector<Step> steps;
  auto rgb = [&](const char* what, const std::vector<uint8_t>& p, size_t stride, uint8_t pad) {
    // The strided copy is a temporary that lives to the end of this statement, long enough for the
    // encoder to read it and for Bytes to copy the result.
    steps.push_back({what, Bytes(e.Band(Strided(p, w, h, stride, pad).data(), w, h, stride)),
                     ExpectedBand(p, w, h)});
  };
  auto bits = [&](const char* what, const std::vector<uint8_t>& p) {
    steps.push_back({what, Bytes(e.OneBitBand(OneBit(p, w, h).data(), w, h)), ExpectedBand(p, w, h)});
  };
  // The order matters. The first three steps give the same picture with different strides and
  // padding and must give the same file. White then comes before and after other bands, as RGB and
  // as one bit, so a stored white band that was overwritten, or that depended on the kind of
  // input, would be noticed.
  rgb("colour, rows as the file holds them", colour, 40, 0);
  rgb("colour, padding not zero", colour, 40, 0x55);
  rgb("colour, rows unpadded", colour, 39, 0);
  rgb("white, first of its size", white, 40, 0);
  rgb("colour after white", colour, 44, 0xFF);
  rgb("white again, padding not zero", white, 40, 0xAA);
  bits("white as one bit", white);
  bits("black and white as one bit", black_white);
  bits("white after black and white", white);
  for (const Step& s : steps) EXPECT_EQ(s.file, s.expected) << s.what;

  // Another size of white is compressed for itself.
  const std::vector<uint8_t> taller(w * (h + 1) * 3, 0xFF);
  EXPECT_EQ(Bytes(e.OneBitBand(OneBit(taller, w, h + 1).data(), w, h + 1)),
            ExpectedBand(taller, w, h + 1));

  // The empty grid comes before and after one with a used cell, so a stored result that the other
  // grid has changed would show.
  std::vector<uint8_t> empty(kGridBytes, 0), cells = empty;
  cells[2 * (500 * 1000 + 7)] = 3;
  EXPECT_EQ(Bytes(e.Grid(empty)), Zlib(empty));
  EXPECT_EQ(Bytes(e.Grid(cells)), Zlib(cells));
  EXPECT_EQ(Bytes(e.Grid(empty)), Zlib(empty));
  // A grid that is one byte short gives an empty result instead of a file.
  EXPECT_TRUE(e.Grid(std::vector<uint8_t>(kGridBytes - 1)).empty());
}

TEST(TextOutRecord, LinesParseBackIntoTheirFields) {
  const uint16_t codes[] = {0xAC00, 66, 67};
  // Four numbers for each code. The same twelve go into each case, and only the boxes of the codes
  // really written may appear in the line.
  const int32_t boxes[] = {-5, 0, 10, 12, 5, 0, 10, 12, 15, 0, 10, 12};
  struct Case {
    uint32_t count_word;
    const char* face;
    size_t code_count;
    const char* line;
  };
  const Case cases[] = {
      {2, "Batang", 3, "-1,2,30,40,255,128,1,16384,0,2,Batang,44032,66,-5,0,10,12,5,0,10,12,\r\n"},
      // Bit 15: count AND 0x7FFF codes, the count word itself as passed.
      {0x8001, "@Gulim", 3, "-1,2,30,40,255,128,1,16384,0,32769,@Gulim,44032,-5,0,10,12,\r\n"},
      // A comma or control byte of the face name would shift every later field.
      {0, "A,b\tc\x7f", 3, "-1,2,30,40,255,128,1,16384,0,0,A b c ,\r\n"},
      {3, "Short", 2, ""},  // fewer codes than the count word says
  };
  // A count word of 0x8001 has 1 in its low 15 bits, so one code and one box are written although
  // three are passed, while the field itself reads 32769. When the count exceeds the codes given,
  // as in the last case, the whole record is left out and the result is empty.
  for (const Case& c : cases) {
    TextRun run;
    run.x1 = -1;
    run.y1 = 2;
    run.x2 = 30;
    run.y2 = 40;
    // The colour has red in its lowest byte: FF, 80 and 01 become the fields 255,128,1.
    run.colour = 0x000180FF;
    run.style = 0x4000;
    run.count_word = c.count_word;
    run.face = c.face;
    run.codes = std::span<const uint16_t>(codes, c.code_count);
    run.boxes = boxes;
    EXPECT_EQ(FormatTextOutRecord(run), c.line) << c.face;
  }
}

TEST(TextOutRecord, ReadingGivesBackTheWrittenFields) {
  const uint16_t codes[] = {0xAC00, 66};
  const int32_t boxes[] = {-5, 0, 10, 12, 5, -7, 10, 12};
  TextRun run;
  run.x1 = -1;
  run.y1 = 2;
  run.x2 = 30;
  run.y2 = 40;
  run.colour = 0x000180FF;
  run.style = 0x4000;
  run.glyph_source = 99998;
  // Two codes with bit 15 set; the reader must give back the full word and not the bare count.
  run.count_word = 0x8002;
  // The line is written with the @, but the reader gives the face back without it.
  run.face = "@Gulim";
  run.codes = codes;
  run.boxes = boxes;
  const std::string face(40, 'f');
  std::string text = FormatTextOutRecord(run);
  // Announces three characters but gives one code and no box; the face is
  // cut; the bytes after the last CR are no line.
  text += "1,2,3,4,0,0,0,0,0,3,\x01" + face + ",65,\r\n9,9,";
  struct Line {
    int32_t x1, y1;
    uint32_t colour, count_word;
    std::string face;
    std::vector<uint16_t> codes;
    std::vector<int32_t> boxes;
  };
  // Collects lines until there are as many as asked for; the callback's false then stops the
  // reader. Codes and boxes are views in the run, so they are copied before the callback returns.
  auto read = [&](size_t keep) {
    std::vector<Line> lines;
    ReadTextOutRecords(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                       [&](const TextRun& r) {
                         lines.push_back({r.x1, r.y1, r.colour, r.count_word, std::string(r.face),
                                          {r.codes.begin(), r.codes.end()},
                                          {r.boxes.begin(), r.boxes.end()}});
                         return lines.size() < keep;
                       });
    return lines;
  };
  const std::vector<Line> lines = read(10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::tie(lines[0].x1, lines[0].y1, lines[0].colour, lines[0].count_word, lines[0].face),
            std::make_tuple(-1, 2, 0x000180FFu, 0x8002u, std::string("Gulim")));
  EXPECT_EQ(lines[0].codes, (std::vector<uint16_t>{0xAC00, 66}));
  EXPECT_EQ(lines[0].boxes, std::vector<int32_t>(std::begin(boxes), std::end(boxes)));
  // The field starts with the byte 0x01, which is not given back either, and only the f's up to
  // the limit remain.
  EXPECT_EQ(lines[1].face, face.substr(0, kMaxFaceBytes));
  EXPECT_EQ(lines[1].codes, (std::vector<uint16_t>{65}));
  // A code without a box in the line gets four zeros, so there are four numbers for each code here
  // too.
  EXPECT_EQ(lines[1].boxes, (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(read(1).size(), 1u);  // the reader stops when told to
}

TEST(FileMapData, SlotsAreCutTerminatedAndZeroFilled) {
  // The slot holds 259 units and a terminator, and the pair takes units 258 and 259. A plain cut
  // would keep half of it, so the whole pair is dropped and unit 258 is zero.
  std::u16string long_name(258, u'n');
  long_name += u"\xD83D\xDE00";  // a pair across the cut at 259 units
  const std::u16string_view slots[] = {long_name, u"-7"};
  FileMapBlock block = BuildFileMapData(slots);
  // Five slots of 260 units of two bytes.
  static_assert(sizeof(FileMapBlock) == 2600);
  EXPECT_EQ(FileMapSlot(block, 0), std::u16string(258, u'n'));
  EXPECT_EQ(platform::LoadU16(block.data() + 2 * 258), 0);
  EXPECT_EQ(FileMapSlot(block, 1), u"-7");
  // Slot 1 starts at byte 520 and "-7" takes four bytes. From byte 524 to the end all is zero, the
  // unused slots included.
  for (size_t i = 2 * 260 + 4; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
  // A slot without a terminator reads as its first 259 units.
  FileMapBlock full;
  full.fill('z');
  EXPECT_EQ(FileMapSlot(full, 4).size(), 259u);
  // The slots run from 0 to 4; a number beyond them reads as empty.
  EXPECT_TRUE(FileMapSlot(full, 5).empty());
}

TEST(NameFile, NamesConvertToTheCodePageAndCutBetweenCharacters) {
  struct Case {
    const char* codepage;
    std::u16string name;
    size_t max;
    std::string want;
  };
  // In code page 949 each of these syllables takes two bytes. A limit of 5 holds two of them, and
  // the fifth byte stays unused. The limit counts bytes of the result and not units of the name.
  const Case cases[] = {
      {"1252", u"Caf\u00e9 \u4e2d", 259, "Caf\xe9 ?"},        // a character the code page lacks
      {"949", u"\uD55C\uAE00\uD55C", 5, "\xC7\xD1\xB1\xDB"},  // never half a character
      {"1252", std::u16string(300, u'a'), 259, std::string(259, 'a')},
  };
  for (const Case& c : cases) {
    setenv("KVX_CODEPAGE", c.codepage, 1);
    EXPECT_EQ(NameToAnsi(c.name, c.max), c.want) << c.codepage;
  }
  unsetenv("KVX_CODEPAGE");
}

TEST(PageNumbers, TheLowestNumberFreeForEveryExtension) {
  testsupport::ScratchDir dir("numbers");
  const std::string_view exts[] = {"txt", "gra", "grd"};
  EXPECT_EQ(FindFreePageNumber(dir.path(), exts), 0);
  testsupport::WriteFile(dir.file("kvx0000.txt"), {});
  testsupport::WriteFile(dir.file("kvx0001.grd"), {});
  testsupport::WriteFile(dir.file("kvx0002.001"), {});  // a continuation band takes no number
  // Number 0 is taken by a .txt and 1 by a .grd, and one file is enough to block a number for all
  // the extensions asked about. 2 is free because .001 is not among them.
  EXPECT_EQ(FindFreePageNumber(dir.path(), exts), 2);
  // Asked about "gra" alone, the search starts again at 0, since none of the files has that
  // extension.
  EXPECT_EQ(FindFreePageNumber(dir.path(), std::span(exts).subspan(1, 1)), 0);
}

TEST(SpoolFolderRule, KnownFolderOnVistaRegistryBefore) {
  const std::string root = platform::MachineRoot();
  std::string folder;
  ASSERT_EQ(ResolveSpoolFolder(folder), FolderStatus::kOk);
  EXPECT_EQ(platform::AnsiPathToOs(folder), root + "/Users/User/AppData/LocalLow/KVXVORNA/kvx_tmp");
  EXPECT_TRUE(testsupport::Exists(platform::AnsiPathToOs(folder)));

  // With this version the folder comes from the registry. The steps below follow the order in
  // which that can fail: no key, a key without a value, and then values that cannot be used.
  setenv("KVX_OS_VERSION", "5.1.2600", 1);
  EXPECT_EQ(ResolveSpoolFolder(folder), FolderStatus::kNoRegistryKey);
  platform::HKey key = 0;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::kHkeyLocalMachine, kSettingsKey, &key), 0);
  EXPECT_EQ(ResolveSpoolFolder(folder), FolderStatus::kNoInstallPath);
  // The size is passed apart from the text, so that a value can be stored without its terminator.
  auto set = [&](const std::string& v, uint32_t size) {
    platform::RegSetValueExA(key, kInstallPathValue, platform::kRegSz,
                             reinterpret_cast<const uint8_t*>(v.c_str()), size);
  };
  set(std::string(259, 'p'), 260);  // fits with its terminator, but leaves no room for files
  // With "\kvx_tmp" added, the 259 characters grow to 267.
  EXPECT_EQ(ResolveSpoolFolder(folder), FolderStatus::kTooLong);
  set(std::string(260, 'p'), 260);  // no room for the terminator
  EXPECT_EQ(ResolveSpoolFolder(folder), FolderStatus::kNoInstallPath);
  set("", 1);
  // An empty path counts as no path at all.
  EXPECT_EQ(ResolveSpoolFolder(folder), FolderStatus::kNoInstallPath);
  const std::string install = root + "\\Dexmo";
  set(install, static_cast<uint32_t>(install.size() + 1));
  // The status tells that the path could be worked out, not that the folder exists.
  EXPECT_EQ(ResolveSpoolFolder(folder), FolderStatus::kOk);
  EXPECT_EQ(folder, install + "\\kvx_tmp");
  EXPECT_FALSE(testsupport::Exists(root + "/Dexmo/kvx_tmp"));  // one level only: Dexmo is missing
  platform::RegCloseKey(key);
  // Later tests in this process would otherwise go on with the registry rule.
  unsetenv("KVX_OS_VERSION");
}
