#include "dexmo/dexmo_dlg.h"

#include <cstdio>
#include <vector>

#include "dexmo/dexmo_folders.h"
#include "dexmo/res/resource_ids.h"
#include "dexmo/save_folder.h"
#include "kvx.h"
#include "platform/base/files.h"
#include "platform/base/folder_ops.h"
#include "platform/base/text.h"
#include "platform/config/folders.h"
#include "platform/config/profile.h"
#include "platform/shell/shell.h"
#include "platform/spooler/spooler.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/resources.h"
#include "spool/spool_files.h"

using namespace platform;
using namespace platform::ui;
using namespace dexmo;

namespace {

constexpr uintptr_t kBlinkTimer = 0;
constexpr uint32_t kBlinkPeriod = 500;
constexpr uint32_t kWorkerStartPause = 500;
constexpr uint32_t kAboutCommand = 16;
constexpr size_t kMaxPath = 260;
constexpr size_t kPrinterUnits = 100;
// The default printer reads back as set within this time (framework
// clock), or the switch counts as failed.
constexpr uint32_t kReadBackLimit = 10000;
constexpr uint32_t kReadBackPause = 10;
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kHeadingColor = 0xF3C7A8;
constexpr char16_t kSection[] = u"DEXMO";

const int kLabelIds[8] = {kIdcFolderLabel, kIdcNameLabel,     kIdcSaveHeading, kIdcFolderHint,
                          kIdcTargetLabel, kIdcSourceHeading, kIdcSourceHint,  kIdcQualityLabel};

size_t NameOffset(std::u16string_view path) {
  const size_t at = path.find_last_of(u"\\/");
  return at == std::u16string_view::npos ? 0 : at + 1;
}

// The extension with its dot, in lower case; empty when there is none.
std::u16string ExtensionOf(std::u16string_view path) {
  std::u16string_view name = path.substr(NameOffset(path));
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  std::u16string ext(name.substr(dot));
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

std::string Ansi(std::u16string_view wide) {
  std::string out;
  return WideToAnsi(wide, out) ? out : std::string();
}

std::u16string CurrentDefaultPrinter() {
  std::string name;
  GetDefaultPrinter(name);
  std::u16string wide;
  AnsiToWide(name, wide);
  return wide;
}

void BroadcastPrinterChange() {
  SendMessageTimeout(kHwndBroadcast, kWmWinIniChange, 0, 0, kSmtoNormal, 1000, nullptr);
}

}  // namespace

CDexmoDlg::CDexmoDlg(std::u16string program_folder)
    : CSkinDialog(kIddMain, nullptr), program_folder_(std::move(program_folder)) {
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
  On(kWmTimer, [this](WParam wp, LParam) -> LResult {
    OnTimer(wp);
    return Default();
  });
  for (uint32_t msg : {kWmCtlColorStatic, kWmCtlColorEdit}) {
    On(msg, [this](WParam wp, LParam lp) -> LResult {
      const LResult r = Default();
      const int id = GetDlgCtrlId(reinterpret_cast<Hwnd>(lp));
      if (id != kIdcSourceEdit && id != kIdcFolderEdit) return r;
      Hdc dc = reinterpret_cast<Hdc>(wp);
      SetBkMode(dc, kTransparent);
      SetBkColor(dc, kWhite);
      if (!white_brush_) white_brush_ = CreateSolidBrush(kWhite);
      return reinterpret_cast<LResult>(white_brush_);
    });
  }
  On(kWmStartDoc, [this](WParam, LParam) -> LResult { return OnStartDoc(); });
  On(kWmNextPage, [this](WParam, LParam) -> LResult { return OnNextPage(); });
  On(kWmEndDoc, [this](WParam, LParam) -> LResult { return OnEndDoc(); });
  On(kWmImagePage, [this](WParam, LParam) -> LResult { return OnImagePage(); });
  OnCommand(kIdcBrowseSource, kBnClicked, [this] { OnBrowseSource(); });
  OnCommand(kIdcBrowseFolder, kBnClicked, [this] { OnBrowseFolder(); });
  OnCommand(kIdcAbout, kBnClicked, [this] { OnAbout(); });
  OnCommand(kIdcConvert, kBnClicked, [this] { OnConvert(); });
  OnCommand(kIdcClose, kBnClicked, [this] { Close(); });
  OnCommand(kIdcPlateroll, kBnClicked, [this] { OnStartBinder(); });
  OnCommand(kIdcQualityList, kCbnSelChange, [this] { OnQualityChange(); });
  OnCommand(kIdcNameEdit, kEnChange, [this] {
    if (!exchanging_) UpdateData(true);
  });
}

CDexmoDlg::~CDexmoDlg() {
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
  if (Default() == -1) return -1;
  Hdc screen = GetScreenDC();
  const int dpi = GetDeviceCaps(screen, kLogPixelsX);
  ReleaseScreenDC(screen);
  if (dpi != 96) dexmo::ShowMessage(hwnd(), kIdsInformation, kIdsNot96Dpi);
  return GetSpoolFolder(hwnd(), spool_folder_) ? 0 : -1;
}

bool CDexmoDlg::OnInitDialog() {
  CSkinDialog::OnInitDialog();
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
  for (const char16_t* item : SystemLangId() == kLangKorean ? kKorean : kEnglish)
    quality_list_.AddString(item);

  config_path_ = JoinWide(program_folder_, u"config.ini");
  save_folder_ = ReadSetting(u"DESTDEFAULT");
  if (save_folder_.empty()) save_folder_ = MyDocuments();
  // A value outside the list reads as the default, as the list shows it.
  quality_ = GetPrivateProfileInt(kSection, u"QUALITY", 1, config_path_);
  if (quality_ < 0 || quality_ > 3) quality_ = 1;
  quality_list_.SetCurSel(quality_);
  UpdateData(false);
  return true;
}

void CDexmoDlg::ApplySkins() {
  close_.DrawTransparent(true);
  close_.SetBitmaps(kIdbClose, 0, kIdbCloseHover, 0);
  close_.DrawBorder(false, true);
  for (CSkinButton* b :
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
  DrawIcon(dc, (r.width() - cx + 1) / 2, (r.height() - cy + 1) / 2, icon_);
  EndPaint(hwnd(), ps);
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
  if (!GetOpenFileName(request, paths) || paths.empty()) return;
  source_path_ = paths.front();
  const size_t name_at = NameOffset(source_path_);
  WritePrivateProfileString(kSection, u"SRCDEFAULT", source_path_.substr(0, name_at), config_path_);
  std::u16string name = source_path_.substr(name_at);
  if (const size_t dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
  file_name_ = name;
  UpdateData(false);
}

void CDexmoDlg::OnBrowseFolder() {
  std::u16string path = BrowseSaveFolder(hwnd(), config_path_);
  if (path.empty()) return;
  save_folder_ = path;
  UpdateData(false);
}

void CDexmoDlg::OnAbout() {
  CAboutDlg about(hwnd());
  about.DoModal();
}

void CDexmoDlg::OnQualityChange() {
  quality_ = quality_list_.GetCurSel();
  WritePrivateProfileString(kSection, u"QUALITY", ToWide(std::to_string(quality_)), config_path_);
}

void CDexmoDlg::OnStartBinder() {
  std::u16string install;
  if (ReadInstallPath(hwnd(), install))
    ShellExecuteW(hwnd(), u"open", JoinWide(install, u"Folioweld.exe"), u"", u"", kSwShowNormal);
}

void CDexmoDlg::Close() {
  SignalWorkerExit();
  EndDialog(kIdCancel);
}

void CDexmoDlg::OnCancel() {
  Close();
}

bool CDexmoDlg::PreTranslateMessage(Msg& msg) {
  if (msg.message == kWmKeyDown && msg.wparam == kVkReturn) {
    OnConvert();
    return true;
  }
  return CSkinDialog::PreTranslateMessage(msg);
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

void CDexmoDlg::CloseProgress() {
  if (!progress_) return;
  progress_->DestroyWindow();
  progress_.reset();
}

void CDexmoDlg::OnConvert() {
  RemoveSpoolFolder(spool_folder_);
  output_path_ = JoinWide(save_folder_, file_name_ + u".kvx");
  cancel_ = 0;
  merge_ = 0;
  writing_ = false;
  deferred_.clear();
  link_ = std::make_shared<WorkerLink>();
  link_->dialog = hwnd();
  link_->spool_folder = spool_folder_;
  const bool worker = StartPrintEventThread(link_);
  ClockSleep(kWorkerStartPause);

  if (source_path_.empty()) {
    dexmo::ShowMessage(hwnd(), kIdsInformation, kIdsSelectSource);
    SignalWorkerExit();
    return;
  }
  // The source reaches its printing program, and the document kvx, by its
  // path in the system code page: a path without that form is refused
  // before anything is printed.
  if (Ansi(source_path_).empty()) {
    ShowMessageText(hwnd(), kIdsError, PathUnusableText(source_path_));
    SignalWorkerExit();
    ClearSourceAndName();
    return;
  }
  if (ToAnsiPath(output_path_).empty()) {
    ShowMessageText(hwnd(), kIdsError, PathUnusableText(output_path_));
    SignalWorkerExit();
    return;
  }
  const std::u16string ext = ExtensionOf(source_path_);
  progress_ = std::make_unique<CProgressDlg>(this);
  if (!progress_->Create(hwnd())) {
    progress_.reset();
    SignalWorkerExit();
    return;
  }
  CenterWindow(progress_->hwnd(), hwnd());
  progress_->Show(kSwShow);
  progress_->title_line.SetText(file_name_);
  progress_->title_line.Invalidate();
  EnableWindow(hwnd(), false);

  link_->pdf = ext == u".pdf" ? 1 : 0;

  if (IsPictureExtension(ext)) {
    SignalWorkerExit();
    CreateDirectoryWide(spool_folder_);
    SetBarText(LoadString(kIdsPreparing));
    RedrawWindow(progress_->hwnd(), nullptr, kRdwInvalidate | kRdwUpdateNow | kRdwAllChildren);
    picture_road_.Convert(source_path_, ext);  // cleans up after itself
    return;
  }

  // Without its worker nothing would collect the print: the conversion ends
  // at once with the print's failure.
  if (!worker || link_->done.load()) {
    DebugOutput("Dexmo: the print-event worker is not running");
    FailureCleanup(-103);
    return;
  }
  blink_shown_ = false;
  SetTimer(hwnd(), kBlinkTimer, kBlinkPeriod);
  const int result = PrintSourceDocument(source_path_);
  if (result >= 1) {
    // A further job was expected and none came: the document is written.
    if (merge_) FinishConversion();
    return;
  }
  FailureCleanup(result);
}

void CDexmoDlg::FailureCleanup(int result) {
  KillTimer(hwnd(), kBlinkTimer);
  merge_ = 0;
  writing_ = false;
  deferred_.clear();
  DiscardEndedJobs();
  if (printer_switched_) RestoreDefaultPrinter();
  RemoveSpoolFolder(spool_folder_);
  CloseProgress();
  EnableWindow(hwnd(), true);
  SetFocus(hwnd());
  std::u16string text;
  if (result == -104) {
    text = LoadString(kIdsFileNotFound);
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos)
      text.replace(at, 2, source_path_);
  } else if (result == -106) {
    text = LoadString(kIdsNoProgram);
  } else if (result == -103) {
    text = LoadString(kIdsCannotPrint);
  }
  if (!text.empty()) ShowMessageText(hwnd(), kIdsError, text);
  ClearSourceAndName();
}

void CDexmoDlg::FinishConversion() {
  KillTimer(hwnd(), kBlinkTimer);
  merge_ = 0;
  if (printer_switched_) RestoreDefaultPrinter();
  CloseProgress();
  EnableWindow(hwnd(), true);
  SetFocus(hwnd());
  ClearSourceAndName();
}

void CDexmoDlg::DiscardEndedJobs() {
  if (!link_) return;
  EndedJob job;
  while (link_->PopEnded(job)) RemoveSpoolFolder(job.folder);
}

bool CDexmoDlg::Defer(uint32_t message) {
  if (!writing_) return false;
  deferred_.push_back(message);
  return true;
}

void CDexmoDlg::RunDeferred() {
  // In arrival order; a deferred end that starts writing again keeps the
  // rest waiting behind it.
  while (!writing_ && !deferred_.empty()) {
    const uint32_t message = deferred_.front();
    deferred_.pop_front();
    if (message == kWmStartDoc)
      OnStartDoc();
    else if (message == kWmNextPage)
      OnNextPage();
    else
      OnEndDoc();
  }
}

int CDexmoDlg::PrintSourceDocument(const std::u16string& source) {
  if (cancel_) return -1;
  link_->done = 0;
  link_->result = 0;
  const std::string ansi = Ansi(source);
  FILE* f = ansi.empty() ? nullptr : OpenFileAnsi(ansi, "rb");
  if (!f) {
    SignalWorkerExit();
    return -104;
  }
  std::fclose(f);

  const std::u16string ext = ExtensionOf(source);
  const std::u16string quoted = QuoteArgument(source) + u" " + QuoteArgument(kVirtualPrinter);
  if (ext == u".xls" || ext == u".doc" || ext == u".ppt" || ext == u".xlsx" || ext == u".docx" ||
      ext == u".pptx") {
    ShellExecuteW(nullptr, u"open", JoinWide(program_folder_, u"Sheetrun.exe"), quoted, u"",
                  kSwHide);
  } else if (ext == u".pdf") {
    std::u16string install;
    ReadInstallPath(hwnd(), install);
    ShellExecuteW(nullptr, u"open", JoinWide(install, u"Docfeeder.exe"), quoted, u"", kSwHide);
  } else {
    std::u16string program;
    FindExecutableW(source, u"", program);
    if (program.empty() || (ext != u".hwp" && SameNoCase(program, source))) {
      SignalWorkerExit();
      return -106;
    }
    if (!SwitchToVirtualPrinter()) {
      SignalWorkerExit();
      return -103;
    }
    if (ext == u".hwp")
      ShellExecuteW(nullptr, u"open", program, u"/p " + QuoteArgument(source), u"", kSwHide);
    else
      ShellExecuteW(nullptr, u"print", source, u"", u"", kSwHide);
  }

  // Every job the worker ends is written before the wait is over.
  std::shared_ptr<WorkerLink> link = link_;
  PumpMessagesUntil([&] {
    return cancel_ || (link->done.load() != 0 && link->EndedCount() == 0 && !writing_ &&
                       deferred_.empty());
  });
  PumpMessages();  // the end message is posted before the flags are set
  if (cancel_) return -1;
  return link->result.load() == 1 ? 1 : -103;
}

bool CDexmoDlg::WaitForDefaultPrinter(const std::u16string& name) {
  const uint32_t begin = GetTickCount();
  while (!SameNoCase(CurrentDefaultPrinter(), name)) {
    if (GetTickCount() - begin >= kReadBackLimit) return false;
    PumpMessages();
    ClockSleep(kReadBackPause);
  }
  return true;
}

bool CDexmoDlg::SwitchToVirtualPrinter() {
  saved_printer_ = CurrentDefaultPrinter();
  if (saved_printer_.size() >= kPrinterUnits)
    DebugOutput("Dexmo: a long default printer name is kept whole");
  if (saved_printer_ == kVirtualPrinter) return true;
  printer_switched_ = 1;
  if (!SetDefaultPrinter(Ansi(kVirtualPrinter))) return false;
  BroadcastPrinterChange();
  if (WaitForDefaultPrinter(kVirtualPrinter)) return true;
  DebugOutput("Dexmo: the virtual printer does not read back as the default printer");
  return false;
}

bool CDexmoDlg::RestoreDefaultPrinter() {
  printer_switched_ = 0;
  const bool set = SetDefaultPrinter(Ansi(saved_printer_));
  BroadcastPrinterChange();
  if (set && WaitForDefaultPrinter(saved_printer_)) return true;
  DebugOutput("Dexmo: the default printer cannot be restored");
  return false;
}

void CDexmoDlg::CancelConversion() {
  cancel_ = 1;
  if (HasQueuedJobs(kVirtualPrinter)) PurgeQueue(kVirtualPrinter);
  RemoveSpoolFolder(spool_folder_);
  SetNamedEvent(spool::kPurposeEvent);
  ClearSourceAndName();
  if (link_) {
    // The worker ends now, so that it cannot take the next conversion's
    // events.
    SignalWorkerExit();
    if (!link_->done) link_->done = 1;
  }
  DiscardEndedJobs();
}

void CDexmoDlg::OnTimer(uintptr_t id) {
  if (id != kBlinkTimer || !progress_) return;
  blink_shown_ = !blink_shown_;
  SetBarText(blink_shown_ ? LoadString(kIdsPreparing) : std::u16string());
  UpdateData(false);
}

int CDexmoDlg::OnStartDoc() {
  if (Defer(kWmStartDoc)) return 1;
  if (cancel_ || !progress_) return -1;
  KillTimer(hwnd(), kBlinkTimer);
  progress_->cancel_button.Enable(true);
  char16_t name[spool::kFileMapSlotUnits], number[spool::kFileMapSlotUnits];
  ReadSpoolMapping(name, number, nullptr, nullptr, nullptr);
  const int count = CountPageFiles(spool_folder_);
  CSkinProgressCtrl& bar = progress_->progress_bar;
  bar.SetRange(0, 100);
  bar.SetPos(count);
  bar.SetStep(1);
  SetBarText(FormatNumbers(LoadString(kIdsAnalyzing), {count == 0 ? 1 : count}));
  return 1;
}

int CDexmoDlg::OnNextPage() {
  if (Defer(kWmNextPage)) return 1;
  if (cancel_ || !progress_) return -1;
  CSkinProgressCtrl& bar = progress_->progress_bar;
  if (bar.position() > bar.upper() / 2) bar.SetRange(bar.lower(), bar.upper() + 10);
  SetBarText(FormatNumbers(LoadString(kIdsAnalyzing), {CountPageFiles(spool_folder_)}));
  bar.StepIt();
  return 1;
}

int CDexmoDlg::OnEndDoc() {
  if (Defer(kWmEndDoc)) return 1;
  EndedJob job;
  if (!link_ || !link_->PopEnded(job)) return -1;
  if (cancel_ || !progress_) {
    RemoveSpoolFolder(job.folder);
    return -1;
  }
  writing_ = true;
  progress_->cancel_button.Enable(false);
  const std::vector<int> pages = PageFileNumbers(job.folder);
  const int n = static_cast<int>(pages.size());
  CSkinProgressCtrl& bar = progress_->progress_bar;
  bar.SetRange(0, 2 * n);
  bar.SetPos(n);
  const std::string folder = ToAnsiPath(job.folder);
  for (int c = 0; c < n && progress_; ++c) {
    PumpMessages();
    progress_->Invalidate(false);
    Convert_KVX_File(folder.c_str(), pages[c], n, 1, quality_, c == 0 ? 1 : 0, 0, 1);
    SetBarText(WritingPageText(c + 1, CountPageFiles(job.folder)));
    if (c + 1 == n)
      bar.SetPos(bar.upper());
    else
      bar.StepIt();
  }
  // A job without pages writes nothing: the writer holds no document of it.
  if (n == 0)
    dexmo::ShowMessage(hwnd(), kIdsError, kIdsConvertFailed);
  else
    WriteDocument();
  RemoveSpoolFolder(job.folder);
  writing_ = false;

  // With a further job queued the conversion goes on: the progress dialog
  // stays, Cancel ends the wait for that job, and the job is appended to
  // this document.
  merge_ = job.more ? 1 : 0;
  if (!merge_)
    FinishConversion();
  else if (progress_)
    progress_->cancel_button.Enable(true);
  RunDeferred();
  return 1;
}

void CDexmoDlg::WriteDocument() {
  constexpr uint8_t kReserved = 1;
  const std::string output = ToAnsiPath(output_path_);
  if (!merge_) {
    if (WriteConvertedDocument(output, kReserved) == 0)
      dexmo::ShowMessage(hwnd(), kIdsError, kIdsConvertFailed);
    return;
  }

  // The appended job goes through a unique file beside the output.
  const std::string os_output = WidePathToOs(output_path_);
  TempFile temp(std::string(DirPart(os_output)), "tmp");
  std::string temp_ansi;
  if (!temp.ok() || !temp.Close() || !Utf8ToAnsi(temp.path(), temp_ansi) ||
      temp_ansi.size() >= kMaxPath || WriteConvertedDocument(temp_ansi, kReserved) == 0) {
    dexmo::ShowMessage(hwnd(), kIdsError, kIdsConvertFailed);
    return;
  }
  // 1 is the only merge; 0 (a document that does not load) and -1 (owners
  // that differ) leave the output as it was, and the appended job is kept
  // beside it under a name of its own.
  if (Merge_KVX(output.c_str(), temp_ansi.c_str()) == 1) return;
  temp.Keep();
  std::u16string kept;
  Utf8ToWide(temp.path(), kept);
  const std::u16string stem = output_path_.substr(0, output_path_.size() - 4);  // ".kvx"
  for (int n = 2; n < 100; ++n) {
    const std::u16string name = stem + u"-" + ToWide(std::to_string(n)) + u".kvx";
    if (RenameNoReplace(temp.path(), WidePathToOs(name))) {
      kept = name;
      break;
    }
  }
  std::u16string text = LoadString(kIdsMergeKept);
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, kept);
  ShowMessageText(hwnd(), kIdsError, text);
}

LResult CDexmoDlg::OnImagePage() {
  return picture_road_.OnImagePageDone();
}

void CDexmoDlg::ShowMessage(int title_id, const std::u16string& text) {
  ShowMessageText(hwnd(), title_id, text);
}

void CDexmoDlg::SuccessCleanup() {
  RemoveSpoolFolder(spool_folder_);
  CloseProgress();
  EnableWindow(hwnd(), true);
  SetFocus(hwnd());
  ClearSourceAndName();
}
