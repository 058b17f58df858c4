// The application framework: modal dialogs run by the dialog manager, data
// exchange, reflection, pre-translation and the system menu.
#include <atomic>
#include <functional>
#include <optional>

#include "platform/ui/controls.h"
#include "tests/platform/ui_fixture.h"

using namespace platform;
using namespace platform::ui;
using namespace uitest;

// ---------------------------------------------------------------------------
// Dialogs, the dialog manager and data exchange

TEST_F(UiTest, ModalDialogLoopsEndAsTheDriverAnswers) {
  struct Case {
    const char* what;
    std::function<void(HeadlessDriver&, Hwnd)> act;
    intptr_t result;
    std::u16string name;
  };
  const Case cases[] = {
      {"OK button", [](HeadlessDriver& d, Hwnd dlg) { d.ClickControl(dlg, kIdOk); }, kIdOk, u""},
      {"Cancel button", [](HeadlessDriver& d, Hwnd dlg) { d.ClickControl(dlg, kIdCancel); },
       kIdCancel, u""},
      {"Escape", [](HeadlessDriver& d, Hwnd) { d.PressKey(kVkEscape); }, kIdCancel, u""},
      {"typing, then Enter",
       [](HeadlessDriver& d, Hwnd) {
         d.TypeText(u"Kim 김");
         d.PressKey(kVkBack);
         d.PressKey(kVkReturn);
       },
       kIdOk, u"Kim "},
      {"Tab to Cancel, then Enter",
       [](HeadlessDriver& d, Hwnd) {
         d.PressKey(kVkTab);
         d.PressKey(kVkTab);
         d.PressKey(kVkReturn);
       },
       kIdCancel, u""},
  };
  AddDialog(100, kLangEnglish, SmallDialog(u"Name"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessDriver driver;
    TopWindow owner;
    std::optional<NameDialog> dlg;
    size_t t = driver.Start([&] {
      if (!owner.Make()) return intptr_t{-1};
      intptr_t r = dlg.emplace(owner.hwnd()).DoModal();
      EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
      owner.DestroyWindow();
      return r;
    });
    Hwnd shown = FindWindow(kDialogClass, u"Name");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown, dlg->hwnd());
    EXPECT_FALSE(IsWindowEnabled(owner.hwnd()));  // the owner waits
    c.act(driver, shown);
    EXPECT_EQ(driver.Join(t), c.result);
    EXPECT_EQ(dlg->name, c.name);
    EXPECT_FALSE(IsWindow(shown));
  }
}

TEST_F(UiTest, ADialogWhoseCreationFailsIsNotRun) {
  AddDialog(100, kLangEnglish, SmallDialog(u"Refused"));
  HeadlessDriver driver;
  NameDialog dlg;
  dlg.On(kWmCreate, [](WParam, LParam) -> LResult { return -1; });
  size_t t = driver.Start([&] { return dlg.DoModal(); });
  EXPECT_EQ(driver.Join(t), -1);
  EXPECT_EQ(FindWindow(nullptr, u"Refused"), nullptr);
}

// ---------------------------------------------------------------------------
// The framework's plumbing: reflection, pre-translation, system menu,
// resources drawn by controls, centring

namespace {

// A control that learns of its own clicks and paints its label colour.
class ReflectingStatic : public Static {
 public:
  ReflectingStatic() {
    OnReflect(kWmCtlColorStatic, [](WParam wp, LParam, LResult& r) {
      SetTextColor(reinterpret_cast<Hdc>(wp), Rgb(255, 255, 0));
      SetBkColor(reinterpret_cast<Hdc>(wp), Rgb(0, 0, 0));
      r = reinterpret_cast<LResult>(GetStockObject(kBlackBrush));
      return true;
    });
  }
};
class ReflectingButton : public Button {
 public:
  ReflectingButton() {
    OnReflect(kWmCommand, [this](WParam, LParam, LResult&) {
      ++own_clicks;
      return false;  // the dialog hears of the click too
    });
  }
  std::atomic<int> own_clicks{0};
};

class PlumbingDialog : public Dialog {
 public:
  PlumbingDialog(Hwnd owner) : Dialog(160, owner) {
    OnCommand(1002, kBnClicked, [this] { ++dialog_clicks; });
    On(kWmSysCommand, [this](WParam wp, LParam) -> LResult {
      if ((wp & 0xFFF0) == 16) {
        ++about;
        return 0;
      }
      return Default();
    });
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    SetWindowLong(hwnd(), kGwlStyle, GetWindowLong(hwnd(), kGwlStyle) | kWsSysMenu);
    HMenu menu = GetSystemMenu(hwnd(), false);
    AppendMenu(menu, kMfSeparator, 0, u"");
    AppendMenu(menu, kMfString, 16, u"About(&A)...");
    CenterWindow(hwnd(), owner());
    return true;
  }
  void DoDataExchange(DataExchange& dx) override {
    dx.Control(1001, label);
    dx.Control(1002, button);
    dx.Check(1004, check);
  }
  // Enter anywhere in the dialog runs the conversion instead of OK.
  bool PreTranslateMessage(Msg& msg) override {
    if (msg.message == kWmKeyDown && msg.wparam == kVkReturn) {
      ++enters;
      return true;
    }
    return Dialog::PreTranslateMessage(msg);
  }
  ReflectingStatic label;
  ReflectingButton button;
  int check = 1;
  std::atomic<int> dialog_clicks{0}, about{0}, enters{0};
};

DialogTemplate PlumbingTemplate() {
  DialogTemplate t;
  t.style = kWsPopup | kWsVisible;
  t.cx = 120;
  t.cy = 80;
  t.title = u"Plumbing";
  t.items = {
      {kStaticClass, u"#128", 1003, kWsVisible | kSsIcon, 0, 5, 5, 20, 20},
      {kStaticClass, u"Label", 1001, kWsVisible, 0, 40, 5, 60, 10},
      {kButtonClass, u"Go", 1002, kWsVisible | kWsTabStop, 0, 40, 30, 40, 14},
      {kButtonClass, u"Check", 1004, kWsVisible | kWsTabStop | kBsAutoCheckBox, 0, 40, 50, 60, 10},
  };
  return t;
}

}  // namespace

TEST_F(UiTest, ReflectionPreTranslationSystemMenuAndResourcesWorkTogether) {
  AddDialog(160, kLangEnglish, PlumbingTemplate());
  const ColorRef teal = Rgb(0, 128, 128);
  BitmapResource icon{4, 4, std::vector<ColorRef>(16, teal)};
  icon.pixels[0] = Rgb(255, 0, 255);  // transparent
  AddIcon(128, kLangNeutral, IconResource{icon, Rgb(255, 0, 255)});
  AddBitmap(136, kLangNeutral, BitmapResource{2, 1, {Rgb(1, 2, 3), Rgb(4, 5, 6)}});
  HBitmap b = LoadBitmap(136);
  BitmapDesc d;
  ASSERT_TRUE(GetBitmapDesc(b, d));
  EXPECT_EQ(d.width, 2);
  DeleteObject(b);
  EXPECT_EQ(LoadBitmap(137), nullptr);

  HeadlessDriver driver;
  TopWindow owner;
  std::optional<PlumbingDialog> dlg;
  size_t t = driver.Start([&] {
    if (!owner.Make(u"owner", Rect{100, 100, 700, 500})) return intptr_t{-1};
    intptr_t r = dlg.emplace(owner.hwnd()).DoModal();
    owner.DestroyWindow();
    return r;
  });
  Hwnd h = dlg->hwnd();
  ASSERT_NE(h, nullptr);
  // Centred over the owner.
  Rect r;
  GetWindowRect(h, &r);
  EXPECT_NEAR(r.left + r.width() / 2, 400, 1);
  EXPECT_NEAR(r.top + r.height() / 2, 300, 1);
  // The icon label draws its resource, leaving the transparent pixel.
  Hwnd icon_label = GetDlgItem(h, 1003);
  EXPECT_EQ(GetWindowPixel(icon_label, 1, 1), teal);
  EXPECT_NE(GetWindowPixel(icon_label, 0, 0), teal);
  // The label answered its own colour request.
  EXPECT_EQ(GetWindowPixel(GetDlgItem(h, 1001), 0, 0), Rgb(0, 0, 0));
  // A click reaches the button and then the dialog.
  driver.ClickControl(h, 1002);
  EXPECT_EQ(dlg->button.own_clicks, 1);
  EXPECT_EQ(dlg->dialog_clicks, 1);
  // Enter is taken by the dialog's pre-translation; OK never comes.
  driver.PressKey(kVkReturn);
  EXPECT_EQ(dlg->enters, 1);
  EXPECT_FALSE(driver.Finished(t));
  // The system menu item added at initialisation.
  std::vector<MenuItem> items = GetMenuItems(GetSystemMenu(h, false));
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().id, 16u);
  EXPECT_EQ(items.back().text, u"About(&A)...");
  PostMessage(h, kWmSysCommand, 16, 0);
  driver.Settle();
  EXPECT_EQ(dlg->about, 1);
  // Data exchange put the member into the check box; minimising through the
  // system command, then closing.
  EXPECT_EQ(SendMessage(GetDlgItem(h, 1004), kBmGetCheck, 0, 0), 1);
  PostMessage(h, kWmSysCommand, kScMinimize, 0);
  driver.Settle();
  EXPECT_TRUE(IsIconic(h));
  PostMessage(h, kWmSysCommand, kScClose, 0);
  EXPECT_EQ(driver.Join(t), kIdCancel);
}
