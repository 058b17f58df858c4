/*
 * Checks the outer shell of a document: packed blocks, the version line, the page table, the
 * checksum and the final assembly. The block tests pack known bytes, look at the length words in
 * the result and read it back through a ByteReader. The assembler tests join prefix, table,
 * header, pages and trailer and check where each part lands. Two tests also compare with separate
 * code in testsupport, so a mistake shared by the library's writer and reader would still show.
 */
#include "kvx/format/container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/support/doc_builder.h"

using namespace kvx;
using testsupport::Bytes;

namespace {

Bytes Raw(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

// Does no bounds check: at + 4 must not exceed b.size().
uint32_t Word(const Bytes& b, size_t at) {
  return platform::LoadU32(b.data() + at);
}

}  // namespace

// A block is the raw length, the stored length, then the data from byte 8. With kBySize the raw
// length alone tells the reader whether the data is deflated, so both sides must switch between 50
// and 51. kAlways deflates even an empty block.
TEST(PackedBlock, StoredUpTo50AndDeflatedFrom51) {
  struct Case {
    size_t raw;
    Packing packing;
    bool compressed;
  } cases[] = {
      {0, Packing::kBySize, false}, {50, Packing::kBySize, false}, {51, Packing::kBySize, true},
      {4, Packing::kAlways, true},  {0, Packing::kAlways, true},   {5000, Packing::kBySize, true},
  };
  for (const auto& c : cases) {
    Bytes raw = Raw(c.raw);
    ByteWriter w;
    ASSERT_TRUE(PackBlock(w, raw, c.packing));
    const Bytes& out = w.buffer();
    EXPECT_EQ(Word(out, 0), c.raw);
    if (c.compressed) {
      // The stored bytes are zlib data that inflate to the raw bytes.
      Bytes back(c.raw + 1);
      // Goes in as the capacity and comes back as the inflated size. The spare byte lets a stream
      // that is one byte too long show up in the comparison, and keeps the buffer non-empty when
      // raw is 0.
      uLongf len = back.size();
      ASSERT_EQ(uncompress(back.data(), &len, out.data() + 8, Word(out, 4)), Z_OK) << c.raw;
      back.resize(len);
      EXPECT_EQ(back, raw);
    } else {
      EXPECT_EQ(Word(out, 4), c.raw);
      EXPECT_EQ(Bytes(out.begin() + 8, out.end()), raw);
    }
    ByteReader r(out.data(), out.size());
    Bytes got;
    ASSERT_TRUE(UnpackBlock(r, got, c.packing));
    EXPECT_EQ(got, raw);
    EXPECT_TRUE(r.at_end());
  }
}

TEST(PackedBlock, DamagedBlocksAreRefused) {
  ByteWriter good;
  ASSERT_TRUE(PackBlock(good, Raw(400)));
  const Bytes base = good.buffer();
  // A refusal must also leave the reader in its failed state, so that a caller checking only
  // r.ok() notices it.
  auto refused = [](Bytes b, Packing p = Packing::kBySize) {
    ByteReader r(b.data(), b.size());
    Bytes out;
    return !UnpackBlock(r, out, p) && !r.ok();
  };
  // The stored length still counts the three bytes that were cut off.
  Bytes truncated(base.begin(), base.end() - 3);
  EXPECT_TRUE(refused(truncated));
  Bytes huge_stored = base;
  platform::StoreU32(huge_stored.data() + 4, 0xFFFFFFF0u);
  EXPECT_TRUE(refused(huge_stored));
  Bytes huge_raw = base;  // claims far more than zlib can expand to
  platform::StoreU32(huge_raw.data(), 0x7FFFFFFFu);
  EXPECT_TRUE(refused(huge_raw));
  Bytes wrong_raw = base;  // inflates to fewer bytes than claimed
  platform::StoreU32(wrong_raw.data(), 401);
  EXPECT_TRUE(refused(wrong_raw));
  Bytes garbage = base;
  // Starts at 8 to keep both length words intact, so only the zlib data can cause the refusal.
  for (size_t i = 8; i < garbage.size(); ++i) garbage[i] ^= 0x5A;
  EXPECT_TRUE(refused(garbage));
  // A stored block whose raw length exceeds what is stored.
  Bytes stored = {10, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4};
  // Raw length 10 is within the 50-byte limit, so the data counts as stored and the two lengths,
  // 10 and 4, would have to match.
  EXPECT_TRUE(refused(stored));
  Bytes empty;
  EXPECT_TRUE(refused(empty));
}

// Resolution does not simply rise with the version: 21 gives 300, 24 drops to 180 and 25 is back
// at 300.
TEST(VersionLine, ResolutionFollowsTheVersion) {
  struct Case {
    int version;
    int dpi;
  } cases[] = {{12, 120}, {13, 180}, {14, 75},  {20, 180}, {21, 300},
               {24, 180}, {25, 300}, {27, 300}, {30, 180}, {31, 300}};
  for (const auto& c : cases) {
    VersionLine line = MakeVersionLine(c.version);
    EXPECT_TRUE(LooksLikeVersionLine(line.data(), line.size()));
    EXPECT_EQ(VersionFromLine(line.data()), c.version);
    EXPECT_EQ(ResolutionForVersion(c.version), c.dpi) << c.version;
  }
  VersionLine v24 = MakeVersionLine(24);
  EXPECT_EQ(std::string(v24.begin(), v24.end()), "KVX V2.4\r\n\r\n");
}

// Zero still takes one bit, and the result stops at 16: 1 << 20 would need 21 bits but gives 16.
TEST(BitWidth, SmallestWidthThatHoldsTheValue) {
  struct Case {
    uint32_t value;
    int bits;
  } cases[] = {{0, 1},   {1, 1},     {2, 2},      {3, 2},      {4, 3},      {255, 8},
               {256, 9}, {2479, 12}, {32767, 15}, {32768, 16}, {65535, 16}, {1u << 20, 16}};
  for (const auto& c : cases) EXPECT_EQ(BitWidth(c.value), c.bits) << c.value;
  // A point is 1/72 inch: 595 * 300 / 72 is 2479.17, giving 2479, while 842 * 180 / 72 is exactly
  // 2105.
  EXPECT_EQ(PointsToPixels(595, 300), 2479u);
  EXPECT_EQ(PointsToPixels(842, 180), 2105u);
}

TEST(PageTable, RefusesZeroPagesAndTablesBeyondTheData) {
  // Count 2, page offsets 16 and 20, then the end offset 24. The version line follows the table,
  // at 4 + 3 * 4 = 16.
  Bytes ok = {2, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0, 24, 0, 0, 0};
  ByteReader r(ok.data(), ok.size());
  PageTable t;
  ASSERT_TRUE(ReadPageTable(r, t));
  EXPECT_EQ(t.count, 2u);
  EXPECT_EQ(t.end_offset(), 24u);
  EXPECT_EQ(t.version_line_offset(), 16u);

  Bytes zero = {0, 0, 0, 0, 0, 0, 0, 0};
  ByteReader rz(zero.data(), zero.size());
  EXPECT_FALSE(ReadPageTable(rz, t));
  // With this count, a table size of 4 * (count + 2) worked out in 32 bits would wrap to 4 and
  // seem to fit the eight bytes.
  Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  ByteReader rh(huge.data(), huge.size());
  EXPECT_FALSE(ReadPageTable(rh, t));
}

TEST(WeightedSum, CyclesThreeWeightsFromTheFirstByteAndWraps) {
  const uint8_t bytes[] = {1, 1, 1, 1, 2};
  uint32_t want = kChecksumWeights[0] + kChecksumWeights[1] + kChecksumWeights[2] +
                  kChecksumWeights[0] + 2 * kChecksumWeights[1];
  EXPECT_EQ(WeightedByteSum(bytes), want);
  // Fed in pieces of any size it gives the same sum.
  WeightedSum s;
  s.Add(bytes, 1);
  // Starts at the second weight, so the place in the cycle of three has to carry over between
  // calls.
  s.Add(bytes + 1, 3);
  s.Add(bytes + 4, 1);
  EXPECT_EQ(s.value(), want);
  // Wraps at 32 bits.
  Bytes big(20'000'000, 0xFF);
  uint64_t exact = 0;
  for (size_t i = 0; i < big.size(); ++i) exact += 0xFFull * kChecksumWeights[i % 3];
  EXPECT_EQ(WeightedByteSum(big), static_cast<uint32_t>(exact));
  EXPECT_EQ(testsupport::TrailerSum(big.data(), big.size()), static_cast<uint32_t>(exact));
}

TEST(Assembler, LaysOutTableBodyPagesAndTrailer) {
  Bytes header = {'H', 'E', 'A', 'D'};
  Bytes p0 = {1, 2, 3}, p1 = {4, 5};
  Bytes prefix = Raw(100);
  for (bool with_prefix : {false, true}) {
    DocumentPieces pieces;
    if (with_prefix) pieces.prefix = prefix;
    pieces.header = header;
    pieces.pages = {p0, p1};
    Bytes out;
    ASSERT_TRUE(AssembleDocument(pieces, out));
    size_t P = with_prefix ? prefix.size() : 0;
    // Table 16, header 4, pages 3 and 2, trailer 8: 33 bytes, or 133 with the prefix.
    ASSERT_EQ(out.size(), P + 16 + 4 + 3 + 2 + 8);
    EXPECT_EQ(Word(out, P), 2u);
    // Offsets count from the table and are the same with or without a prefix.
    EXPECT_EQ(Word(out, P + 4), 20u);
    EXPECT_EQ(Word(out, P + 8), 23u);
    EXPECT_EQ(Word(out, P + 12), 25u);
    size_t trailer = out.size() - 8;
    // The sum covers everything before the trailer, prefix included; the word after it tells where
    // the table starts.
    EXPECT_EQ(Word(out, trailer), WeightedByteSum(std::span(out.data(), trailer)));
    EXPECT_EQ(Word(out, trailer + 4), P);
  }
  DocumentPieces none;
  Bytes out;
  EXPECT_FALSE(AssembleDocument(none, out));
}

TEST(Assembler, MatchesTheIndependentBuilder) {
  testsupport::DocSpec spec;
  spec.pages = {testsupport::EmptyPageBlob(), testsupport::EmptyPageBlob()};
  spec.prefix = Raw(300);
  testsupport::BuiltDocument doc = testsupport::BuildDocument(spec);
  // The header piece runs from the version line to the first page. Offsets count from the table,
  // so table_at is added to get a position in the file.
  Bytes header(doc.bytes.begin() + doc.version_line_at,
               doc.bytes.begin() + doc.table_at + doc.offsets[0]);
  DocumentPieces pieces;
  pieces.prefix = spec.prefix;
  pieces.header = header;
  pieces.pages = {spec.pages[0], spec.pages[1]};
  Bytes out;
  ASSERT_TRUE(AssembleDocument(pieces, out));
  EXPECT_EQ(out, doc.bytes);
}
