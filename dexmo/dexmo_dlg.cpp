/*
 * Runs the main window: the handlers registered in the constructor serve the settings, part of
 * which is kept in config.ini, and the conversion. Creation finds the spool folder and
 * initialisation fills the controls, so both come before a conversion. OnConvert clears the spool
 * folder, checks the paths, opens the progress dialog and disables this window, then picks one of
 * two roads by the source's extension. The roads call back through the host methods for paths,
 * messages and the cleanup that closes the progress dialog and enables the window again.
 */
#include "dexmo/dexmo_dlg.h"

#include <vector>

#include "dexmo/dexmo_folders.h"
#include "dexmo/res/resource_ids.h"
#include "dexmo/save_folder.h"
#include "kvx.h"
#include "platform/base/files.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/shell/shell.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"
#include "spool/spool_files.h"

using namespace platform;
using namespace platform::ui;

namespace dexmo {

namespace {

// The low four bits must be clear, as they are in 16 (0x10): OnSysCommand masks them off before it
// compares, because the system uses them itself.
constexpr uint32_t kAboutCommand = 16;
constexpr size_t kMaxPath = 260;
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kHeadingColor = 0xF3C7A8;
constexpr char16_t kSection[] = u"DEXMO";

// An id's index here is also the index of its control in labels_, which has room for eight. The
// loops in DoDataExchange and OnInitDialog rely on that match.
const int kLabelIds[8] = {kIdcFolderLabel, kIdcNameLabel,     kIdcSaveHeading, kIdcFolderHint,
                          kIdcTargetLabel, kIdcSourceHeading, kIdcSourceHint,  kIdcQualityLabel};

}  // namespace

// print_road_ is built from program_folder_, which must therefore stay declared before it in the
// class.
CDexmoDlg::CDexmoDlg(std::u16string program_folder)
    : skin::CSkinDialog(kIddMain, nullptr), program_folder_(std::move(program_folder)) {
  On(kWmCreate, [this](WParam, LParam) -> LResult { return OnCreate(); });
  On(kWmPaint, [this](WParam, LParam) -> LResult {
    OnPaint();
    return 0;
  });
  On(kWmSysCommand, [this](WParam wp, LParam) -> LResult {
    OnSysCommand(wp);
    return 0;
  });
  On(kWmQueryDragIcon,
     [this](WParam, LParam) -> LResult { return reinterpret_cast<LResult>(icon_); });
  // The road sees the timer first, and default handling still follows for every timer.
  On(kWmTimer, [this](WParam wp, LParam) -> LResult {
    print_road_.OnTimer(wp);
    return Default();
  });
  for (uint32_t msg : {kWmCtlColorStatic, kWmCtlColorEdit})
    On(msg, [this](WParam wp, LParam lp) { return OnCtlColor(wp, lp); });
  On(kWmStartDoc, [this](WParam, LParam) -> LResult { return print_road_.OnStartDoc(); });
  On(kWmNextPage, [this](WParam, LParam) -> LResult { return print_road_.OnNextPage(); });
  On(kWmEndDoc, [this](WParam, LParam) -> LResult { return print_road_.OnEndDoc(); });
  On(kWmImagePage, [this](WParam, LParam) -> LResult { return OnImagePage(); });
  OnCommand(kIdcBrowseSource, kBnClicked, [this] { OnBrowseSource(); });
  OnCommand(kIdcBrowseFolder, kBnClicked, [this] { OnBrowseFolder(); });
  OnCommand(kIdcAbout, kBnClicked, [this] { OnAbout(); });
  OnCommand(kIdcConvert, kBnClicked, [this] { OnConvert(); });
  OnCommand(kIdcClose, kBnClicked, [this] { Close(); });
  OnCommand(kIdcPlateroll, kBnClicked, [this] { OnStartBinder(); });
  OnCommand(kIdcQualityList, kCbnSelChange, [this] { OnQualityChange(); });
  // The flag keeps a change raised while DoDataExchange itself fills the box from starting a
  // second exchange inside the first.
  OnCommand(kIdcNameEdit, kEnChange, [this] {
    if (!exchanging_) UpdateData(true);
  });
}

CDexmoDlg::~CDexmoDlg() {
  // The progress dialog was given this object as its owner, so it goes first, while the rest of
  // the object is still whole.
  progress_.reset();
  if (white_brush_) DeleteObject(white_brush_);
  if (icon_) DestroyIcon(icon_);
}

void CDexmoDlg::DoDataExchange(DataExchange& dx) {
  exchanging_ = true;
  dx.Control(kIdcPlateroll, plateroll_);
  dx.Control(kIdcQualityList, quality_list_);
  dx.Control(kIdCancel, exit_);
  dx.Control(kIdcAbout, about_);
  dx.Control(kIdcConvert, convert_);
  dx.Control(kIdcClose, close_);
  dx.Control(kIdcBrowseFolder, browse_folder_);
  dx.Control(kIdcBrowseSource, browse_source_);
  for (size_t i = 0; i < std::size(kLabelIds); ++i) dx.Control(kLabelIds[i], labels_[i]);
  dx.Control(kIdcSourceEdit, source_edit_);
  dx.Control(kIdcFolderEdit, folder_edit_);
  dx.Text(kIdcSourceEdit, source_path_);
  dx.Text(kIdcFolderEdit, save_folder_);
  dx.Text(kIdcNameEdit, file_name_);
  exchanging_ = false;
}

// ---------------------------------------------------------------------------
// Creation and initialisation

int CDexmoDlg::OnCreate() {
  // Default handling comes first, and its refusal is passed on before anything else is looked up.
  if (Default() == -1) return -1;
  Hdc screen = GetScreenDC();
  const int dpi = GetDeviceCaps(screen, kLogPixelsX);
  ReleaseScreenDC(screen);
  // Another resolution only brings a message; creation goes on.
  if (dpi != 96) dexmo::ShowMessage(hwnd(), kIdsInformation, kIdsNot96Dpi);
  // An answer of -1 to this message makes the creation of the window fail, so the dialog does not
  // run without a spool folder.
  return GetSpoolFolder(hwnd(), spool_folder_) ? 0 : -1;
}

bool CDexmoDlg::OnInitDialog() {
  skin::CSkinDialog::OnInitDialog();
  std::u16string about;
  if (HMenu menu = GetSystemMenu(hwnd(), false);
      menu && LoadString(kIdsAboutItem, about) && !about.empty()) {
    AppendMenu(menu, kMfSeparator, 0, u"");
    AppendMenu(menu, kMfString, kAboutCommand, about);
  }
  icon_ = LoadIcon(kIdiMain);
  Send(kWmSetIcon, kIconBig, reinterpret_cast<LParam>(icon_));
  Send(kWmSetIcon, kIconSmall, reinterpret_cast<LParam>(icon_));
  SetText(LoadString(kIdsTitle));
  SetWindowLong(hwnd(), kGwlStyle, GetWindowLong(hwnd(), kGwlStyle) | kWsSysMenu | kWsMinimizeBox);

  SetBackgroundBitmap(kIdbMainBack);
  ApplySkins();
  for (size_t i = 0; i < std::size(kLabelIds); ++i)
    labels_[i].SetTextColor(kLabelIds[i] == kIdcSourceHeading || kLabelIds[i] == kIdcSaveHeading
                                ? kHeadingColor
                                : kWhite);

  static const char16_t* const kKorean[] = {u"최고품질(매우느림)", u"고품질(느림)",
                                            u"표준(약간느림)", u"모바일전용"};
  static const char16_t* const kEnglish[] = {u"Best Quality (Very Slow)", u"High Quality (Slow)",
                                             u"Standard (Little Slow)", u"For Mobile"};
  // The position in the list is the quality number itself: the first item is 0 and the last is 3.
  // A new order would change the meaning of values already stored under QUALITY.
  for (const char16_t* item : SystemLangId() == kLangKorean ? kKorean : kEnglish)
    quality_list_.AddString(item);

  // ReadSetting and the quality lookup below both read through config_path_, so it is set before
  // them.
  config_path_ = JoinWide(program_folder_, u"config.ini");
  save_folder_ = ReadSetting(u"DESTDEFAULT");
  if (save_folder_.empty()) save_folder_ = MyDocuments();
  // A value outside the list reads as the default, as the list shows it.
  quality_ = GetPrivateProfileInt(kSection, u"QUALITY", 1, config_path_);
  if (quality_ < 0 || quality_ > 3) quality_ = 1;
  quality_list_.SetCurSel(quality_);
  // Puts the save folder just read into its box; source and name are still empty.
  UpdateData(false);
  return true;
}

// Runs at initialisation and again before each paint of the window while it is not minimised, so
// whatever is added here must bear being repeated.
void CDexmoDlg::ApplySkins() {
  close_.DrawTransparent(true);
  close_.SetBitmaps(kIdbClose, 0, kIdbCloseHover, 0);
  close_.DrawBorder(false, true);
  for (skin::CSkinButton* b :
       {&exit_, &about_, &convert_, &browse_folder_, &browse_source_, &plateroll_}) {
    b->DrawTransparent(true);
    b->SetBitmaps(kIdbButton, Rgb(255, 0, 255), kIdbButton, Rgb(255, 0, 255));
    b->SetAlign(3, false);
    b->SizeToContent();
    b->DrawBorder(false, false);
  }
  if (UiLanguageFor(SystemLangId()) == kLangKorean)
    plateroll_.SetTooltipText(kIdsPlaterollTip, true);
}

void CDexmoDlg::OnPaint() {
  if (!IsIconic(hwnd())) {
    ApplySkins();
    Default();
    return;
  }
  PaintStruct ps;
  Hdc dc = BeginPaint(hwnd(), &ps);
  const Rect r = ClientRect();
  const int cx = GetSystemMetrics(kSmCxIcon), cy = GetSystemMetrics(kSmCyIcon);
  // The icon is centred, with an odd remainder rounded up: in a client area 35 wide, an icon of 32
  // starts at (35 - 32 + 1) / 2 = 2.
  DrawIcon(dc, (r.width() - cx + 1) / 2, (r.height() - cy + 1) / 2, icon_);
  EndPaint(hwnd(), ps);
}

// Default handling runs for every control, and its answer stands for all but the source and folder
// boxes, which get a white background instead.
LResult CDexmoDlg::OnCtlColor(WParam wp, LParam lp) {
  const LResult r = Default();
  const int id = GetDlgCtrlId(reinterpret_cast<Hwnd>(lp));
  if (id != kIdcSourceEdit && id != kIdcFolderEdit) return r;
  Hdc dc = reinterpret_cast<Hdc>(wp);
  SetBkMode(dc, kTransparent);
  SetBkColor(dc, kWhite);
  // The system paints with the returned brush after this method has ended, so the brush is made
  // once and kept until the destructor.
  if (!white_brush_) white_brush_ = CreateSolidBrush(kWhite);
  return reinterpret_cast<LResult>(white_brush_);
}

void CDexmoDlg::OnSysCommand(WParam wp) {
  if ((wp & 0xFFF0) == kAboutCommand) {
    OnAbout();
    return;
  }
  Default();
}

// ---------------------------------------------------------------------------
// Settings and the small handlers

std::u16string CDexmoDlg::ReadSetting(const char16_t* key) const {
  std::u16string value = GetPrivateProfileString(kSection, key, u"", config_path_);
  // A value of 260 characters or more is cut to 259.
  if (value.size() >= kMaxPath) value.resize(kMaxPath - 1);
  return value;
}

std::u16string CDexmoDlg::MyDocuments() const {
  std::u16string path;
  GetMyDocumentsFolder(path);
  return path;
}

void CDexmoDlg::OnBrowseSource() {
  std::u16string initial = ReadSetting(u"SRCDEFAULT");
  if (initial.empty()) initial = MyDocuments();
  FileOpenRequest request;
  request.owner = hwnd();
  request.filter =
      u"Document Files(*.txt, *.doc, *.ppt, *.xls, *.hwp, *.gul, *.pdf)|*.txt;*.doc;*.ppt;*.xls;"
      u"*.hwp;*.gul;*.pdf|Image Files(*.bmp, *.jpg, *.tif)|*.bmp;*.jpg;*.tif|All Files(*.*)|*.*||";
  request.initial_dir = initial;
  request.flags = kOfnHideReadOnly;
  std::vector<std::u16string> paths;
  // Cancelling leaves the earlier source, name and stored folder as they were.
  if (!GetOpenFileName(request, paths) || paths.empty()) return;
  source_path_ = paths.front();
  // For C:\docs\plan.v2.doc the offset is 8: "C:\docs\" is stored as the folder to start from next
  // time, and "plan.v2" becomes the document's name, because only the last dot cuts.
  const size_t name_at = NameOffset(source_path_);
  WritePrivateProfileString(kSection, u"SRCDEFAULT", source_path_.substr(0, name_at), config_path_);
  std::u16string name = source_path_.substr(name_at);
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  file_name_ = name;
  UpdateData(false);
}

void CDexmoDlg::OnBrowseFolder() {
  std::u16string path = BrowseSaveFolder(hwnd(), config_path_);
  // An empty answer keeps the present save folder.
  if (path.empty()) return;
  save_folder_ = path;
  UpdateData(false);
}

void CDexmoDlg::OnAbout() {
  CAboutDlg about(hwnd());
  about.DoModal();
}

// The choice is written to config.ini at once, not at closing. A road gets the same number through
// Quality().
void CDexmoDlg::OnQualityChange() {
  quality_ = quality_list_.GetCurSel();
  WritePrivateProfileString(kSection, u"QUALITY", ToWide(std::to_string(quality_)), config_path_);
}

void CDexmoDlg::OnStartBinder() {
  std::u16string install;
  // ReadInstallPath has already told the user when it fails, so nothing more is said here.
  if (ReadInstallPath(hwnd(), install))
    ShellExecuteW(hwnd(), u"open", JoinWide(install, u"Folioweld.exe"), u"", u"", kSwShowNormal);
}

// The close button and OnCancel both end here, so the exit signal comes before the end of the
// dialog either way.
void CDexmoDlg::Close() {
  SignalWorkerExit();
  EndDialog(kIdCancel);
}

void CDexmoDlg::OnCancel() {
  Close();
}

bool CDexmoDlg::PreTranslateMessage(Msg& msg) {
  // Return is taken before the dialog's own handling sees it, and true marks it as dealt with. It
  // therefore converts whichever control has the focus, instead of pressing a button.
  if (msg.message == kWmKeyDown && msg.wparam == kVkReturn) {
    OnConvert();
    return true;
  }
  return skin::CSkinDialog::PreTranslateMessage(msg);
}

// ---------------------------------------------------------------------------
// The conversion

void CDexmoDlg::PumpMessages() {
  platform::ui::PumpMessages();
}

void CDexmoDlg::SetBarText(const std::u16string& text) {
  if (progress_) progress_->progress_bar.SetText(text);
}

void CDexmoDlg::ClearSourceAndName() {
  source_path_.clear();
  file_name_.clear();
  UpdateData(false);
}

// A second call finds no dialog and returns at once, so cleanup paths may overlap.
void CDexmoDlg::CloseProgress() {
  if (!progress_) return;
  progress_->DestroyWindow();
  progress_.reset();
}

// Undoes what OnConvert did to the windows: the progress dialog goes, and this window is enabled
// before it takes the focus, which a disabled window cannot hold.
void CDexmoDlg::EndProgress() {
  CloseProgress();
  EnableWindow(hwnd(), true);
  SetFocus(hwnd());
}

void CDexmoDlg::OnConvert() {
  // Leftovers of an earlier run go first, because the picture road counts the page files in this
  // folder to show its progress.
  RemoveSpoolFolder(spool_folder_);
  // Fixed for the whole conversion, as the roads ask for it through OutputPath(). The folder
  // D:\out and the name plan give D:\out\plan.kvx.
  output_path_ = JoinWide(save_folder_, file_name_ + u".kvx");
  print_road_.Begin();

  if (source_path_.empty()) {
    dexmo::ShowMessage(hwnd(), kIdsInformation, kIdsSelectSource);
    SignalWorkerExit();
    return;
  }
  // The source reaches its printing program, and the document kvx, by its
  // path in the system code page: a path without that form is refused
  // before anything is printed.
  if (AnsiOf(source_path_).empty()) {
    ShowMessageText(hwnd(), kIdsError, PathUnusableText(source_path_));
    SignalWorkerExit();
    ClearSourceAndName();
    return;
  }
  // This test is stricter than the source's: the path must also fit a 260-byte buffer. The fields
  // keep their contents, so the user can change the folder or the name and try again.
  if (ToAnsiPath(output_path_).empty()) {
    ShowMessageText(hwnd(), kIdsError, PathUnusableText(output_path_));
    SignalWorkerExit();
    return;
  }
  const std::u16string ext = ExtensionOf(source_path_);
  progress_ = std::make_unique<CProgressDlg>(this);
  // The main window is still enabled here, so a failed creation needs no EndProgress.
  if (!progress_->Create(hwnd())) {
    progress_.reset();
    SignalWorkerExit();
    return;
  }
  CenterWindow(progress_->hwnd(), hwnd());
  progress_->Show(kSwShow);
  progress_->title_line.SetText(file_name_);
  progress_->title_line.Invalidate();
  // The roads pump messages while they work. Disabling the window keeps the user from starting a
  // second conversion or changing the fields meanwhile; EndProgress enables it again.
  EnableWindow(hwnd(), false);

  if (IsPictureExtension(ext)) {
    SignalWorkerExit();
    // The picture road writes its page files straight into this folder, so it must exist again
    // after the removal above.
    CreateDirectoryWide(spool_folder_);
    SetBarText(LoadString(kIdsPreparing));
    // The road starts at once on this thread, so the text is painted now rather than at some later
    // message.
    RedrawWindow(progress_->hwnd(), nullptr, kRdwInvalidate | kRdwUpdateNow | kRdwAllChildren);
    picture_road_.Convert(source_path_, ext);  // cleans up after itself
    return;
  }
  print_road_.Convert(source_path_, ext);  // cleans up after itself
}

void CDexmoDlg::CancelConversion() {
  print_road_.Cancel();
}

LResult CDexmoDlg::OnImagePage() {
  return picture_road_.OnImagePageDone();
}

void CDexmoDlg::ShowMessage(int title_id, const std::u16string& text) {
  ShowMessageText(hwnd(), title_id, text);
}

// Only success goes on to empty the source and the name here; the save folder and quality stay for
// the next document.
void CDexmoDlg::SuccessCleanup() {
  RemoveSpoolFolder(spool_folder_);
  EndProgress();
  ClearSourceAndName();
}

}  // namespace dexmo
