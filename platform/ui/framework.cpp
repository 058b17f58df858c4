// The application framework: framework objects and their message maps,
// reflection, the pre-translation walk, the dialog manager, dialogs and
// dialog data exchange, and the control wrappers.
#include "platform/ui/framework.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/resources.h"
#include "platform/ui/ui_internal.h"

namespace platform::ui {

using namespace detail;

namespace {

// Connects window handles to C++ objects and runs dialogs on top of that link. A message for an
// attached window enters DispatchToWnd, goes through the virtual WindowProc and its handler maps,
// and ends in the class procedure if nothing takes it; some messages are first offered to the
// child control they concern. Dialogs are built hidden from a template, initialised, then shown,
// and a modal one runs its own message loop until EndDialog sets a flag in the window data. That
// data is shared and guarded by one mutex, which is released before calls that send messages.
uint64_t CommandKey(int id, uint32_t code) {
  // The id fills the high half and the code the low half, so id 1 with code 0 gives 0x100000000.
  // The unsigned cast stops a negative id from spreading its sign bits.
  return (static_cast<uint64_t>(static_cast<uint32_t>(id)) << 32) | code;
}

// kWmCommand is absent because WindowProc reflects it itself, before looking at the command map.
bool IsReflectable(uint32_t msg) {
  switch (msg) {
    case kWmCtlColorEdit:
    case kWmCtlColorListBox:
    case kWmCtlColorBtn:
    case kWmCtlColorStatic:
    case kWmDrawItem:
    case kWmMeasureItem:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Fills in hwnd_ on first contact, since messages arrive while CreateWindowEx is still running and
// Create has no handle yet. The current message is saved and restored around the call so that a
// nested send does not change what Default() sees in the outer handler. After kWmNcDestroy nothing
// in the object is touched once PostNcDestroy has run.
LResult DispatchToWnd(Wnd* wnd, Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  if (!wnd->hwnd_) wnd->hwnd_ = hwnd;
  Msg saved = wnd->current_;
  wnd->current_ = Msg{hwnd, msg, wp, lp, 0, {}};
  LResult r = wnd->WindowProc(msg, wp, lp);
  if (msg == kWmNcDestroy) {
    // The object may go away in PostNcDestroy.
    wnd->hwnd_ = nullptr;
    DetachWnd(hwnd);
    wnd->PostNcDestroy();
    return r;
  }
  wnd->current_ = saved;
  return r;
}

void NotifyWndDestroyed(Wnd* wnd) {
  wnd->hwnd_ = nullptr;
}

// Detaches before destroying: derived parts of the object are already gone here, so the window's
// last messages must not be routed to it.
Wnd::~Wnd() {
  if (hwnd_) {
    Hwnd h = hwnd_;
    DetachWnd(h);
    hwnd_ = nullptr;
    ui::DestroyWindow(h);
  }
}

bool Wnd::Create(uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                 uint32_t style, const Rect& rect, Hwnd parent, int id) {
  Hwnd h = CreateWindowEx(ex_style, class_name, title, style, rect.left, rect.top, rect.width(),
                          rect.height(), parent, id, this, 0);
  if (h) hwnd_ = h;
  return h != nullptr;
}

// One object holds one window, so this fails if a handle is already set. PreSubclassWindow runs
// after hwnd_ is stored and can therefore use the window.
bool Wnd::SubclassWindow(Hwnd hwnd) {
  if (hwnd_ || !AttachWnd(hwnd, this)) return false;
  hwnd_ = hwnd;
  PreSubclassWindow();
  return true;
}

bool Wnd::SubclassDlgItem(int id, Hwnd parent) {
  Hwnd h = GetDlgItem(parent, id);
  return h && SubclassWindow(h);
}

// Gives up the window without destroying it; the caller gets the handle, or null if there was
// none.
Hwnd Wnd::UnsubclassWindow() {
  Hwnd h = hwnd_;
  if (h) DetachWnd(h);
  hwnd_ = nullptr;
  return h;
}

bool Wnd::DestroyWindow() {
  return hwnd_ && ui::DestroyWindow(hwnd_);
}

// A second registration for the same message replaces the first.
void Wnd::On(uint32_t msg, Handler handler) {
  handlers_[msg] = std::move(handler);
}

void Wnd::OnCommand(int id, uint32_t code, std::function<void()> handler) {
  commands_[CommandKey(id, code)] = std::move(handler);
}

void Wnd::OnReflect(uint32_t msg, ReflectHandler handler) {
  reflects_[msg] = std::move(handler);
}

bool Wnd::HasCommand(int id, uint32_t code) const {
  return commands_.count(CommandKey(id, code)) > 0;
}

// Finds the child a parent's message is about and lets its object answer. False means nobody took
// it and result should be ignored; that covers a null child, a child without an attached object,
// and the window itself, which would otherwise be notified of its own message.
bool Wnd::ReflectToChild(uint32_t msg, WParam wp, LParam lp, LResult& result) {
  Hwnd child = nullptr;
  switch (msg) {
    case kWmCommand:
    case kWmCtlColorEdit:
    case kWmCtlColorListBox:
    case kWmCtlColorBtn:
    case kWmCtlColorStatic:
      child = reinterpret_cast<Hwnd>(lp);
      break;
    case kWmDrawItem:
      child = lp ? reinterpret_cast<const DrawItemStruct*>(lp)->hwnd_item : nullptr;
      break;
    // This message carries a control id rather than a handle, so the child has to be looked up.
    case kWmMeasureItem:
      child =
          lp ? GetDlgItem(hwnd_,
                          static_cast<int>(reinterpret_cast<const MeasureItemStruct*>(lp)->ctl_id))
             : nullptr;
      break;
    default:
      return false;
  }
  if (!child || child == hwnd_) return false;
  Wnd* target = AttachedWnd(child);
  return target && target->OnChildNotify(msg, wp, lp, result);
}

bool Wnd::OnChildNotify(uint32_t msg, WParam wp, LParam lp, LResult& result) {
  auto it = reflects_.find(msg);
  return it != reflects_.end() && it->second(wp, lp, result);
}

// A command goes to the child object first, then to the handler for its id and code, then to a
// general kWmCommand handler, and last to the class procedure. Other messages try the handler map
// first and are reflected only through Default(), so a parent's own handler takes precedence over
// the child unless it calls Default() itself.
LResult Wnd::WindowProc(uint32_t msg, WParam wp, LParam lp) {
  if (msg == kWmCommand) {
    LResult r = 0;
    if (lp && ReflectToChild(msg, wp, lp, r)) return r;
    auto c = commands_.find(CommandKey(static_cast<int>(LoWord(wp)), HiWord(wp)));
    if (c != commands_.end()) {
      // Runs a copy, so that a handler which registers a replacement for itself does not destroy
      // the function being executed.
      auto handler = c->second;
      handler();
      return 0;
    }
  }
  auto it = handlers_.find(msg);
  if (it != handlers_.end()) {
    auto handler = it->second;
    return handler(wp, lp);
  }
  if (msg == kWmCommand) return DefWindowProc(msg, wp, lp);
  return Default();
}

bool Wnd::PreTranslateMessage(Msg&) {
  return false;
}

// Works on the message being dispatched, not on arguments, so it is meaningful only inside a
// handler. The copy keeps the values steady while reflection runs other code.
LResult Wnd::Default() {
  const Msg m = current_;
  if (IsReflectable(m.message)) {
    LResult r = 0;
    if (ReflectToChild(m.message, m.wparam, m.lparam, r)) return r;
  }
  return DefWindowProc(m.message, m.wparam, m.lparam);
}

LResult Wnd::DefWindowProc(uint32_t msg, WParam wp, LParam lp) {
  return CallClassProc(hwnd_, msg, wp, lp);
}

LResult Wnd::Send(uint32_t msg, WParam wp, LParam lp) const {
  return SendMessage(hwnd_, msg, wp, lp);
}

bool Wnd::Post(uint32_t msg, WParam wp, LParam lp) const {
  return PostMessage(hwnd_, msg, wp, lp);
}

Rect Wnd::ClientRect() const {
  Rect r;
  GetClientRect(hwnd_, &r);
  return r;
}

HFont Wnd::Font() const {
  return reinterpret_cast<HFont>(Send(kWmGetFont));
}

// Offers the message to the target's object, then to each parent's, up to and including the first
// window without kWsChild; owners beyond that are not asked. True means the message was consumed
// and the caller must not dispatch it.
bool WalkPreTranslate(Msg& msg) {
  Hwnd h = msg.hwnd;
  while (h) {
    Wnd* wnd = AttachedWnd(h);
    if (wnd && wnd->PreTranslateMessage(msg)) return true;
    if (!(GetWindowLong(h, kGwlStyle) & kWsChild)) break;
    h = GetParent(h);
  }
  return false;
}

// ---------------------------------------------------------------------------
// The dialog manager

bool IsDialogMessage(Hwnd dialog, Msg& msg) {
  // True from this function means fully dealt with, including dispatch, so messages for windows
  // outside the dialog must be turned away here.
  if (!msg.hwnd || (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd))) return false;
  if (msg.message == kWmKeyDown) {
    const uint32_t vk = static_cast<uint32_t>(msg.wparam);
    // The target control says which keys it wants for itself; kDlgcWantAllKeys switches off all
    // the key handling below.
    const uint32_t code = static_cast<uint32_t>(
        SendMessage(msg.hwnd, kWmGetDlgCode, vk, reinterpret_cast<LParam>(&msg)));
    if (!(code & kDlgcWantAllKeys)) {
      if (vk == kVkTab && !(code & kDlgcWantTab)) {
        // A negative key state means Shift is held, which reverses the direction.
        Hwnd next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(kVkShift) < 0);
        if (next) {
          SetFocus(next);
          // Selects the whole text of a control that supports selection, so typing replaces it.
          if (SendMessage(next, kWmGetDlgCode, 0, 0) & kDlgcHasSetSel)
            SendMessage(next, kEmSetSel, 0, -1);
        }
        return true;
      }
      if (vk == kVkReturn) {
        int id = 0;
        Hwnd focus = GetFocus();
        // Enter presses the focused button if there is one, otherwise the dialog's default. The
        // LoWord is needed because the reply to kDmGetDefId carries kDcHasDefId in its high half.
        if (focus && (code & (kDlgcDefPushButton | kDlgcUndefPushButton)) && IsChild(dialog, focus))
          id = GetDlgCtrlId(focus);
        else
          id = static_cast<int>(
              LoWord(static_cast<uintptr_t>(SendMessage(dialog, kDmGetDefId, 0, 0))));
        Hwnd ctl = GetDlgItem(dialog, id);
        // A disabled button swallows the key. If no such control exists the command is still sent,
        // with a null handle.
        if (ctl && !IsWindowEnabled(ctl)) return true;
        SendMessage(dialog, kWmCommand, MakeWParam(static_cast<uint32_t>(id), 0),
                    reinterpret_cast<LParam>(ctl));
        return true;
      }
      if (vk == kVkEscape) {
        Hwnd ctl = GetDlgItem(dialog, kIdCancel);
        if (ctl && !IsWindowEnabled(ctl)) return true;
        SendMessage(dialog, kWmCommand, MakeWParam(kIdCancel, 0), reinterpret_cast<LParam>(ctl));
        return true;
      }
    }
  }
  if (msg.message == kWmChar) {
    const char16_t ch = static_cast<char16_t>(msg.wparam);
    // The character forms of Enter, Escape and Tab are dropped too, unless the control wants all
    // keys.
    if (ch == u'\r' || ch == 0x1B || ch == u'\t') {
      const uint32_t code = static_cast<uint32_t>(SendMessage(msg.hwnd, kWmGetDlgCode, 0, 0));
      if (!(code & kDlgcWantAllKeys)) return true;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return true;
}

namespace detail {

LResult DialogProc(Hwnd hwnd, uint32_t msg, WParam wp, LParam lp) {
  UiState& s = S();
  switch (msg) {
    case kWmEraseBkgnd: {
      Hdc dc = reinterpret_cast<Hdc>(wp);
      // The brush is requested by message so that the dialog's object can supply its own; a hollow
      // one leaves the background as it is.
      HBrush b = reinterpret_cast<HBrush>(
          SendMessage(hwnd, kWmCtlColorDlg, wp, reinterpret_cast<LParam>(hwnd)));
      if (!BrushIsHollow(b)) {
        Rect r;
        GetClientRect(hwnd, &r);
        FillRect(dc, r, b);
      }
      return 1;
    }
    case kDmGetDefId: {
      std::lock_guard<std::mutex> lock(s.mu);
      WindowData* w = Find(hwnd);
      return w ? static_cast<LResult>(MakeWParam(static_cast<uint32_t>(w->def_id), kDcHasDefId))
               : 0;
    }
    case kDmSetDefId: {
      std::lock_guard<std::mutex> lock(s.mu);
      if (WindowData* w = Find(hwnd)) w->def_id = static_cast<int>(wp);
      return 1;
    }
    case kWmClose: {
      Hwnd ctl = GetDlgItem(hwnd, kIdCancel);
      if (ctl && !IsWindowEnabled(ctl)) return 0;
      // Closing is turned into a posted cancel command, so it takes the same path as the Cancel
      // button, and a disabled Cancel button blocks it. Nothing is destroyed here.
      PostMessage(hwnd, kWmCommand, MakeWParam(kIdCancel, 0), reinterpret_cast<LParam>(ctl));
      return 0;
    }
    case kWmActivate: {
      if (LoWord(wp) == kWaInactive) {
        Hwnd focus = GetFocus();
        std::lock_guard<std::mutex> lock(s.mu);
        if (WindowData* w = Find(hwnd); w && focus) {
          WindowData* f = Find(focus);
          // Climbs from the focused window towards the dialog and remembers the focus only if it
          // lies inside. The climb stops at a window without kWsChild, so focus in an owned pop-up
          // is not recorded.
          for (WindowData* p = f; p; p = (p->style & kWsChild) ? Find(p->parent) : nullptr)
            if (p == w && f != w) w->saved_focus = focus;
        }
        return 0;
      }
      [[fallthrough]];
    }
    case kWmSetFocus: {
      if (IsIconic(hwnd)) return 0;
      Hwnd target = nullptr;
      {
        // The handle is copied out and the lock dropped before focus moves: SetFocus sends
        // messages that can re-enter this procedure, and std::mutex cannot be locked twice by one
        // thread.
        std::lock_guard<std::mutex> lock(s.mu);
        WindowData* w = Find(hwnd);
        if (!w) return 0;
        WindowData* saved = Find(w->saved_focus);
        // A remembered control may since have been destroyed, hidden or disabled; then the first
        // tab stop is used instead.
        if (saved && (saved->style & kWsVisible) && !(saved->style & kWsDisabled))
          target = saved->hwnd;
      }
      Hwnd focus = GetFocus();
      // Focus already inside the dialog is left alone, even when another control was remembered.
      if (focus && focus != hwnd && IsChild(hwnd, focus)) return 0;
      if (!target) target = GetNextDlgTabItem(hwnd, nullptr, false);
      if (target) SetFocus(target);
      return 0;
    }
    default:
      return DefWindowProc(hwnd, msg, wp, lp);
  }
}

}  // namespace detail

namespace {

HFont DialogFont(const DialogTemplate& t) {
  LogFontW lf;
  Hdc screen = GetScreenDC();
  const int dpi = GetDeviceCaps(screen, kLogPixelsY);
  ReleaseScreenDC(screen);
  // Zero points falls back to 9. At 96 dpi that gives -12; a negative height asks for character
  // height rather than cell height.
  lf.height = -MulDiv(t.font_points ? t.font_points : 9, dpi, 72);
  lf.weight = kFwNormal;
  // Stops at 31 characters to leave room for the terminator in the face name.
  size_t n = std::min<size_t>(t.font_face.size(), 31);
  std::copy_n(t.font_face.data(), n, lf.face_name);
  return CreateFontIndirectW(lf);
}

// Derives the pixel size of a dialog unit from the font. Dividing the width of 52 letters by 26
// gives twice the average, and adding 1 before halving rounds it: a width of 338 gives 13, then 7.
// The lower limit of 1 keeps later scaling from collapsing to zero.
void BaseUnits(HFont font, int* bx, int* by) {
  Hdc dc = GetScreenDC();
  HGdiObj old = SelectObject(dc, font);
  Size sz;
  static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(dc, kAlphabet, 52, &sz);
  TextMetric tm;
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseScreenDC(dc);
  *bx = std::max(1, (sz.cx / 26 + 1) / 2);
  *by = std::max(1, tm.height);
}

// Four horizontal units make one base width and eight vertical units one base height. With bx 6
// and by 13, a size of 40 by 16 becomes 60 by 26.
Rect DluToPixels(const Rect& r, int bx, int by) {
  return Rect{MulDiv(r.left, bx, 4), MulDiv(r.top, by, 8), MulDiv(r.right, bx, 4),
              MulDiv(r.bottom, by, 8)};
}

}  // namespace

// Uses the base units stored when the dialog was created; an unknown handle gives an empty
// rectangle.
Rect MapDialogRect(Hwnd dialog, const Rect& dlu) {
  int bx = 0, by = 0;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(dialog);
    if (!w) return Rect{};
    bx = w->base_x;
    by = w->base_y;
  }
  return DluToPixels(dlu, bx, by);
}

// Builds the dialog hidden, without kWsVisible, so it is not seen half finished. The order
// matters: the window data is filled in before any control is created, controls exist before
// kWmInitDialog, and showing comes last. Returns null if the window or one of its controls fails,
// or if initialisation destroys the dialog.
Hwnd CreateDialogIndirect(const DialogTemplate& tmpl, Hwnd owner, Wnd* wnd, LParam init_param) {
  HFont font = DialogFont(tmpl);
  int bx = 0, by = 0;
  BaseUnits(font, &bx, &by);
  Rect client = DluToPixels(Rect{0, 0, tmpl.cx, tmpl.cy}, bx, by);
  const uint32_t style = (tmpl.style & ~kWsVisible) | (tmpl.style & kWsChild ? 0 : 0);
  Rect frame = AdjustWindowRect(client, style, tmpl.ex_style);
  Rect pos = DluToPixels(Rect{tmpl.x, tmpl.y, tmpl.x, tmpl.y}, bx, by);
  Point origin{pos.left, pos.top};
  // Template positions are relative to the owner's client area. A pop-up needs screen coordinates,
  // while a child is already placed relative to its parent.
  if (owner && !(style & kWsChild)) ClientToScreen(owner, &origin);
  std::u16string cls = tmpl.class_name.empty() ? std::u16string(kDialogClass) : tmpl.class_name;
  Hwnd hwnd = CreateWindowEx(tmpl.ex_style, cls, tmpl.title, style, origin.x, origin.y,
                             frame.width(), frame.height(), owner, 0, wnd, init_param);
  if (!hwnd) {
    // No window has taken the font yet, so it has to be freed here.
    DeleteObject(font);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(hwnd);
    w->is_dialog = true;
    w->dialog_font = font;
    w->font = font;
    w->base_x = bx;
    w->base_y = by;
    // Enter defaults to OK until a default push button is found among the items.
    w->def_id = kIdOk;
  }
  bool def_found = false;
  for (const DialogItemTemplate& item : tmpl.items) {
    Rect r = DluToPixels(Rect{item.x, item.y, item.x + item.cx, item.y + item.cy}, bx, by);
    Hwnd c = CreateWindowEx(item.ex_style, item.class_name, item.text, item.style | kWsChild,
                            r.left, r.top, r.width(), r.height(), hwnd, item.id, nullptr, 0);
    if (!c) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    SendMessage(c, kWmSetFont, reinterpret_cast<WParam>(font), 0);
    // The first default push button wins; later ones don't change the default id.
    if (!def_found && Lower(item.class_name) == u"button" &&
        (item.style & kBsTypeMask) == kBsDefPushButton) {
      def_found = true;
      SendMessage(hwnd, kDmSetDefId, static_cast<WParam>(item.id), 0);
    }
  }
  if (tmpl.style & kDsCenter) CenterWindow(hwnd, owner);
  Hwnd first = GetNextDlgTabItem(hwnd, nullptr, false);
  // A nonzero answer asks for the default focus. The first tab stop is looked up again because the
  // handler may have enabled, hidden or added controls. Zero means the handler has placed the
  // focus itself.
  if (SendMessage(hwnd, kWmInitDialog, reinterpret_cast<WParam>(first), init_param) &&
      IsWindow(hwnd)) {
    first = GetNextDlgTabItem(hwnd, nullptr, false);
    if (first) SetFocus(first);
  }
  if (!IsWindow(hwnd)) return nullptr;
  if (tmpl.style & kWsVisible) ShowWindow(hwnd, kSwShow);
  return hwnd;
}

// Records the result without destroying anything. A modal dialog's loop picks up the flag and
// cleans up; a modeless dialog is only hidden and remains for its owner to destroy. Fails for
// handles that are not dialogs.
bool EndDialog(Hwnd dialog, intptr_t result) {
  bool modal = false;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(dialog);
    if (!w || !w->is_dialog) return false;
    w->dialog_ended = true;
    w->dialog_result = result;
    // The modal flag in the window data is set only after creation returns, so a call made during
    // initialisation is recognised through the Dialog object instead.
    auto* d = dynamic_cast<Dialog*>(w->wnd);
    modal = w->modal || (d && d->in_modal_loop());
    // The empty message wakes a loop blocked in GetMessage, which would otherwise not notice the
    // flag until some other message arrived.
    if (modal) PostLocked(*w->queue, Msg{dialog, kWmNull, 0, 0, NowLocked(), S().input.cursor});
  }
  if (!modal) ShowWindow(dialog, kSwHide);
  return true;
}

// ---------------------------------------------------------------------------
// Dialogs

Dialog::Dialog(int template_id, Hwnd owner) : template_id_(template_id), owner_(owner) {}

const DialogTemplate* Dialog::Template() const {
  return FindDialog(template_id_);
}

// Returns the value given to EndDialog, -1 if the template is missing or creation fails, and
// kIdCancel if the window is destroyed or the application quits first.
intptr_t Dialog::DoModal() {
  const DialogTemplate* tmpl = Template();
  if (!tmpl) return -1;
  Hwnd owner = owner_ ? GetTopLevel(owner_) : nullptr;
  // Remembers whether the owner was enabled, so a nested dialog does not re-enable a window that
  // an outer one had disabled.
  const bool disable_owner = owner && IsWindowEnabled(owner);
  if (disable_owner) EnableWindow(owner, false);
  // Set before creation because EndDialog may already be called from OnInitDialog.
  modal_ = true;
  Hwnd h = CreateDialogIndirect(*tmpl, owner, this, 0);
  if (!h) {
    modal_ = false;
    if (disable_owner) EnableWindow(owner, true);
    return -1;
  }
  bool ended = false;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    WindowData* w = Find(h);
    w->modal = true;
    // Initialisation may already have ended the dialog; then this function does not show it.
    ended = w->dialog_ended;
  }
  if (!ended) ShowWindow(h, kSwShow);
  intptr_t result = kIdCancel;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(S().mu);
      WindowData* w = Find(h);
      // The check comes before waiting for a message, so a dialog that has already ended or been
      // destroyed never blocks in GetMessage.
      if (!w) break;
      if (w->dialog_ended) {
        result = w->dialog_result;
        break;
      }
    }
    Msg m;
    if (!GetMessage(&m)) {
      // The quit message was meant for the whole thread, so it is posted again for the outer loop
      // to see.
      PostQuitMessage(static_cast<int>(m.wparam));
      break;
    }
    if (!WalkPreTranslate(m)) {
      TranslateMessage(m);
      DispatchMessage(m);
    }
  }
  if (IsWindow(h)) ShowWindow(h, kSwHide);
  if (disable_owner) {
    // The owner is enabled before the dialog is destroyed; a disabled owner could not take
    // activation, and another application's window might come forward.
    EnableWindow(owner, true);
    SetActiveWindow(owner);
  }
  if (IsWindow(h)) ui::DestroyWindow(h);
  modal_ = false;
  return result;
}

// Starts a modeless dialog and returns at once; its messages rely on the caller's message loop,
// and the object has to outlive that use.
bool Dialog::Create(Hwnd owner) {
  const DialogTemplate* tmpl = Template();
  if (!tmpl) return false;
  owner_ = owner;
  return CreateDialogIndirect(*tmpl, owner, this, 0) != nullptr;
}

void Dialog::EndDialog(intptr_t result) {
  ui::EndDialog(hwnd(), result);
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void Dialog::OnCancel() {
  EndDialog(kIdCancel);
}

// True copies from the controls into variables, false the other way; one DoDataExchange serves
// both directions.
bool Dialog::UpdateData(bool save) {
  DataExchange dx(*this, save);
  DoDataExchange(dx);
  return true;
}

bool Dialog::PreTranslateMessage(Msg& msg) {
  // Lets only the keyboard range through, because IsDialogMessage would otherwise dispatch every
  // message itself.
  if (msg.message < kWmKeyDown || msg.message > kWmChar) return false;
  return IsDialogMessage(hwnd(), msg);
}

LResult Dialog::WindowProc(uint32_t msg, WParam wp, LParam lp) {
  // Handled before the maps, so a handler registered with On() for this message is not called.
  if (msg == kWmInitDialog) return OnInitDialog() ? 1 : 0;
  if (msg == kWmCommand) {
    const int id = static_cast<int>(LoWord(wp));
    const uint32_t code = HiWord(wp);
    // Commands for OK and Cancel reach OnOK and OnCancel unless a handler is registered for that
    // id with code 0. The button's own object is still asked first, as in the base class. Other
    // codes take the normal path.
    if (code == 0 && (id == kIdOk || id == kIdCancel) && !HasCommand(id, code)) {
      LResult r = 0;
      Wnd* child = lp ? AttachedWnd(reinterpret_cast<Hwnd>(lp)) : nullptr;
      if (child && child != this && child->OnChildNotify(msg, wp, lp, r)) return r;
      if (id == kIdOk)
        OnOK();
      else
        OnCancel();
      return 0;
    }
  }
  return Wnd::WindowProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------
// Dialog data exchange

void DataExchange::Text(int id, std::u16string& value) {
  Hwnd h = dialog_.Item(id);
  if (!h) return;
  if (save_)
    value = GetWindowText(h);
  else
    SetWindowText(h, value);
}

// Reads an optional minus and then digits, stopping at the first other character: "12a" gives 12,
// "-5" gives -5, and empty text gives 0.
void DataExchange::Number(int id, int& value) {
  Hwnd h = dialog_.Item(id);
  if (!h) return;
  if (save_) {
    std::u16string t = GetWindowText(h);
    long v = 0;
    bool neg = false;
    size_t i = 0;
    if (i < t.size() && t[i] == u'-') neg = true, ++i;
    // Clamping after each digit keeps the product in range: from the cap of 100000000, one more
    // digit reaches at most 1000000009, which fits a 32-bit long before it is clamped again.
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i)
      v = std::min(v * 10 + (t[i] - u'0'), 100000000L);
    value = static_cast<int>(neg ? -v : v);
  } else {
    std::string digits = std::to_string(value);
    SetWindowText(h, std::u16string(digits.begin(), digits.end()));
  }
}

void DataExchange::Check(int id, int& value) {
  Hwnd h = dialog_.Item(id);
  if (!h) return;
  if (save_)
    value = static_cast<int>(SendMessage(h, kBmGetCheck, 0, 0));
  else
    SendMessage(h, kBmSetCheck, static_cast<WParam>(value), 0);
}

// Sends combo box messages, so the id must belong to a combo box, not a list box.
void DataExchange::ListIndex(int id, int& value) {
  Hwnd h = dialog_.Item(id);
  if (!h) return;
  if (save_)
    value = static_cast<int>(SendMessage(h, kCbGetCurSel, 0, 0));
  else
    SendMessage(h, kCbSetCurSel, static_cast<WParam>(value), 0);
}

// Attaches the wrapper on the first exchange and leaves it alone afterwards, so repeated
// UpdateData calls in either direction do no harm.
void DataExchange::Control(int id, Wnd& wnd) {
  if (!wnd.hwnd()) wnd.SubclassDlgItem(id, dialog_.hwnd());
}

// ---------------------------------------------------------------------------
// Control wrappers

bool Button::OnChildNotify(uint32_t msg, WParam wp, LParam lp, LResult& result) {
  if (msg == kWmDrawItem && lp) {
    DrawItem(*reinterpret_cast<const DrawItemStruct*>(lp));
    result = 1;
    return true;
  }
  return Wnd::OnChildNotify(msg, wp, lp, result);
}

int ListBox::AddString(std::u16string_view text) const {
  // The message needs a terminated string, which a view does not promise. The copy lives until
  // Send returns.
  std::u16string t(text);
  return static_cast<int>(Send(kLbAddString, 0, reinterpret_cast<LParam>(t.c_str())));
}

int ListBox::InsertString(int index, std::u16string_view text) const {
  std::u16string t(text);
  return static_cast<int>(
      Send(kLbInsertString, static_cast<WParam>(index), reinterpret_cast<LParam>(t.c_str())));
}

int ListBox::DeleteString(int index) const {
  return static_cast<int>(Send(kLbDeleteString, static_cast<WParam>(index)));
}

std::u16string ListBox::GetText(int index) const {
  LResult n = Send(kLbGetTextLen, static_cast<WParam>(index));
  // An invalid index gives an empty string, which the caller cannot tell from an empty item.
  if (n < 0) return {};
  // One extra place holds the terminator that the message writes; the resize below removes it
  // again.
  std::u16string out(static_cast<size_t>(n) + 1, u'\0');
  Send(kLbGetText, static_cast<WParam>(index), reinterpret_cast<LParam>(out.data()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool ListBox::OnChildNotify(uint32_t msg, WParam wp, LParam lp, LResult& result) {
  if (msg == kWmDrawItem && lp) {
    DrawItem(*reinterpret_cast<const DrawItemStruct*>(lp));
    result = 1;
    return true;
  }
  if (msg == kWmMeasureItem && lp) {
    // Passed as non-const because MeasureItem reports its sizes by writing into the structure.
    MeasureItem(*reinterpret_cast<MeasureItemStruct*>(lp));
    result = 1;
    return true;
  }
  return Wnd::OnChildNotify(msg, wp, lp, result);
}

int ComboBox::AddString(std::u16string_view text) const {
  std::u16string t(text);
  return static_cast<int>(Send(kCbAddString, 0, reinterpret_cast<LParam>(t.c_str())));
}

std::u16string ComboBox::GetLbText(int index) const {
  LResult n = Send(kCbGetLbTextLen, static_cast<WParam>(index));
  if (n < 0) return {};
  // As in the list box, the buffer is one longer than the text so that the terminator fits, and is
  // then cut back.
  std::u16string out(static_cast<size_t>(n) + 1, u'\0');
  Send(kCbGetLbText, static_cast<WParam>(index), reinterpret_cast<LParam>(out.data()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace platform::ui
