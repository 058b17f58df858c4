// The file-open dialog and the folder browser.
#include "platform/ui/common_dialogs.h"
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

// Each case runs the blocking dialog call through the driver while the test inspects and answers
// it. The results are read only after Join, because the call fills paths while the test goes on.
TEST_F(UiTest, FileOpenDialogIsAnsweredOrCancelledByTheDriver) {
  const std::u16string filter = u"Image Files(*.bmp, *.jpg)|*.bmp;*.jpg||";
  struct Case {
    const char* what;
    uint32_t flags;
    size_t buffer;
    std::u16string answer;  // empty: cancel
    bool ok;
    std::vector<std::u16string> paths;
  };
  // Without the multiple-selection flag only the first path of the answer survives. In the
  // small-buffer case the two paths take 13 units each, 26 before any separator, which cannot fit
  // in 20, so the call fails and returns no paths.
  const Case cases[] = {
      {"one file", kOfnHideReadOnly, 260, u"C:\\Docs\\a.txt", true, {u"C:\\Docs\\a.txt"}},
      {"several files",
       kOfnAllowMultiSelect | kOfnExplorer,
       100000,
       u"C:\\Pics\\b.jpg|C:\\Pics\\a.jpg",
       true,
       {u"C:\\Pics\\b.jpg", u"C:\\Pics\\a.jpg"}},
      {"several without multiple selection", 0, 260, u"C:\\x.jpg|C:\\y.jpg", true, {u"C:\\x.jpg"}},
      {"too many for the buffer",
       kOfnAllowMultiSelect,
       20,
       u"C:\\Pics\\b.jpg|C:\\Pics\\a.jpg",
       false,
       {}},
      {"cancelled", 0, 260, u"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessDriver driver;
    // The stale entry shows that a failed or cancelled call empties the list rather than leaving
    // it alone.
    std::vector<std::u16string> paths{u"stale"};
    size_t t = driver.Start([&] {
      FileOpenRequest req;
      req.filter = filter;
      req.initial_dir = u"C:\\Docs";
      req.flags = c.flags;
      req.buffer_units = c.buffer;
      return intptr_t{GetOpenFileName(req, paths)};
    });
    ASSERT_NE(driver.OpenCommonDialog(), nullptr);
    CommonDialogRecord rec = LastCommonDialog();
    EXPECT_FALSE(rec.folder);
    EXPECT_EQ(rec.filter, filter);
    EXPECT_EQ(rec.flags, c.flags);
    // The edit starts with the initial folder plus a closing backslash.
    EXPECT_EQ(GetWindowText(GetDlgItem(rec.window, kCommonDialogEdit)), u"C:\\Docs\\");
    if (c.answer.empty())
      EXPECT_TRUE(driver.CancelCommonDialog());
    else
      EXPECT_TRUE(driver.AnswerCommonDialog(c.answer));
    EXPECT_EQ(driver.Join(t), c.ok ? 1 : 0);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(driver.OpenCommonDialog(), nullptr);
  }
}

TEST_F(UiTest, FolderBrowserLetsItsCallbackPreselectTheFolder) {
  HeadlessDriver driver;
  std::u16string chosen;
  std::u16string initial = u"C:\\Users\\Me\\Documents";
  int initialised = 0;
  size_t t = driver.Start([&] {
    BrowseInfo info;
    info.flags = kBifReturnOnlyFsDirs | kBifNewDialogStyle;
    // Only the pointer travels to the callback, as its data argument, so initial must live until
    // the browser has closed.
    info.data = reinterpret_cast<LParam>(initial.c_str());
    info.callback = [&](Hwnd browser, uint32_t msg, LParam, LParam data) {
      if (msg == kBffmInitialized) {
        ++initialised;
        // A wparam of 1 says that the data is a path string and not an item list.
        SendMessage(browser, kBffmSetSelection, 1, data);
      }
      return 0;
    };
    ItemIdList list = BrowseForFolder(info);
    // The path has to be taken out before the list is freed.
    bool ok = GetPathFromIdList(list, chosen);
    FreeIdList(list);
    return intptr_t{ok};
  });
  ASSERT_NE(driver.OpenCommonDialog(), nullptr);
  CommonDialogRecord rec = LastCommonDialog();
  EXPECT_TRUE(rec.folder);
  // 0x41 is the two flags set above combined, 0x01 and 0x40.
  EXPECT_EQ(rec.flags, 0x41u);
  // The request names no starting folder, so this value can only have come from the callback's
  // message.
  EXPECT_EQ(rec.initial_dir, initial);
  EXPECT_EQ(GetWindowText(GetDlgItem(rec.window, kCommonDialogEdit)), initial);
  EXPECT_TRUE(driver.AnswerCommonDialog(u"D:\\Out"));
  EXPECT_EQ(driver.Join(t), 1);
  EXPECT_EQ(chosen, u"D:\\Out");
  EXPECT_EQ(initialised, 1);
}
