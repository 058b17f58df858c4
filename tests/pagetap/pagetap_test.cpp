/*
 * Plays print jobs into the driver's exits and checks the files they leave in the spool folder,
 * the shared memory block, the debug log and the order of the events the converter receives. A
 * JobSpec describes the pages, RunJob turns it into driver calls, and the DriverLog keeps their
 * results. Something must be waiting as the converter before a job starts, or the start is
 * refused; mostly this is a JobEventRecorder, whose WaitForEnd returns one letter per event: S for
 * the start, N for a page, E for the end. The last two tests use a child process and a thread
 * instead.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/base/diag.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/registry.h"
#include "platform/kernel/error.h"
#include "platform/kernel/objects.h"
#include "platform/kernel/objects_internal.h"
#include "platform/kernel/process.h"
#include "spool/spool_files.h"
#include "tests/support/child_process.h"
#include "tests/support/driver_harness.h"
#include "tests/support/scratch.h"

using namespace testsupport;

namespace {

// The spool folder of a Vista-or-later machine, found without creating it.
std::string LocalLow() {
  std::u16string wide;
  EXPECT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::kLocalAppDataLow, wide));
  return platform::ToUtf8(wide);
}
std::string Spool() {
  return LocalLow() + "/KVXVORNA/kvx_tmp";
}
std::string SpoolFile(const std::string& name) {
  return Spool() + "/" + name;
}

std::string Text(const std::vector<uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

// The whole log as one string, so a test looks for a message anywhere in it, not at its end.
std::string DebugLog() {
  return Text(ReadFile(platform::DebugLogPath()));
}

spool::GraRaster Band(const std::string& name) {
  spool::GraRaster r;
  EXPECT_TRUE(spool::ReadGraPageFile(SpoolFile(name), r)) << name;
  return r;
}

// The header words of a band file.
std::vector<uint32_t> HeaderWords(const std::string& name) {
  // The first four values come from the 16-byte header. The fifth is the number of bytes that
  // really follow it, to be compared with the length the header claims. A file too short for a
  // header gives an empty list.
  std::vector<uint8_t> f = ReadFile(SpoolFile(name));
  if (f.size() < 16) return {};
  return {platform::LoadU32(f.data()), platform::LoadU32(f.data() + 4),
          platform::LoadU32(f.data() + 8), platform::LoadU32(f.data() + 12),
          static_cast<uint32_t>(f.size() - 16)};
}

// The picture's rows x0..x0+w, y0..y0+h as a raster with padded rows.
std::vector<uint8_t> Expected(Picture& p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  // Rounds up to a multiple of 4: w = 5 gives 15 bytes and a row of 16. The padding stays zero, so
  // whole rasters can be compared.
  const size_t row = (w * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> out(row * h, 0);
  for (uint32_t y = 0; y < h; ++y) std::memcpy(&out[y * row], p.at(x0, y0 + y), w * 3);
  return out;
}

// Gives each code a box of four numbers, one step further right than the last: codes {72, 105} at
// (1, 0) get 1,0,1,2 and 2,0,1,2.
TextRunSpec TextAt(int32_t x1, int32_t y1, std::vector<uint16_t> codes) {
  TextRunSpec t;
  t.x1 = x1;
  t.y1 = y1;
  t.x2 = x1 + 4;
  t.y2 = y1 + 1;
  t.codes = codes;
  for (size_t i = 0; i < codes.size(); ++i)
    t.boxes.insert(t.boxes.end(), {x1 + static_cast<int32_t>(i), y1, 1, 2});
  return t;
}

// A job of three small pages.
JobSpec ThreePages(std::u16string name) {
  JobSpec job;
  job.name = std::move(name);
  for (int i = 0; i < 3; ++i) {
    PageSpec p;
    p.picture = Picture(4, 2);
    job.pages.push_back(p);
  }
  return job;
}

uint16_t Diagonal(int r, int c) {
  return r == c ? 1 : 0;
}

}  // namespace

TEST(Pagetap, FixedJobWritesExactFilesAndSignalsEveryPage) {
  // Made before the job runs, because a job that finds no converter is refused at its start.
  JobEventRecorder converter;
  JobSpec job;
  job.name = u"Report";
  job.value = 7;

  PageSpec one;  // a page as one band, with a text run and a grid
  one.picture = Picture(5, 2);
  TextRunSpec t = TextAt(1, 0, {72, 105});
  // Written lowest byte first as three decimal numbers: 0x11, 0x22, 0x33 become 17,34,51. The
  // style 0x2000 becomes 8192.
  t.colour = 0x00332211;
  t.style = 0x2000;
  one.texts.push_back(t);
  one.grid = MakeGrid(Diagonal);
  job.pages.push_back(one);

  PageSpec strips;  // three strips below each other, text in the last one
  strips.picture = Picture(6, 6);
  strips.banding = Banding::kStrips;
  // Six rows in strips of two give three bands. The text at y = 4 falls in the last one, which
  // holds rows 4 and 5.
  strips.band_size = 2;
  strips.texts.push_back(TextAt(0, 4, {65}));
  job.pages.push_back(strips);

  PageSpec bits;  // a 1-bit band of width 10
  bits.picture = Picture(10, 3);
  bits.one_bit = true;
  job.pages.push_back(bits);

  PageSpec other;  // a format that is not written
  other.picture = Picture(4, 2);
  other.first_band_format = 3;
  job.pages.push_back(other);

  DriverLog log = RunJob(job);
  EXPECT_TRUE(log.all_ok());
  // Four pages give four N, including the page whose band is not written.
  EXPECT_EQ(converter.WaitForEnd(), "SNNNNE");

  EXPECT_EQ(Text(ReadFile(SpoolFile("name.txt"))), "Report");

  // Page 0: header words (width, rows, bytes per row, length = the rest).
  std::vector<uint32_t> h = HeaderWords("kvx0000.gra");
  // Stops here if the file is missing or too short, since the lines below index the list.
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0], 5u);
  EXPECT_EQ(h[1], 2u);
  EXPECT_EQ(h[2], 16u);
  EXPECT_EQ(h[3], h[4]);
  EXPECT_EQ(Band("kvx0000.gra").pixels, Expected(one.picture, 0, 0, 5, 2));
  // The fields in order: corners 1,0,5,1, colour 17,34,51, style 8192, a 0, the count 2, the font,
  // two codes, then four numbers for each code's box.
  EXPECT_EQ(Text(ReadFile(SpoolFile("kvx0000.txt"))),
            "1,0,5,1,17,34,51,8192,0,2,Arial,72,105,1,0,1,2,2,0,1,2,\r\n");
  std::vector<uint8_t> cells;
  ASSERT_TRUE(spool::DecodeOwnershipGrid(ReadFile(SpoolFile("kvx0000.grd")), cells));
  EXPECT_EQ(cells, *one.grid);

  // Page 1: kvx0001.gra, .001, .002; the last strip's text carries page rows.
  const char* strip_files[] = {"kvx0001.gra", "kvx0001.001", "kvx0001.002"};
  for (uint32_t i = 0; i < 3; ++i) {
    spool::GraRaster r = Band(strip_files[i]);
    EXPECT_EQ(r.width, 6u);
    EXPECT_EQ(r.rows, 2u);
    EXPECT_EQ(r.pixels, Expected(strips.picture, 0, 2 * i, 6, 2)) << strip_files[i];
  }
  EXPECT_FALSE(Exists(SpoolFile("kvx0001.003")));
  EXPECT_EQ(Text(ReadFile(SpoolFile("kvx0001.txt"))), "0,4,4,5,0,0,0,0,0,1,Arial,65,0,4,1,2,\r\n");
  EXPECT_FALSE(Exists(SpoolFile("kvx0001.grd")));

  // Page 2: 30 pixel bytes and 2 bytes of padding per row, set bits white.
  spool::GraRaster b = Band("kvx0002.gra");
  EXPECT_EQ(b.width, 10u);
  EXPECT_EQ(b.bytes_per_row, 32u);
  ASSERT_EQ(b.pixels.size(), 96u);
  // A source value of 128 or more must come out as 0xFF in all three bytes, anything lower as 0.
  // Rows are 32 bytes apart, so pixel x of row y starts at y * 32 + x * 3.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      uint8_t want = bits.picture.at(x, y)[0] >= 128 ? 0xFF : 0x00;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b.pixels[y * 32 + x * 3 + k], want) << x << "," << y;
    }
  for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(b.pixels[y * 32 + 30] | b.pixels[y * 32 + 31], 0);

  // Page 3: no band file, yet its empty text file and its signal.
  EXPECT_FALSE(Exists(SpoolFile("kvx0003.gra")));
  EXPECT_EQ(ReadFile(SpoolFile("kvx0003.txt")).size(), 0u);
  EXPECT_NE(DebugLog().find("EndDoc!"), std::string::npos);
}

TEST(Pagetap, TextOfEveryBandCarriesPageCoordinates) {
  struct Case {
    Banding banding;
    uint32_t size;
    size_t bands;
  };
  // 8 x 6 page: strips of 8 x 2 lie below; bands 2 x 6 and 6 x 6 (rows equal
  // to the width) lie to the right.
  const Case cases[] = {{Banding::kOneBand, 0, 1},
                        {Banding::kStrips, 2, 3},
                        {Banding::kColumns, 2, 4},
                        {Banding::kColumns, 6, 2}};
  std::string reference;
  for (const Case& c : cases) {
    JobEventRecorder converter;
    JobSpec job;
    PageSpec p;
    p.picture = Picture(8, 6);
    p.banding = c.banding;
    p.band_size = c.size;
    // In each split the two runs start in different bands. The second reaches x = 10 on a page 8
    // wide, and its corner is written unchanged.
    p.texts = {TextAt(1, 1, {49, 50}), TextAt(6, 5, {51})};
    job.pages.push_back(p);
    ASSERT_TRUE(RunJob(job).all_ok());
    EXPECT_EQ(converter.WaitForEnd(), "SNE");

    std::string txt = Text(ReadFile(SpoolFile("kvx0000.txt")));
    // The page sent as one band sets the text that the other splits must match byte for byte.
    if (reference.empty()) reference = txt;
    EXPECT_EQ(txt, reference) << "bands " << c.bands;

    // The bands join again into the page by the reader's rule.
    std::vector<uint8_t> joined(8 * 6 * 3);
    uint32_t x0 = 0, y0 = 0;
    for (size_t i = 0; i < c.bands; ++i) {
      spool::GraRaster r =
          Band(i == 0 ? "kvx0000.gra" : spool::BandFileName("kvx0000.gra", int(i)));
      // Copies only the pixels of a row, leaving out the padding, because the joined page has
      // none.
      for (uint32_t y = 0; y < r.rows; ++y)
        std::memcpy(&joined[((y0 + y) * 8 + x0) * 3], &r.pixels[y * r.bytes_per_row], r.width * 3);
      // The shape of a band tells where the next one goes: no wider than high means to the right,
      // otherwise below. A 6 x 6 band therefore moves x0 to 6, while an 8 x 2 strip moves y0 down
      // by 2.
      if (r.width <= r.rows)
        x0 += r.width;
      else
        y0 += r.rows;
    }
    EXPECT_EQ(joined, p.picture.rgb) << "bands " << c.bands;
    // Also covers leftovers: the last case has two bands and follows one with four, so the older
    // third band must be gone.
    EXPECT_FALSE(Exists(SpoolFile(spool::BandFileName("kvx0000.gra", int(c.bands)))));
  }
  EXPECT_EQ(reference,
            "1,1,5,2,0,0,0,0,0,2,Arial,49,50,1,1,1,2,2,1,1,2,\r\n"
            "6,5,10,6,0,0,0,0,0,1,Arial,51,6,5,1,2,\r\n");
}

TEST(Pagetap, EveryFileOfAPageCarriesTheNumberChosenAtItsStart) {
  JobEventRecorder converter;
  JobSpec job;
  PageSpec no_grid;
  no_grid.picture = Picture(4, 2);
  PageSpec with_grid = no_grid;
  with_grid.grid = MakeGrid(Diagonal);
  PageSpec lost_first_band;  // its first band is not written, so neither are the later ones
  lost_first_band.picture = Picture(4, 4);
  lost_first_band.banding = Banding::kStrips;
  lost_first_band.band_size = 2;
  lost_first_band.first_band_format = 3;
  lost_first_band.grid = MakeGrid(Diagonal);
  job.pages = {no_grid, with_grid, lost_first_band, with_grid};
  ASSERT_TRUE(RunJob(job).all_ok());
  EXPECT_EQ(converter.WaitForEnd(), "SNNNNE");

  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(Spool()))
    files.push_back(e.path().filename().string());
  // A directory is listed in no fixed order.
  std::sort(files.begin(), files.end());
  // The gaps matter: page 0 has no grid file and page 2 no band file, yet page 3 still gets number
  // 3 for all its files.
  EXPECT_EQ(files,
            (std::vector<std::string>{"kvx0000.gra", "kvx0000.txt", "kvx0001.gra", "kvx0001.grd",
                                      "kvx0001.txt", "kvx0002.grd", "kvx0002.txt", "kvx0003.gra",
                                      "kvx0003.grd", "kvx0003.txt", "name.txt"}));
}

TEST(Pagetap, FileMapDataHoldsTheNameAndValueOfTheLatestJob) {
  JobEventRecorder first;
  JobSpec job;
  // Longer than a slot. A slot is 520 bytes, or 260 UTF-16 units, so 259 characters and the
  // closing zero fit; name.txt is cut at the same length.
  job.name = std::u16string(300, u'x');
  job.value = -12;
  ASSERT_TRUE(RunJob(job).all_ok());
  EXPECT_EQ(first.WaitForEnd(), "SE");
  EXPECT_EQ(Text(ReadFile(SpoolFile("name.txt"))), std::string(259, 'x'));

  // Opens the block by name after the job has ended, so it must outlive the job. The bytes are
  // copied out before the view is unmapped.
  auto block = [] {
    platform::Handle m =
        platform::OpenFileMapping(platform::kFileMapAllAccess, spool::kFileMapName);
    EXPECT_NE(m, platform::kNoHandle);
    auto* v = static_cast<const uint8_t*>(platform::MapViewOfFile(m, platform::kFileMapAllAccess));
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(platform::ViewSize(v), 2600u);
    std::vector<uint8_t> out(v, v + 2600);
    platform::UnmapViewOfFile(v);
    platform::CloseHandle(m);
    return out;
  };
  std::vector<uint8_t> b = block();
  for (size_t i = 0; i < 259; ++i) ASSERT_EQ(platform::LoadU16(&b[2 * i]), u'x') << i;
  // Unit 259, at byte 2 * 259 = 518, is the closing zero; the next slot, with the value as text,
  // starts at byte 520.
  EXPECT_EQ(platform::LoadU16(&b[518]), 0);
  EXPECT_EQ(spool::FileMapSlot(b, 1), u"-12");

  JobEventRecorder second;
  job.name = u"ab";
  job.value = 5;
  ASSERT_TRUE(RunJob(job).all_ok());
  EXPECT_EQ(second.WaitForEnd(), "SE");
  // Everything else must be zero, so nothing of the 300-character name or of "-12" may remain from
  // the first job. Characters take two bytes, low byte first, which puts 'b' at 2.
  std::vector<uint8_t> want(2600, 0);
  want[0] = 'a';
  want[2] = 'b';
  want[520] = '5';
  EXPECT_EQ(block(), want);
}

TEST(Pagetap, WithoutTheConverterNothingIsWritten) {
  JobSpec job;
  PageSpec p;
  p.picture = Picture(4, 2);
  p.texts.push_back(TextAt(0, 0, {65}));
  p.grid = MakeGrid(Diagonal);
  job.pages.push_back(p);
  DriverLog log = RunJob(job);
  EXPECT_EQ(log.start_doc, 0);
  for (int32_t r : log.page_calls) EXPECT_EQ(r, 0);
  EXPECT_EQ(log.end_doc, 0);
  EXPECT_EQ(Pagetap().makePageTxtFile(), 0);
  // Not even the folder may be made. This works as a check because LocalLow only looks the path
  // up.
  EXPECT_FALSE(Exists(LocalLow() + "/KVXVORNA"));
  EXPECT_NE(DebugLog().find("Event open failure!"), std::string::npos);
  // The refused start must also have closed every kernel object it opened.
  EXPECT_EQ(platform::kernel_detail::LiveObjectCount(), 0);
}

TEST(Pagetap, NullPointersFromTheDriverAreRefused) {
  JobEventRecorder converter;
  const PagetapExits& pt = Pagetap();
  EXPECT_EQ(pt.startDocExit(nullptr, 0), 0);
  ASSERT_EQ(pt.startDocExit(u"Doc", 0), 1);
  ASSERT_EQ(pt.startPageExit(), 1);
  uint16_t codes[] = {65};
  int32_t boxes[] = {1, 2, 3, 4};
  EXPECT_EQ(pt.writeTextOutData(0, 0, 1, 1, 0, 0, 0, nullptr, codes, 1, boxes), 0);
  EXPECT_EQ(pt.writeTextOutData(0, 0, 1, 1, 0, 0, 0, "Arial", nullptr, 1, boxes), 0);
  EXPECT_EQ(pt.writeTextOutData(0, 0, 1, 1, 0, 0, 0, "Arial", codes, 1, nullptr), 0);
  EXPECT_EQ(pt.writeGraphData(nullptr), 0);
  EXPECT_EQ(pt.endPageExit(nullptr, 2, 4, 5, 0, 0, 0, 0), 0);
  EXPECT_EQ(ReadFile(SpoolFile("kvx0000.txt")).size(), 0u);
  EXPECT_FALSE(Exists(SpoolFile("kvx0000.grd")));
  EXPECT_FALSE(Exists(SpoolFile("kvx0000.gra")));
  // A run without characters needs no arrays.
  EXPECT_EQ(pt.writeTextOutData(0, 0, 1, 1, 0, 0, 0, "Arial", nullptr, 0, nullptr), 1);
  EXPECT_EQ(Text(ReadFile(SpoolFile("kvx0000.txt"))), "0,0,1,1,0,0,0,0,0,0,Arial,\r\n");
  EXPECT_EQ(pt.endDocExit(), 1);
  // The refused calls signal nothing: the null name adds no S, and the refused page end no N.
  EXPECT_EQ(converter.WaitForEnd(), "SE");
  // Outside a job nothing is written.
  EXPECT_EQ(pt.startPageExit(), 0);
  EXPECT_EQ(pt.writeTextOutData(0, 0, 1, 1, 0, 0, 0, "Arial", codes, 1, boxes), 0);
}

TEST(Pagetap, OlderSystemsSpoolIntoTheInstallationFolder) {
  // Makes the system report an older version, which moves the spool folder to the path under
  // InstallPath in the registry. The settings key does not exist yet, so the first job fails on
  // opening it.
  setenv("KVX_OS_VERSION", "5.1.2600", 1);
  JobEventRecorder converter;
  JobSpec job;
  EXPECT_EQ(RunJob(job).start_doc, 0);
  EXPECT_NE(DebugLog().find("Dexmo: Cannot open registry!"), std::string::npos);

  platform::HKey key = 0;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::kHkeyLocalMachine, spool::kSettingsKey, &key),
            platform::kErrorSuccess);
  // 300 characters and the closing zero make 301 bytes. The key now opens, but a value of this
  // length is refused.
  std::string too_long(300, 'p');
  platform::RegSetValueExA(key, "InstallPath", platform::kRegSz,
                           reinterpret_cast<const uint8_t*>(too_long.c_str()), 301);
  EXPECT_EQ(RunJob(job).start_doc, 0);
  EXPECT_NE(DebugLog().find("Dexmo: InstallPath key value is not Exist!"), std::string::npos);

  ScratchDir install("install");
  // Uses a backslash, as a registry value would, while the folder is made and read with a forward
  // slash.
  std::string ansi = install.path() + "\\Dexmo";
  ASSERT_EQ(::mkdir(install.file("Dexmo").c_str(), 0755), 0);
  platform::RegSetValueExA(key, "InstallPath", platform::kRegSz,
                           reinterpret_cast<const uint8_t*>(ansi.c_str()),
                           static_cast<uint32_t>(ansi.size() + 1));
  platform::RegCloseKey(key);
  job.name = u"Old";
  EXPECT_TRUE(RunJob(job).all_ok());
  // The same recorder was there for the two failed starts, so a single S also says that they
  // signalled nothing.
  EXPECT_EQ(converter.WaitForEnd(), "SE");
  EXPECT_EQ(Text(ReadFile(install.file("Dexmo/kvx_tmp/name.txt"))), "Old");
  // The setting belongs to the whole process and would otherwise carry over to later tests.
  unsetenv("KVX_OS_VERSION");
}

TEST(Pagetap, AConverterInAnotherProcessTakesEverySignalInOrder) {
  // The waiter pauses after each event, so the driver's calls come back to
  // back while it is between two waits.
  ChildProcess waiter({JOB_WAITER_PATH, "30"});
  ASSERT_TRUE(waiter.started());
  // The child must already be waiting when the job starts, or the start is refused. Checks about
  // every millisecond, up to 5000 times.
  for (int i = 0; i < 5000 && platform::kernel_detail::RegisteredWaiterCount() != 1; ++i)
    platform::Sleep(1);
  ASSERT_EQ(platform::kernel_detail::RegisteredWaiterCount(), 1);
  EXPECT_TRUE(RunJob(ThreePages(u"Quarterly")).all_ok());
  EXPECT_EQ(waiter.Wait(), 0);
  // The events reset themselves when taken, and one set twice before that wakes a single wait.
  // Three N lines therefore need the driver to hold back while the child pauses for 30 ms.
  EXPECT_EQ(waiter.output(), "S:Quarterly\nN\nN\nN\nE\n");
}

// A converter that takes the start and then stops waiting while it holds its
// events: the driver is held back once, while the converter may still be
// between two waits, never for every signal nobody takes; and the next job,
// which no converter waits for, leaves the first job's files alone.
TEST(Pagetap, SignalsNobodyTakesHoldTheDriverOnceAtMost) {
  const std::string_view names[4] = {spool::kStartDocEvent, spool::kNextPageEvent,
                                     spool::kEndDocEvent, spool::kExitThreadEvent};
  platform::Handle events[4];
  for (int i = 0; i < 4; ++i) events[i] = platform::CreateEvent(false, false, names[i]);
  std::atomic<uint32_t> taken{platform::kWaitFailed};
  // Waits once, takes the start event and returns. The handles stay open in this test, so the
  // named events still exist with nobody waiting.
  std::thread converter([&] { taken = platform::WaitForMultipleObjects(events, 10000); });
  EXPECT_TRUE(RunJob(ThreePages(u"First")).all_ok());
  converter.join();
  EXPECT_EQ(taken, platform::kWaitObject0);
  auto gave_up = [] {
    const std::string log = DebugLog();
    size_t n = 0;
    // Counts the matches; moving on by one from each keeps the search from finding the same one
    // again.
    for (size_t at = 0; (at = log.find("the converter did not come back", at)) != std::string::npos;
         ++at)
      ++n;
    return n;
  };
  // Three page signals and the end are left untaken, but the driver gives up waiting only once.
  EXPECT_EQ(gave_up(), 1u);

  // The events still exist, so their existence is not enough: with nobody waiting, the start is
  // refused. The count stays at 1, and name.txt and the third page's band are still those of the
  // first job.
  EXPECT_EQ(RunJob(ThreePages(u"Second")).start_doc, 0);
  EXPECT_EQ(gave_up(), 1u);
  EXPECT_EQ(Text(ReadFile(SpoolFile("name.txt"))), "First");
  EXPECT_TRUE(Exists(SpoolFile("kvx0002.gra")));
  for (platform::Handle h : events) platform::CloseHandle(h);
}
