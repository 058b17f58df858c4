// Folioweld on the headless driver: the picture list and its buttons, the
// width dialog, and the binding loop, whose documents are read back page by
// page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "folioweld/folioweld_app.h"
#include "folioweld/main_dialog.h"
#include "folioweld/res/folioweld_resources.h"
#include "folioweld/res/resource_ids.h"
#include "kvx.h"
#include "kvx/format/edit_document.h"
#include "kvx/util/jpeg.h"
#include "platform/base/diag.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/headless.h"
#include "platform/ui/resources.h"
#include "tests/support/picture_files.h"
#include "tests/support/scratch.h"

using namespace platform;
using namespace platform::ui;
using namespace folioweld;
using Colour = testsupport::Rgb;
using testsupport::TestPicture;

namespace {

// Each channel stays well clear of CentreColour's limits (over 150 or under 100), so the small
// colour shifts of JPEG coding can't change the letter a page reads back as.
constexpr Colour kRed{230, 20, 20}, kBlue{20, 20, 230}, kGreen{20, 200, 20};

// Left half one colour, right half another.
TestPicture Halves(int width, int height, Colour left, Colour right) {
  // Pixels go in row by row from the top. The split is at width / 2 rounded down, so an odd width
  // gives the extra column to the right colour, and a width of 1 has only the right colour.
  TestPicture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(x < width / 2 ? left : right);
  return p;
}

TestPicture Plain(int width, int height, Colour colour) {
  return Halves(width, height, colour, colour);
}

// The colour at the centre of a picture object: 'r', 'g', 'b' or '?'.
char CentreColour(const kvx::ImageObject& o) {
  std::vector<uint8_t> bgr;
  uint32_t w = 0, h = 0, stride = 0;
  // Data that doesn't decode as a JPEG gives '?', which no expected page carries, so the
  // comparison of pages fails rather than the helper.
  if (!kvx::Decode_Jpeg_Memory(o.data.data(), o.data.size(), bgr, w, h, stride)) return '?';
  // Rows are stride bytes apart, which may be more than w * 3, and each pixel is blue, green, red.
  // For a 400 x 600 page this reads row 300, column 200.
  const uint8_t* px = &bgr[(h / 2) * stride + (w / 2) * 3];
  // One channel must be clearly strong and both others clearly weak; a blend of two colours, such
  // as a page cut across the middle of a picture would have at its centre, falls through to '?'.
  if (px[2] > 150 && px[0] < 100 && px[1] < 100) return 'r';
  if (px[1] > 150 && px[0] < 100 && px[2] < 100) return 'g';
  if (px[0] > 150 && px[1] < 100 && px[2] < 100) return 'b';
  return '?';
}

// What a test expects of one written page: its size and the colour at the centre of its only
// picture. The defaulted comparison lets whole documents be checked as vectors of pages.
struct Page {
  int width, height;
  char colour;
  bool operator==(const Page&) const = default;
};
// gtest finds this through the type's namespace and prints pages as "400x600 r" in a failed
// comparison instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Page& p) {
  return os << p.width << "x" << p.height << " " << p.colour;
}

}  // namespace

// Gives each test its own program, picture and save folders and the steps of a session. The usual
// order is settings first, then Start, Add, Convert and Exit. The dialog runs on a driver thread
// while the test thread clicks and checks, so Exit has to come before the dialog and the driver
// leave scope.
class FolioweldTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterFolioweldResources();
    // The dialog gets its program folder with the trailing slash, and config_ names config.ini
    // inside that same folder, so what a test writes there is what the dialog reads.
    ASSERT_TRUE(Utf8ToWide(program_.path() + "/", program_folder_));
    ASSERT_TRUE(Utf8ToWide(program_.file("config.ini"), config_));
    ASSERT_TRUE(Utf8ToWide(save_.path(), save_folder_));
    // Points the output at the scratch folder in which Pages looks for documents. A test that
    // wants another folder overwrites the key before it starts the dialog.
    WritePrivateProfileString(u"DEXMO", u"DESTDEFAULT", save_folder_, config_);
  }
  void TearDown() override {
    ClearResources();
    // The environment belongs to the whole process, so a value left behind would carry over into
    // the next test.
    unsetenv("KVX_LANGID");
  }

  std::string Bmp(const std::string& name, const TestPicture& p) {
    const std::string path = pictures_.file(name);
    testsupport::WriteFile(path, testsupport::MakeBmp(p, {.bits = 24}));
    return path;
  }
  std::string Jpeg(const std::string& name, const TestPicture& p) {
    const std::string path = pictures_.file(name);
    testsupport::WriteFile(path, testsupport::MakeJpeg(p, false));
    return path;
  }
  // Writes straight to the settings, past the range check of the width dialog, so a test can also
  // plant a width the program must correct, such as 1000. The tests call it before they construct
  // the dialog.
  void SetWidth(int width) {
    WritePrivateProfileString(u"DEXMO", u"IMGRESOLUTION", ToWide(std::to_string(width)), config_);
  }

  // Starts the main dialog on a driver thread.
  Hwnd Start(HeadlessDriver& driver, CMainDlg& dlg) {
    // The thread holds a reference to the caller's dialog, which must therefore live until Exit
    // has joined. The id is kept in thread_ for that join and for checks that the dialog still
    // runs.
    thread_ = driver.Start([&dlg] { return dlg.DoModal(); });
    // Puts the pointer at a fixed spot, so a session doesn't begin with it wherever earlier clicks
    // left it.
    driver.MoveMouse(Point{1500, 1100});
    return dlg.hwnd();
  }
  // Add, answered with the paths.
  void Add(HeadlessDriver& driver, Hwnd main, const std::vector<std::string>& paths) {
    // A failed ASSERT here returns from this helper only; the calling test goes on to its next
    // statement.
    ASSERT_TRUE(driver.ClickControl(main, kIdcAdd));
    ASSERT_NE(driver.OpenCommonDialog(), nullptr);
    std::string answer;
    // Several paths travel as one answer with a bar between them, as in "a.bmp|b.bmp". The first
    // gets no bar in front because the answer is still empty then.
    for (const std::string& p : paths) answer += (answer.empty() ? "" : "|") + p;
    ASSERT_TRUE(driver.AnswerCommonDialog(ToWide(answer)));
  }
  // Clicks a row of the picture list.
  void ClickRow(HeadlessDriver& driver, Hwnd main, int row) {
    // Aims at the middle of the row: row 2 is at 2 * kRowHeight plus half a row. This counts from
    // the top of the list's client area, so it holds only while the list isn't scrolled.
    Point p{20, row * kRowHeight + kRowHeight / 2};
    ClientToScreen(GetDlgItem(main, kIdcPictureList), &p);
    driver.Click(p);
  }
  // The visible dialog the main dialog owns now, if any.
  static Hwnd OwnedDialog(Hwnd main) {
    // Goes by ownership and visibility, not by title, so it finds the message dialogs and the
    // width dialog alike. Null means that nothing is open over the main dialog.
    for (Hwnd w : EnumTopLevelWindows())
      if (w != main && GetWindow(w, kGwOwner) == main && IsWindowVisible(w)) return w;
    return nullptr;
  }
  // Answers every message dialog that opens, in order; `at_each` runs while
  // one is open. Returns their texts.
  std::vector<std::u16string> AnswerMessages(HeadlessDriver& driver, Hwnd main,
                                             const std::function<void()>& at_each = {}) {
    std::vector<std::u16string> texts;
    // Looks again after each OK, because answering one message can let the run go on and open the
    // next. The loop ends when no dialog is left.
    while (Hwnd m = OwnedDialog(main)) {
      // A dialog without a message text, such as the width dialog, is left open and unanswered.
      // The count stops the loop after six texts, should a message keep coming back.
      if (!GetDlgItem(m, kIdcMessageText) || texts.size() > 5) break;
      texts.push_back(GetWindowText(GetDlgItem(m, kIdcMessageText)));
      // Runs before OK is clicked, so the callback sees the list as it is while the message is up,
      // before the run clears or keeps it.
      if (at_each) at_each();
      driver.ClickControl(m, kIdOk);
    }
    return texts;
  }
  // Expected texts come from the same resources the program registers, so the tests compare which
  // message is shown and don't repeat its wording.
  std::u16string Text(int id) { return LoadString(id); }

  // The pages of the document written in the save folder, read back.
  std::vector<Page> Pages(const std::string& name) {
    std::vector<Page> pages;
    const std::string path = save_.file(name + ".kvx");
    // No file gives no pages, and so does a folder of that name. Tests of a run that writes
    // nothing rely on this.
    if (!std::filesystem::is_regular_file(path)) return pages;
    std::string ansi;
    Utf8ToAnsi(path, ansi);
    // The calls of kvx.h take the path in the ANSI code page. The first must return 1, and the
    // page count further down must match that of the parsed document, so two readers agree on the
    // file.
    EXPECT_EQ(Checking_Virus(0, ansi.c_str()), 1);
    kvx::EditDocument doc;
    EXPECT_TRUE(kvx::LoadEditDocument(testsupport::ReadFile(path), 0, doc).ok());
    EXPECT_EQ(Get_KVX_PageNum(0, ansi.c_str(), 0), doc.pages.size());
    for (const kvx::EditPage& page : doc.pages) {
      char colour = '?';
      // A page must hold exactly one picture, and its object index must be in range, before the
      // colour is looked up. Otherwise the colour stays '?' and the page matches no expectation.
      if (page.placements.size() == 1 && page.placements[0].object < doc.objects.size())
        colour = CentreColour(doc.objects[page.placements[0].object]);
      pages.push_back({page.width, page.height, colour});
    }
    return pages;
  }
  // Convert, every message answered; the pages of the document written.
  std::vector<Page> Convert(HeadlessDriver& driver, Hwnd main, const std::string& name,
                            std::vector<std::u16string>* messages = nullptr) {
    // The name only says which document to read back; it isn't typed into the dialog, which keeps
    // the name it already has. Reading waits until all messages are answered.
    driver.ClickControl(main, kIdcConvert);
    std::vector<std::u16string> texts = AnswerMessages(driver, main);
    if (messages) *messages = texts;
    return Pages(name);
  }
  void Exit(HeadlessDriver& driver, Hwnd main) {
    driver.ClickControl(main, kIdCancel);
    // The join waits for DoModal to return on the driver thread. A dialog closed in another way
    // than by Cancel shows up as a different result.
    EXPECT_EQ(driver.Join(thread_), kIdCancel);
  }

  // The three folders are separate so that a test can ask whether the save folder is empty without
  // finding pictures or settings in it.
  testsupport::ScratchDir program_{"folioweld-program"};
  testsupport::ScratchDir pictures_{"folioweld-pictures"};
  testsupport::ScratchDir save_{"folioweld-save"};
  std::u16string program_folder_, config_, save_folder_;
  size_t thread_ = 0;
};

TEST_F(FolioweldTest, LandscapePictureBecomesItsTwoHalvesInTheChosenOrder) {
  // The first pass clicks nothing and so checks the starting order, left half first. The second
  // clicks the option and expects the same two pages swapped.
  for (bool right_first : {false, true}) {
    SCOPED_TRACE(right_first);
    SetWidth(480);
    const std::string wide = Bmp("wide.bmp", Halves(800, 600, kRed, kBlue));
    HeadlessDriver driver;
    CMainDlg dlg(program_folder_);
    Hwnd main = Start(driver, dlg);
    ASSERT_NE(main, nullptr);
    Add(driver, main, {wide});
    EXPECT_EQ(dlg.name(), u"wide");
    if (right_first) driver.ClickControl(main, kIdcRightFirst);
    std::vector<std::u16string> messages;
    const std::vector<Page> pages = Convert(driver, main, "wide", &messages);
    // Each half is 400 wide, not wider than 480: registered unscaled.
    const char first = right_first ? 'b' : 'r', second = right_first ? 'r' : 'b';
    EXPECT_EQ(pages, (std::vector<Page>{{400, 600, first}, {400, 600, second}}));
    // The whole list is compared, so an extra message fails the test as well as a missing one.
    EXPECT_EQ(messages, std::vector<std::u16string>{Text(kIdsComplete)});
    // The run empties the list and the name.
    EXPECT_EQ(dlg.picture_list().GetCount(), 0);
    EXPECT_TRUE(dlg.paths().empty());
    EXPECT_EQ(GetWindowText(GetDlgItem(main, kIdcName)), u"");
    EXPECT_FALSE(dlg.busy());
    Exit(driver, main);
  }
}

TEST_F(FolioweldTest, PortraitAndSquarePicturesArePagesOfTheirOwnAtTheCheckedWidth) {
  // Out of range: the run uses 480 and keeps it.
  SetWidth(1000);
  // Named to sort before the square picture, although it is added after it: the page order and the
  // document's name below both depend on the sorting.
  const std::string tall = Jpeg("a-tall.jpg", Plain(1200, 1600, kGreen));
  const std::string square = Bmp("b-square.bmp", Halves(300, 300, kRed, kRed));
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  Add(driver, main, {square, tall});
  // The tall picture is scaled to the corrected width: 1600 * 480 / 1200 = 640. The square one is
  // narrower than 480, so it keeps its size, and it isn't split because it is no wider than it is
  // high.
  EXPECT_EQ(Convert(driver, main, "a-tall"), (std::vector<Page>{{480, 640, 'g'}, {300, 300, 'r'}}));
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"IMGRESOLUTION", 0, config_), 480);
  Exit(driver, main);
}

TEST_F(FolioweldTest, UnreadablePictureIsSkippedOnOkAndEndsTheRunOnCancel) {
  struct Case {
    int answer;
    std::vector<Page> pages;
    // Taken while the closing message is open, since a completed run empties the list once that
    // message is answered.
    std::vector<int> states;  // when the run ends
    int message;              // at the end of the run
    int rows_kept;
  };
  // A run the user cancels has not bound its list: it says so and keeps it.
  const Case cases[] = {
      {kIdOk,
       {{60, 80, 'g'}, {50, 80, 'r'}, {50, 80, 'b'}},
       {kRowDone, kRowSkipped, kRowDone},
       kIdsComplete,
       0},
      {kIdCancel, {{60, 80, 'g'}}, {kRowDone, kRowWorking, kRowQueued}, kIdsConvertPartial, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Boxes recorded for the previous case would otherwise be counted with this one, which expects
    // exactly one.
    ClearMessageBoxes();
    // The answer is set beforehand because the system message box doesn't wait for a click as
    // Folioweld's own dialogs do.
    SetMessageBoxAnswer(c.answer);
    const std::string a = Bmp("a.bmp", Plain(60, 80, kGreen));
    const std::string b = pictures_.file("b.bmp");
    testsupport::WriteFile(b, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'});
    // Landscape after the skipped one: it still starts as a first half.
    const std::string wide = Bmp("c.bmp", Halves(100, 80, kRed, kBlue));
    HeadlessDriver driver;
    CMainDlg dlg(program_folder_);
    Hwnd main = Start(driver, dlg);
    Add(driver, main, {a, b, wide});
    std::vector<int> states;
    driver.ClickControl(main, kIdcConvert);
    // On OK the third row is reached and done. On Cancel the second row is still marked as working
    // and the third as queued, which shows that the run stopped at the unreadable picture.
    const std::vector<std::u16string> messages = AnswerMessages(driver, main, [&] {
      for (int i = 0; i < dlg.picture_list().GetCount(); ++i)
        states.push_back(dlg.picture_list().GetState(i));
    });
    EXPECT_EQ(messages, std::vector<std::u16string>{Text(c.message)});
    EXPECT_EQ(dlg.picture_list().GetCount(), c.rows_kept);
    EXPECT_EQ(states, c.states);
    const std::vector<MessageBoxRecord> boxes = MessageBoxes();
    // An ASSERT, because the lines after it index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].style, kMbOkCancel);
    EXPECT_EQ(boxes[0].caption, "Alert");
    // A search from the end limited to position 0 matches only at the start, so this checks that
    // the text begins with the path and the complaint and leaves the rest open.
    EXPECT_EQ(boxes[0].text.rfind(b + " file is invalid!\n\n", 0), 0u) << boxes[0].text;
    // Cancelling doesn't discard the document: the page bound before the bad picture can still be
    // read back.
    EXPECT_EQ(Pages("a"), c.pages);
    Exit(driver, main);
  }
}

TEST_F(FolioweldTest, ConvertRefusesAnEmptyListAndANameWithPathCharacters) {
  const std::string a = Bmp("a.bmp", Plain(20, 30, kRed));
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  std::vector<std::u16string> messages;
  // With nothing in the list the run stops at its message, so there is no document to read.
  EXPECT_TRUE(Convert(driver, main, "a", &messages).empty());
  EXPECT_EQ(messages, std::vector<std::u16string>{Text(kIdsNoImages)});

  Add(driver, main, {a});
  driver.ClickControl(main, kIdcName);
  // End puts the caret behind the name taken from the picture, so the typed character is appended
  // and gives "a?".
  driver.PressKey(kVkEnd);
  driver.TypeText(u"?");
  EXPECT_EQ(dlg.name(), u"a?");
  driver.ClickControl(main, kIdcConvert);
  // Only the system message box, and the list stays.
  EXPECT_EQ(OwnedDialog(main), nullptr);
  const std::vector<MessageBoxRecord> boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, kMbOk);
  EXPECT_EQ(boxes[0].text,
            "You can not use the following characters in file names. :\n\n"
            "( \\, /, :, *, ?, \", <, >, | )");
  EXPECT_EQ(dlg.picture_list().GetCount(), 1);
  EXPECT_FALSE(dlg.busy());
  // The refusal comes before any file is made, not only before one is finished.
  EXPECT_TRUE(std::filesystem::is_empty(save_.path()));
  Exit(driver, main);
}

// A pagewright failure (a picture taller than any page) opens the memory
// message while the run is busy: Exit and the list and file buttons do
// nothing meanwhile.
TEST_F(FolioweldTest, ExitAndTheListButtonsDoNothingWhileBinding) {
  const std::string first = Bmp("a.bmp", Plain(20, 30, kRed));
  const std::string tall = Bmp("b.bmp", Plain(1, 70000, kBlue));
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  Add(driver, main, {first, tall});
  driver.ClickControl(main, kIdcConvert);
  // Fetched directly and not through AnswerMessages, because the message has to stay open to keep
  // the run busy during the checks.
  Hwnd message = OwnedDialog(main);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(GetWindowText(GetDlgItem(message, kIdcMessageText)), Text(kIdsNoMemory));
  EXPECT_TRUE(dlg.busy());
  // A selected row, so Delete, Up and Down would act if they could.
  SendMessage(GetDlgItem(main, kIdcPictureList), kLbSetCurSel, 1, 0);
  for (int id : {int{kIdCancel}, kIdcClose, kIdcAdd, kIdcDelete, kIdcDeleteAll, kIdcUp, kIdcDown,
                 kIdcBrowse, kIdcResolution, kIdcConvert}) {
    SCOPED_TRACE(id);
    // Posts the notification a button would send instead of clicking, so the command reaches the
    // dialog's own handler whether or not the open message holds back the mouse.
    PostMessage(main, kWmCommand, MakeWParam(static_cast<uint32_t>(id), kBnClicked), 0);
    // The command has to be handled before the checks, or they would pass merely because nothing
    // had happened yet.
    driver.Settle();
    EXPECT_EQ(OwnedDialog(main), message);
    EXPECT_EQ(driver.OpenCommonDialog(), nullptr);
    EXPECT_EQ(dlg.picture_list().GetCount(), 2);
    EXPECT_FALSE(driver.Finished(thread_));
  }
  // The failure is answered first, then the closing message says that only part of the list was
  // bound. The page of the first picture is still in the document.
  EXPECT_EQ(AnswerMessages(driver, main),
            (std::vector<std::u16string>{Text(kIdsNoMemory), Text(kIdsConvertPartial)}));
  EXPECT_EQ(Pages("a"), (std::vector<Page>{{20, 30, 'r'}}));
  Exit(driver, main);
}

TEST_F(FolioweldTest, ListSortsNamesMovesRowsWithTheirPathsAndFollowsTheWidestName) {
  SetWidth(480);
  const std::string b = Bmp("b.bmp", Plain(40, 60, kBlue));
  const std::string a = Bmp("A.bmp", Plain(40, 60, kRed));
  const std::string longer = Bmp("c-a-much-longer-name-than-the-others.bmp", Plain(4, 4, kRed));
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  CStateListBox& list = dlg.picture_list();
  // Reads the list afresh at each call, so the same helper shows the rows before and after every
  // step.
  auto rows = [&] {
    std::vector<std::u16string> r;
    for (int i = 0; i < list.GetCount(); ++i) r.push_back(list.GetText(i));
    return r;
  };
  // The paths in sorted order: 0 is A, 1 is b, 2 is the long name. Later checks pick from it to
  // show that paths move together with their rows.
  const std::vector<std::u16string> p = {ToWide(a), ToWide(b), ToWide(longer)};

  // Added in the wrong order on purpose; rows, paths and the name taken from the first row must
  // all follow the sorted order.
  Add(driver, main, {b, a});
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"A.bmp", u"b.bmp"}));
  EXPECT_EQ(dlg.paths(), (std::vector<std::u16string>{p[0], p[1]}));
  EXPECT_EQ(dlg.name(), u"A");
  const int short_extent = list.GetHorizontalExtent();
  EXPECT_GT(short_extent, 30 * GetSystemMetrics(kSmCxBorder));
  EXPECT_EQ(short_extent, list.widest_text());

  // A further picture leaves the name; the widest name sets the extent.
  Add(driver, main, {longer});
  EXPECT_EQ(dlg.name(), u"A");
  EXPECT_GT(list.GetHorizontalExtent(), short_extent);

  // Delete without a selection, Up on the first row and Down on the last do
  // nothing.
  const std::vector<std::u16string> three = rows();
  driver.ClickControl(main, kIdcDelete);
  ClickRow(driver, main, 0);
  driver.ClickControl(main, kIdcUp);
  ClickRow(driver, main, 2);
  driver.ClickControl(main, kIdcDown);
  EXPECT_EQ(rows(), three);
  EXPECT_EQ(dlg.paths(), p);

  // Deleting the widest row shrinks the extent back.
  driver.ClickControl(main, kIdcDelete);
  // Row 2 is still selected from the refused Down, so Delete takes the long name and leaves the
  // two short ones.
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"A.bmp", u"b.bmp"}));
  // The extent goes back to its earlier value, so it is worked out from the rows that remain and
  // isn't just the largest ever seen.
  EXPECT_EQ(list.GetHorizontalExtent(), short_extent);

  // Up moves the row and its path; the run binds the new order.
  ClickRow(driver, main, 1);
  driver.ClickControl(main, kIdcUp);
  EXPECT_EQ(rows(), (std::vector<std::u16string>{u"b.bmp", u"A.bmp"}));
  EXPECT_EQ(dlg.paths(), (std::vector<std::u16string>{p[1], p[0]}));
  // The selection moves with the row. The Down and Up that follow rely on this: both act on the
  // same picture without a new click and so restore the order.
  EXPECT_EQ(list.GetCurSel(), 0);
  ClickRow(driver, main, 0);
  driver.ClickControl(main, kIdcDown);
  driver.ClickControl(main, kIdcUp);
  // The document is still called A although b is now the first row: moving rows changes the page
  // order but not the name.
  EXPECT_EQ(Convert(driver, main, "A"), (std::vector<Page>{{40, 60, 'b'}, {40, 60, 'r'}}));

  Add(driver, main, {a, b});
  driver.ClickControl(main, kIdcDeleteAll);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(dlg.paths().empty());
  EXPECT_EQ(list.GetHorizontalExtent(), 0);
  Exit(driver, main);
}

TEST_F(FolioweldTest, WidthDialogKeepsTheWidthInRange) {
  const std::string tall = Bmp("tall.bmp", Plain(700, 900, kGreen));
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  ASSERT_TRUE(driver.ClickControl(main, kIdcResolution));
  Hwnd width = OwnedDialog(main);
  ASSERT_NE(width, nullptr);
  Hwnd edit = GetDlgItem(width, kIdcWidthEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetWindowText(edit), u"480");
  // Three backspaces from the end clear the field, since each value it holds here has three
  // digits. A value of another length would need a different count.
  auto enter = [&](std::u16string_view text) {
    driver.ClickWindow(edit);
    driver.PressKey(kVkEnd);
    for (int i = 0; i < 3; ++i) driver.PressKey(kVkBack);
    driver.TypeText(text);
    driver.ClickControl(width, kIdOk);
  };
  // Out of range: the nearest bound, and the dialog stays.
  const std::pair<std::u16string, std::u16string> refused[] = {{u"900", u"800"}, {u"150", u"200"}};
  for (const auto& [typed, shown] : refused) {
    enter(typed);
    EXPECT_EQ(OwnedDialog(main), width);
    EXPECT_EQ(GetWindowText(edit), shown);
    // Correcting the field isn't accepting it: the dialog's width stays 480 until OK finds a value
    // in range.
    EXPECT_EQ(dlg.width(), 480);
  }
  enter(u"640");
  EXPECT_EQ(OwnedDialog(main), nullptr);
  EXPECT_EQ(dlg.width(), 640);

  Add(driver, main, {tall});
  // 900 * 640 / 700 is 822.86, and the height is rounded down to 822.
  EXPECT_EQ(Convert(driver, main, "tall"), (std::vector<Page>{{640, 822, 'g'}}));
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"IMGRESOLUTION", 0, config_), 640);
  Exit(driver, main);
}

TEST_F(FolioweldTest, StartUpReadsTheSharedSettingsAndQualityChangesAreWritten) {
  WritePrivateProfileString(u"DEXMO", u"DESTDEFAULT", u"", config_);
  WritePrivateProfileString(u"DEXMO", u"IMGQUALITY", u"2", config_);
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  std::u16string documents;
  ASSERT_TRUE(GetMyDocumentsFolder(documents));
  EXPECT_EQ(GetWindowText(GetDlgItem(main, kIdcSaveFolder)), documents);
  EXPECT_EQ(dlg.width(), 480);
  EXPECT_EQ(GetWindowText(main), u"Folioweld");
  Hwnd quality = GetDlgItem(main, kIdcQuality);
  // The combo's index is the quality value itself, so the 2 in the settings selects item 2.
  EXPECT_EQ(SendMessage(quality, kCbGetCurSel, 0, 0), 2);
  ASSERT_TRUE(driver.SelectComboItem(quality, 3));
  EXPECT_EQ(dlg.quality(), 3);
  // The change is in the settings at once, without a run or a close of the dialog.
  EXPECT_EQ(GetPrivateProfileInt(u"DEXMO", u"IMGQUALITY", 0, config_), 3);
  // A second start ends at once while the first one's window exists.
  size_t second = driver.Start([] { return intptr_t{CFolioweldApp().InitInstance()}; });
  EXPECT_TRUE(driver.Finished(second));
  EXPECT_EQ(driver.Join(second), 0);
  EXPECT_EQ(OwnedDialog(main), nullptr);
  Exit(driver, main);
}

// A run that writes nothing, or only part of its list, says so and keeps
// the list; a picture too flat for the page width is skipped as unreadable;
// a save folder that is not there gets a message of its own.
TEST_F(FolioweldTest, EveryRunThatFallsShortSaysSoAndKeepsTheList) {
  SetWidth(480);
  struct Case {
    const char* what;
    // A function, not a ready list, because the cases reuse the names a.bmp and b.bmp: each must
    // write its files just before its own run.
    std::function<std::vector<std::string>()> prepare;  // the pictures to add
    // Runs after the pictures are in the list, so it can spoil a file or the output path that was
    // still good when they were added.
    std::function<void()> before_convert;
    std::vector<int> messages;  // Folioweld's message dialogs, in order
    size_t skip_questions;      // the system message box asking to skip
    int rows_kept;
    std::vector<Page> pages;
  };
  // Set by one case's first function and read by its second, both through a reference, so it has
  // to outlive the table's use.
  std::string removed;
  const Case cases[] = {
      {"the only picture unreadable and skipped",
       [&] {
         const std::string b = pictures_.file("a.bmp");
         testsupport::WriteFile(b, {'n', 'o', 'p', 'e'});
         return std::vector<std::string>{b};
       },
       [] {}, {kIdsConvertFailed}, 1, 1, {}},
      {"a picture deleted after it was added",
       [&] {
         // The path is remembered so that the file can be deleted once it is in the list. This
         // ends the run as partial with no question about skipping.
         removed = Bmp("b.bmp", Plain(30, 40, kBlue));
         return std::vector<std::string>{Bmp("a.bmp", Plain(30, 40, kRed)), removed};
       },
       [&] { std::filesystem::remove(removed); }, {kIdsConvertPartial}, 0, 2, {{30, 40, 'r'}}},
      {"the output path taken by a folder",
       [&] { return std::vector<std::string>{Bmp("a.bmp", Plain(30, 40, kRed))}; },
       [&] { std::filesystem::create_directory(save_.file("a.kvx")); }, {kIdsConvertFailed}, 0, 1,
       {}},
      {"a picture too flat for the page width",
       [&] {
         // The flat picture is wider than the page, and 2 rows scaled from 2000 to 480 columns
         // come to 0.48, or 0.96 for a half 1000 wide. Either is less than one row, so it is
         // skipped, and the run still counts as complete.
         return std::vector<std::string>{Bmp("a.bmp", Plain(30, 40, kGreen)),
                                         Bmp("b.bmp", Plain(2000, 2, kRed))};
       },
       [] {}, {kIdsComplete}, 1, 0, {{30, 40, 'g'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases all write "a", and one puts a folder in its place, so a fresh save folder keeps a
    // case from reading back what another left.
    std::filesystem::remove_all(save_.path());
    std::filesystem::create_directories(save_.path());
    ClearMessageBoxes();
    SetMessageBoxAnswer(kIdOk);
    const std::vector<std::string> pictures = c.prepare();
    HeadlessDriver driver;
    CMainDlg dlg(program_folder_);
    Hwnd main = Start(driver, dlg);
    Add(driver, main, pictures);
    c.before_convert();
    std::vector<std::u16string> messages;
    const std::vector<Page> pages = Convert(driver, main, "a", &messages);
    std::vector<std::u16string> expected;
    for (int id : c.messages) expected.push_back(Text(id));
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(MessageBoxes().size(), c.skip_questions);
    if (c.skip_questions) {
      EXPECT_EQ(MessageBoxes()[0].style, kMbOkCancel);
    }
    EXPECT_EQ(dlg.picture_list().GetCount(), c.rows_kept);
    // Rows and paths are kept in step, so a run that empties or keeps one must do the same to the
    // other.
    EXPECT_EQ(dlg.paths().size(), static_cast<size_t>(c.rows_kept));
    EXPECT_EQ(pages, c.pages);
    EXPECT_FALSE(dlg.busy());
    Exit(driver, main);
  }

  // The save folder is gone: its own message, and the list stays.
  const std::string a = Bmp("a.bmp", Plain(30, 40, kRed));
  // Removed before the dialog starts, while the settings still name it.
  std::filesystem::remove_all(save_.path());
  HeadlessDriver driver;
  CMainDlg dlg(program_folder_);
  Hwnd main = Start(driver, dlg);
  Add(driver, main, {a});
  std::vector<std::u16string> messages;
  EXPECT_TRUE(Convert(driver, main, "a", &messages).empty());
  std::u16string text = Text(kIdsCannotSave);
  // The message carries the folder in place of its %s, exactly as it stands in the settings.
  text.replace(text.find(u"%s"), 2, save_folder_);
  EXPECT_EQ(messages, std::vector<std::u16string>{text});
  EXPECT_EQ(dlg.picture_list().GetCount(), 1);
  EXPECT_FALSE(dlg.busy());
  Exit(driver, main);
}

// A quality in config.ini outside the list reads as the default, and the
// run binds at it.
TEST_F(FolioweldTest, AQualityOutsideTheListReadsAsTheDefault) {
  // One value above the list and one below zero, so both ends of the check are covered. The second
  // pass finds the first one's q.kvx already in the save folder.
  for (const char16_t* value : {u"7", u"-1"}) {
    WritePrivateProfileString(u"DEXMO", u"IMGQUALITY", value, config_);
    const std::string a = Bmp("q.bmp", Plain(30, 40, kRed));
    HeadlessDriver driver;
    CMainDlg dlg(program_folder_);
    Hwnd main = Start(driver, dlg);
    EXPECT_EQ(dlg.quality(), 1);
    EXPECT_EQ(SendMessage(GetDlgItem(main, kIdcQuality), kCbGetCurSel, 0, 0), 1);
    Add(driver, main, {a});
    EXPECT_EQ(Convert(driver, main, "q"), (std::vector<Page>{{30, 40, 'r'}}));
    Exit(driver, main);
  }
}
