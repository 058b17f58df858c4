/*
 * Builds one document from pictures that the user collects and orders in a dialog. Row i of the
 * list box and element i of paths_ stand for the same picture, so the handlers that add, delete or
 * move a row change both. OnConvert sets busy_, opens the document in StartBinding, lets BindRows
 * carry a BindRun from row to row through BindRow and BindPage, and closes it in EndBinding.
 * Messages are dispatched between rows, so handlers can run in the middle of a run; those that
 * change the list test busy_ first.
 */
#include "folioweld/main_dialog.h"

#include <algorithm>
#include <array>
#include <string>

#include "dexmo/save_folder.h"
#include "folioweld/res/resource_ids.h"
#include "folioweld/secondary_dialogs.h"
#include "pagewright.h"
#include "platform/base/diag.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/imaging/imaging.h"
#include "platform/kernel/process.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"

using namespace platform;
using namespace platform::ui;

namespace folioweld {
namespace {

constexpr char16_t kSection[] = u"DEXMO";
constexpr char16_t kDestDefault[] = u"DESTDEFAULT";
constexpr char16_t kImgQuality[] = u"IMGQUALITY";
constexpr char16_t kImgResolution[] = u"IMGRESOLUTION";
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kHeadingColor = 0xF3C7A8;
// The check boxes' background (red 31, green 52, blue 79).
constexpr ColorRef kCheckColor = 0x4F341F;
constexpr int kMinWidth = 200, kMaxWidth = 800, kDefaultWidth = 480;
constexpr size_t kAnsiPath = 260;

// DoDataExchange pairs entry i with buttons_[i], so this list and that array must keep the same
// length. The labels below are paired with labels_ in the same way.
constexpr int kButtonIds[] = {kIdcAdd,    kIdcDelete,  kIdcDeleteAll, kIdcUp,        kIdcDown,
                              kIdcBrowse, kIdcConvert, kIdCancel,     kIdcResolution};
constexpr int kLabelIds[] = {kIdcListHint,     kIdcFolderHint,      kIdcNameLabel,  kIdcFolderLabel,
                             kIdcQualityLabel, kIdcPicturesHeading, kIdcSaveHeading};

std::u16string FileNameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "cover.v2.jpg" gives "cover.v2", and a name without a dot comes back
// unchanged.
std::u16string WithoutExtension(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::string Ansi(std::u16string_view text) {
  std::string out;
  WideToAnsi(text, out);
  return out;
}

}  // namespace

// The function's own address tells which module to look up. An empty result stays empty, so that
// no lone separator is taken for a folder.
std::u16string ProgramFolder() {
  std::u16string folder;
  AnsiToWide(ModuleFolderOf(reinterpret_cast<const void*>(&ProgramFolder)), folder);
  if (!folder.empty()) folder += static_cast<char16_t>(kPathSeparator);
  return folder;
}

CMainDlg::CMainDlg(std::u16string program_folder)
    : skin::CSkinDialog(kIddMain), program_folder_(std::move(program_folder)) {
  OnCommand(kIdcConvert, kBnClicked, [this] { OnConvert(); });
  OnCommand(kIdcAdd, kBnClicked, [this] { OnAdd(); });
  OnCommand(kIdcDelete, kBnClicked, [this] { OnDelete(); });
  OnCommand(kIdcDeleteAll, kBnClicked, [this] { OnDeleteAll(); });
  OnCommand(kIdcUp, kBnClicked, [this] { OnUp(); });
  OnCommand(kIdcDown, kBnClicked, [this] { OnDown(); });
  OnCommand(kIdcBrowse, kBnClicked, [this] { OnBrowse(); });
  OnCommand(kIdcResolution, kBnClicked, [this] { OnResolution(); });
  OnCommand(kIdcClose, kBnClicked, [this] { OnCancel(); });
  OnCommand(kIdcQuality, kCbnSelChange, [this] { OnQualityChange(); });
  OnCommand(kIdcRightFirst, kBnClicked, [this] { OnRightFirst(); });
  OnCommand(kIdcName, kEnChange, [this] { OnNameChange(); });
  for (uint32_t msg : {kWmCtlColorStatic, kWmCtlColorEdit, kWmCtlColorBtn, kWmCtlColorListBox})
    On(msg, [this](WParam wp, LParam lp) { return OnCtlColor(wp, lp); });
  On(kWmPaint, [this](WParam, LParam) { return OnPaint(); });
  // The low four bits of a system command are used by the system and are masked off before the
  // comparison. 0x10 is the id that OnInitDialog gives the About item; other commands take the
  // default handling.
  On(kWmSysCommand, [this](WParam wp, LParam) -> LResult {
    if ((wp & 0xFFF0) == 0x10) {
      CAboutDlg about(hwnd());
      about.DoModal();
      return 0;
    }
    return Default();
  });
}

// The brushes are made on first use and the icon and image list in OnInitDialog, so each handle
// may still be null here.
CMainDlg::~CMainDlg() {
  if (images_) ImageListDestroy(images_);
  if (icon_) DestroyIcon(icon_);
  if (white_brush_) DeleteObject(white_brush_);
  if (check_brush_) DeleteObject(check_brush_);
}

void CMainDlg::DoDataExchange(DataExchange& dx) {
  // Putting text into an edit control raises its change notification. Without this flag,
  // OnNameChange would read the controls back while the name is being put, and save_folder_ would
  // be overwritten with the old text of its control before its own turn comes.
  putting_fields_ = !dx.saving();
  dx.Control(kIdcPictureList, list_);
  dx.Control(kIdcClose, close_button_);
  for (size_t i = 0; i < std::size(kButtonIds); ++i) dx.Control(kButtonIds[i], buttons_[i]);
  for (size_t i = 0; i < std::size(kLabelIds); ++i) dx.Control(kLabelIds[i], labels_[i]);
  dx.Control(kIdcSaveFolder, save_edit_);
  dx.Control(kIdcQuality, quality_list_);
  dx.Text(kIdcName, name_);
  dx.Text(kIdcSaveFolder, save_folder_);
  putting_fields_ = false;
}

void CMainDlg::PutFields() {
  UpdateData(false);
}

bool CMainDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  const std::u16string about = LoadString(kIdsAboutMenu);
  if (HMenu menu = GetSystemMenu(hwnd(), false); menu && !about.empty()) {
    AppendMenu(menu, kMfSeparator, 0, u"");
    AppendMenu(menu, kMfString, 0x10, about);
  }
  icon_ = LoadIcon(kIdiMain);
  Send(kWmSetIcon, kIconBig, reinterpret_cast<LParam>(icon_));
  Send(kWmSetIcon, kIconSmall, reinterpret_cast<LParam>(icon_));
  SetText(LoadString(kIdsTitle));
  SetWindowLong(hwnd(), kGwlStyle, GetWindowLong(hwnd(), kGwlStyle) | kWsSysMenu | kWsMinimizeBox);

  SetBackgroundBitmap(kIdbMainBack);
  for (size_t i = 0; i < std::size(labels_); ++i)
    labels_[i].SetTextColor(kLabelIds[i] == kIdcPicturesHeading || kLabelIds[i] == kIdcSaveHeading
                                ? kHeadingColor
                                : kWhite);
  ApplySkins();

  // The position in the list is the quality value itself: it is saved to config.ini and handed to
  // the document. Both language lists must therefore keep the same order and the same four
  // entries.
  const bool korean = SystemLangId() == kLangKorean;
  const char16_t* const english_items[] = {u"Best Quality (Very Slow)", u"High Quality (Slow)",
                                           u"Standard", u"For VORNA Device"};
  const char16_t* const korean_items[] = {u"최고품질(매우느림)", u"고품질(느림)", u"표준",
                                          u"모바일용"};
  for (const char16_t* item : korean ? korean_items : english_items) quality_list_.AddString(item);

  if (HBitmap strip = LoadBitmap(kIdbStateIcons)) {
    images_ = ImageListCreate(strip, 16, kWhite);
    DeleteObject(strip);
  }
  list_.SetImageList(images_);

  config_path_ = program_folder_ + u"config.ini";
  save_folder_ = GetPrivateProfileString(kSection, kDestDefault, u"", config_path_);
  if (save_folder_.empty()) GetMyDocumentsFolder(save_folder_);
  // A value outside the list reads as the default, as the list shows it.
  quality_ = GetPrivateProfileInt(kSection, kImgQuality, 1, config_path_);
  if (quality_ < 0 || quality_ > 3) quality_ = 1;
  quality_list_.SetCurSel(quality_);
  // The width is taken as it stands; StartBinding checks its range before a run uses it.
  width_ = GetPrivateProfileInt(kSection, kImgResolution, kDefaultWidth, config_path_);
  PutFields();
  return true;
}

// Runs from OnInitDialog and again on each paint while the window is not minimised, so everything
// in it must bear being repeated.
void CMainDlg::ApplySkins() {
  close_button_.DrawTransparent(true);
  close_button_.SetBitmaps(kIdbClose, 0, kIdbCloseHover, 0);
  close_button_.DrawBorder(false, true);
  for (skin::CSkinButton& b : buttons_) {
    b.DrawTransparent(true);
    b.SetBitmaps(kIdbButton, Rgb(255, 0, 255), kIdbButton, Rgb(255, 0, 255));
    b.SetAlign(3, false);
    b.SizeToContent();
    b.DrawBorder(false, false);
  }
}

LResult CMainDlg::OnPaint() {
  if (!IsIconic(hwnd())) {
    ApplySkins();
    return Default();
  }
  // Minimised, the window shows only its icon, centred by hand. With a client width of 100 and an
  // icon of 32 the left edge is (100 - 32 + 1) / 2 = 34. BeginPaint and EndPaint stay paired even
  // when there is no icon to draw.
  PaintStruct ps;
  Hdc dc = BeginPaint(hwnd(), &ps);
  const Rect r = ClientRect();
  const int32_t cx = GetSystemMetrics(kSmCxIcon), cy = GetSystemMetrics(kSmCyIcon);
  if (dc && icon_) DrawIcon(dc, (r.width() - cx + 1) / 2, (r.height() - cy + 1) / 2, icon_);
  EndPaint(hwnd(), ps);
  return 0;
}

// Answers all four control colour messages: wp carries the device context and lp the control's
// window. The two brushes are kept for the life of the dialog, as these messages come with every
// repaint and a new brush each time would pile up handles.
LResult CMainDlg::OnCtlColor(WParam wp, LParam lp) {
  LResult brush = Default();
  Hdc dc = reinterpret_cast<Hdc>(wp);
  SetBkMode(dc, kTransparent);
  const int id = GetDlgCtrlId(reinterpret_cast<Hwnd>(lp));
  if (id == kIdcSaveFolder) {
    if (!white_brush_) white_brush_ = CreateSolidBrush(kWhite);
    SetBkColor(dc, kWhite);
    return reinterpret_cast<LResult>(white_brush_);
  }
  if (id == kIdcRightFirst || id == kIdcBothSides) {
    if (!check_brush_) check_brush_ = CreateSolidBrush(kCheckColor);
    SetBkColor(dc, kCheckColor);
    SetTextColor(dc, kWhite);
    return reinterpret_cast<LResult>(check_brush_);
  }
  return brush;
}

void CMainDlg::OnCancel() {
  // A run lives on the stack of OnConvert and uses this dialog's list and paths, so the dialog
  // must not end under it.
  if (busy_) return;
  skin::CSkinDialog::OnCancel();
}

void CMainDlg::OnNameChange() {
  if (putting_fields_) return;
  UpdateData(true);
  InvalidateRect(Item(kIdcName), nullptr, true);
}

void CMainDlg::OnQualityChange() {
  quality_ = quality_list_.GetCurSel();
  WriteSetting(kImgQuality, quality_);
}

// Each click flips the flag without reading the control, so the two agree only as long as the
// check box starts clear and nothing else changes its mark.
void CMainDlg::OnRightFirst() {
  right_first_ = right_first_ ? 0 : 1;
}

void CMainDlg::WriteSetting(const char16_t* key, int value) {
  WritePrivateProfileString(kSection, key, ToWide(std::to_string(value)), config_path_);
}

// ---------------------------------------------------------------------------
// The picture list

void CMainDlg::OnAdd() {
  if (busy_) return;
  FileOpenRequest request;
  request.owner = hwnd();
  request.filter = u"Image Files(*.bmp, *.jpg)|*.bmp;*.jpg||";
  request.flags = kOfnAllowMultiSelect | kOfnExplorer | kOfnHideReadOnly;
  request.buffer_units = 100000;
  std::vector<std::u16string> chosen;
  if (!GetOpenFileName(request, chosen)) return;
  // The chosen files are put into path order before they are added; rows from earlier selections
  // stay where they are.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const auto& a, const auto& b) { return ComparePaths(a, b) < 0; });
  for (const std::u16string& path : chosen) {
    const std::u16string shown = FileNameOf(path);
    const int row = list_.AddItem(shown);
    // A row that the list box refuses must not get a path either, or every later row would point
    // at the wrong picture.
    if (row < 0) continue;
    paths_.push_back(path);
    list_.SetState(row, kRowQueued);
    // The first picture of an empty list also proposes the document's name: "C:\pics\trip.jpg"
    // gives "trip".
    if (row == 0) {
      name_ = WithoutExtension(shown);
      PutFields();
    }
  }
}

void CMainDlg::OnDelete() {
  if (busy_) return;
  const int row = list_.GetCurSel();
  // A negative row means that nothing is selected.
  if (row < 0 || static_cast<size_t>(row) >= paths_.size()) return;
  list_.DeleteItem(row);
  paths_.erase(paths_.begin() + row);
}

void CMainDlg::OnDeleteAll() {
  if (busy_ || list_.GetCount() == 0) return;
  list_.ResetContent();
  paths_.clear();
}

// The row is taken out and put back one place higher, then the paths are swapped to match. With
// rows A, B, C and C selected, the list becomes A, C, B and elements 2 and 1 of paths_ change
// places. The top row cannot move.
void CMainDlg::OnUp() {
  if (busy_) return;
  const int row = list_.GetCurSel();
  if (row <= 0 || static_cast<size_t>(row) >= paths_.size()) return;
  const std::u16string text = list_.GetText(row);
  list_.DeleteItem(row);
  list_.InsertItem(row - 1, text);
  list_.SetCurSel(row - 1);
  std::swap(paths_[static_cast<size_t>(row)], paths_[static_cast<size_t>(row - 1)]);
}

void CMainDlg::OnDown() {
  if (busy_) return;
  const int row = list_.GetCurSel();
  if (row < 0 || row + 1 >= list_.GetCount() || static_cast<size_t>(row) + 1 >= paths_.size())
    return;
  const std::u16string text = list_.GetText(row);
  list_.DeleteItem(row);
  list_.InsertItem(row + 1, text);
  list_.SetCurSel(row + 1);
  std::swap(paths_[static_cast<size_t>(row)], paths_[static_cast<size_t>(row + 1)]);
}

void CMainDlg::OnBrowse() {
  if (busy_) return;
  std::u16string folder = dexmo::BrowseSaveFolder(hwnd(), config_path_);
  // An empty folder means that none was chosen, and the present one stays.
  if (folder.empty()) return;
  save_folder_ = folder;
  PutFields();
}

void CMainDlg::OnResolution() {
  if (busy_) return;
  CResolutionDlg dlg(this);
  dlg.DoModal();
}

// ---------------------------------------------------------------------------
// The binding loop

void CMainDlg::DrainMessages() {
  Msg msg;
  while (PeekMessage(&msg, nullptr, kPmRemove)) {
    if (msg.message == kWmQuit) {
      // The quit message is posted again for the message loop further out. The return is needed
      // because this loop would otherwise fetch the same message again without end.
      PostQuitMessage(static_cast<int>(msg.wparam));
      return;
    }
    if (WalkPreTranslate(msg)) continue;
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
}

bool CMainDlg::AskSkip(const std::u16string& path) {
  std::u16string text = LoadString(kIdsInvalidFile);
  // The path is put in by replacement, not by formatting, so a percent sign in a file name does no
  // harm. A text without the placeholder is shown as it is.
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, path);
  return ShowMessageBox(hwnd(), Ansi(text), Ansi(LoadString(kIdsAlert)), kMbOkCancel) == kIdOk;
}

// One run of the binding loop: the document, the settings fixed for the
// run and where it stands.
struct CMainDlg::BindRun {
  KVXWRIT_Document* document = nullptr;
  // The order of a landscape picture's halves is fixed for the whole run.
  bool right_first = false;
  int32_t page_width = 0;
  // The number of pictures placed so far, used as the index of the picture just registered. It
  // goes up once per finished page, and a failure between registering and finishing ends the run,
  // so the two cannot drift apart.
  int32_t object = 0;
  int half = 0;  // 0 the whole picture, 1 the first half, 2 the second half
  int row = 0;
  ImgBitmap bitmap{};
  bool loaded = false;

  // The flag makes a second call harmless, which lets EndBinding call this whether or not a page
  // left its bitmap behind.
  void FreeBitmap() {
    if (loaded) ImgFreeBitmap(&bitmap);
    loaded = false;
  }
};

void CMainDlg::OnConvert() {
  if (busy_) return;
  if (list_.GetCount() == 0) {
    ShowMessage(hwnd(), kIdsAlert, LoadString(kIdsNoImages));
    return;
  }
  // These characters cannot stand in a Windows file name, and a slash would lead into another
  // folder.
  if (name_.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos) {
    ShowMessageBox(hwnd(), Ansi(LoadString(kIdsBadName)), Ansi(LoadString(kIdsTitle)), kMbOk);
    return;
  }
  // Set before the first step that can show a message or dispatch one, so that a second Convert
  // cannot start inside this one. Every way out below clears it.
  busy_ = 1;
  BindRun run;
  if (!StartBinding(run)) {
    busy_ = 0;
    return;
  }
  const bool stopped = BindRows(run);
  EndBinding(run, stopped);
  busy_ = 0;
}

bool CMainDlg::StartBinding(BindRun& run) {
  const std::u16string output = save_folder_ + u"\\" + name_ + u".kvx";
  char name_ansi[kAnsiPath], output_ansi[kAnsiPath];
  WideToAnsi(name_.c_str(), name_ansi, sizeof name_ansi);
  WideToAnsi(output.c_str(), output_ansi, sizeof output_ansi);
  std::array<uint8_t, KVXWRIT_OPTIONS_SIZE> options{};
  options[0] = 1;
  options[1] = 1;
  options[2] = 2;
  // A width outside 200 to 800 is replaced by the default, not moved to the nearest limit: 900
  // becomes 480. The corrected value is written back to config.ini.
  if (width_ < kMinWidth || width_ > kMaxWidth) width_ = kDefaultWidth;
  WriteSetting(kImgResolution, width_);

  run.document = KVXWRIT_StartDoc(name_ansi, output_ansi, 1, quality_, 1, 180, options.data());
  if (!run.document) {
    std::u16string text = LoadString(kIdsCannotSave);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
      text.replace(at, 2, save_folder_);
    ShowMessage(hwnd(), kIdsAlert, text);
    return false;
  }
  run.right_first = right_first_ != 0;
  run.page_width = width_;
  return true;
}

bool CMainDlg::BindRows(BindRun& run) {
  while (run.row < list_.GetCount()) {
    DrainMessages();
    if (list_.GetCount() < run.row + 1 || static_cast<size_t>(run.row) >= paths_.size())
      return false;
    // The sense turns round here: BindRow returns false to stop, while this function returns true
    // for a run that stopped early.
    if (!BindRow(run)) return true;
  }
  return false;
}

bool CMainDlg::SkipRow(BindRun& run) {
  if (!AskSkip(paths_[static_cast<size_t>(run.row)])) return false;
  list_.SetState(run.row, kRowSkipped);
  // Reset because the unreadable part may have been a second half; the next picture would
  // otherwise begin there. A first half already bound stays in the document as a page.
  run.half = 0;
  ++run.row;
  return true;
}

bool CMainDlg::BindRow(BindRun& run) {
  list_.SetCurSel(-1);
  list_.SetCaretIndex(run.row);
  list_.SetState(run.row, kRowWorking);
  char path[kAnsiPath];
  WideToAnsi(paths_[static_cast<size_t>(run.row)].c_str(), path, sizeof path);

  ImgFileInfo info{};
  const int found = ImgGetFileInfo(path, &info, 0, nullptr);
  // Only an unreadable format leads to the question. For any other error the && ends before
  // SkipRow and the run stops.
  if (found < 1) return found == kImgInvalidFormat && SkipRow(run);
  // A 1600 x 1200 picture becomes two pages of 800 x 1200 before scaling; a square or upright one
  // stays whole.
  if (run.half == 0 && info.width > info.height) run.half = 1;
  for (;;) {
    const PageEnd end = BindPage(run, path, info.width, info.height);
    // For a skipped page SkipRow has already moved on to the next row, so the row must not be
    // advanced again here.
    if (end != PageEnd::kBound) return end == PageEnd::kSkipped;
    if (run.half == 1) {
      run.half = 2;
      continue;
    }
    run.half = 0;
    list_.SetState(run.row, kRowDone);
    ++run.row;
    return true;
  }
}

CMainDlg::PageEnd CMainDlg::BindPage(BindRun& run, const char* path, int32_t w, int32_t h) {
  auto failed = [&] {
    ShowMessage(hwnd(), kIdsAlert, LoadString(kIdsNoMemory));
    return PageEnd::kStop;
  };
  ImgBitmap& bitmap = run.bitmap;
  int got;
  if (run.half == 0) {
    got = ImgLoadPage(path, &bitmap, 24, kImgOrderBgr, nullptr);
  } else {
    // Half 1 is the right side when right_first is set, and half 2 is the right side when it is
    // not. For w = 1600 the right side starts at 800 and the left at 0, both 800 wide.
    const bool right = (run.half == 1) == run.right_first;
    got = ImgLoadRect(path, &bitmap, right ? w / 2 : 0, 0, w / 2, h, 24, kImgOrderBgr,
                      kImgLoadAllocate | kImgLoadStore, nullptr);
  }
  if (got < 1) {
    if (got == kImgFailure || got == kImgNoMemory) return failed();
    return got == kImgInvalidFormat && SkipRow(run) ? PageEnd::kSkipped : PageEnd::kStop;
  }
  run.loaded = true;
  if (bitmap.state & kImgStateAdjust) {
    bitmap.state &= ~kImgStateAdjust;
    ImgAdjustBitmap(&bitmap);
  }
  ImgGammaCorrect(&bitmap, 100);

  // Filled in after the corrections above, so that it carries the bitmap's final sizes and data.
  // The bitmap is kept until the page is finished.
  const KVXWRIT_Picture picture{bitmap.width, bitmap.height, bitmap.bytes_per_line,
                                bitmap.bits_per_pixel, bitmap.data};
  int32_t pw = bitmap.width, ph = bitmap.height, registered;
  // Pictures are only ever made smaller. At a page width of 480, one of 1000 x 1500 becomes 480 x
  // 720, while one 300 wide keeps its size and gets a page 300 wide. The product is taken in 64
  // bits so that it cannot overflow.
  if (bitmap.width > run.page_width) {
    pw = run.page_width;
    ph = static_cast<int32_t>(int64_t{run.page_width} * bitmap.height / bitmap.width);
    // Too flat to leave a row at the page width: a picture that cannot be
    // made a page, not a lack of memory.
    if (ph < 1) {
      // Freed before the question, as the next picture is loaded into the same bitmap. A half of
      // 500 x 1 gets here at width 480, since 480 * 1 / 500 is 0.
      run.FreeBitmap();
      return SkipRow(run) ? PageEnd::kSkipped : PageEnd::kStop;
    }
    registered = KVXWRIT_RegistGraphicObjectResize(run.document, &picture, pw, ph);
  } else {
    registered = KVXWRIT_RegistGraphicObject(run.document, &picture);
  }
  // The bitmap is still loaded when this fails; EndBinding frees it.
  if (registered < 0) return failed();
  KVXWRIT_Page* page = KVXWRIT_StartPage(run.document, pw, ph, 72);
  if (!page || KVXWRIT_InputImage(page, 0, 0, pw, ph, run.object) == -1 ||
      KVXWRIT_EndPage(run.document, page) == -1)
    return failed();
  ++run.object;
  run.FreeBitmap();
  return PageEnd::kBound;
}

void CMainDlg::EndBinding(BindRun& run, bool stopped) {
  // Complete only when the document was written and every row was bound or
  // skipped; otherwise the user is told and keeps the list.
  const bool written = KVXWRIT_EndDoc(run.document) == 1;
  run.FreeBitmap();
  // A failed write is reported first, whether or not the run also stopped early. Only the complete
  // case empties the list and the name; the save folder and settings stay for the next document.
  if (!written) {
    ShowMessage(hwnd(), kIdsAlert, LoadString(kIdsConvertFailed));
  } else if (stopped) {
    ShowMessage(hwnd(), kIdsAlert, LoadString(kIdsConvertPartial));
  } else {
    ShowMessage(hwnd(), kIdsAlert, LoadString(kIdsComplete));
    list_.ResetContent();
    paths_.clear();
    name_.clear();
    PutFields();
  }
}

}  // namespace folioweld
