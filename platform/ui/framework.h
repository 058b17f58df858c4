// The application framework over the window system: a C++ object per
// window with a message map (handlers registered per message, per command
// and per reflected notification), subclassing of existing controls,
// dialogs from templates (modal and modeless) with the dialog manager's
// keys, dialog data exchange, and thin wrappers of the standard controls.
//
// Ownership: a Wnd belongs to the program (often a member of its dialog);
// the window belongs to the framework. Destroying the window detaches the
// object (PostNcDestroy follows); destroying the object destroys a window
// still attached to it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/ui.h"

namespace platform::ui {

struct DialogTemplate;
class DataExchange;

class Wnd {
 public:
  using Handler = std::function<LResult(WParam, LParam)>;
  // A reflected notification: true when it was handled (then `result` is
  // the answer and the parent does not see it).
  using ReflectHandler = std::function<bool(WParam, LParam, LResult& result)>;

  Wnd() = default;
  virtual ~Wnd();
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  Hwnd hwnd() const { return hwnd_; }
  explicit operator bool() const { return hwnd_ != nullptr; }

  bool Create(uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
              uint32_t style, const Rect& rect, Hwnd parent, int id);
  // Attaches to an existing window (subclassing); PreSubclassWindow runs.
  bool SubclassWindow(Hwnd hwnd);
  bool SubclassDlgItem(int id, Hwnd parent);
  Hwnd UnsubclassWindow();
  bool DestroyWindow();

  // The message map.
  void On(uint32_t msg, Handler handler);
  // kWmCommand from a control or menu: id and notification code.
  void OnCommand(int id, uint32_t code, std::function<void()> handler);
  void OnReflect(uint32_t msg, ReflectHandler handler);

  // Every message to the window: the map, else Default().
  virtual LResult WindowProc(uint32_t msg, WParam wp, LParam lp);
  // Messages of the loop before they are dispatched, for the window and its
  // parents up to the top-level window; true swallows the message.
  virtual bool PreTranslateMessage(Msg& msg);
  // A notification a parent reflected to this control (kWmCommand, colour
  // requests, owner drawing); the reflect map by default.
  virtual bool OnChildNotify(uint32_t msg, WParam wp, LParam lp, LResult& result);
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}

  // The default handling of the message being handled: for commands, colour
  // requests and owner drawing first reflected to the control concerned,
  // then the window's original procedure.
  LResult Default();
  LResult DefWindowProc(uint32_t msg, WParam wp, LParam lp);
  const Msg& CurrentMessage() const { return current_; }

  // Conveniences over the window functions.
  LResult Send(uint32_t msg, WParam wp = 0, LParam lp = 0) const;
  bool Post(uint32_t msg, WParam wp = 0, LParam lp = 0) const;
  Hwnd Item(int id) const { return GetDlgItem(hwnd_, id); }
  std::u16string Text() const { return GetWindowText(hwnd_); }
  void SetText(std::u16string_view text) const { SetWindowText(hwnd_, text); }
  void Invalidate(bool erase = true) const { InvalidateRect(hwnd_, nullptr, erase); }
  bool Show(int command) const { return ShowWindow(hwnd_, command); }
  bool Enable(bool enable) const { return EnableWindow(hwnd_, enable); }
  Rect ClientRect() const;
  HFont Font() const;

 protected:
  bool HasCommand(int id, uint32_t code) const;

 private:
  friend LResult DispatchToWnd(Wnd* wnd, Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);
  friend void NotifyWndDestroyed(Wnd* wnd);
  bool ReflectToChild(uint32_t msg, WParam wp, LParam lp, LResult& result);

  Hwnd hwnd_ = nullptr;
  Msg current_;
  std::unordered_map<uint32_t, Handler> handlers_;
  std::unordered_map<uint64_t, std::function<void()>> commands_;
  std::unordered_map<uint32_t, ReflectHandler> reflects_;
};

// Runs a message for a framework object as the window system does
// (current message kept, nested calls restored). Used by the window system.
LResult DispatchToWnd(Wnd* wnd, Hwnd hwnd, uint32_t msg, WParam wp, LParam lp);
void NotifyWndDestroyed(Wnd* wnd);

// The walk of PreTranslateMessage from the message's window up to its
// top-level window; true when someone swallowed it.
bool WalkPreTranslate(Msg& msg);

// The dialog manager's keys for a dialog: Tab moves the focus, Enter
// presses the focused push button or the default one, Escape sends
// kIdCancel. True when the message was for the dialog (then it has been
// handled).
bool IsDialogMessage(Hwnd dialog, Msg& msg);

// Creates a dialog window from a template (controls, font, WM_INITDIALOG).
// `wnd` is attached to the dialog window. Null on failure (also when the
// dialog's kWmCreate answers -1).
Hwnd CreateDialogIndirect(const DialogTemplate& tmpl, Hwnd owner, Wnd* wnd, LParam init_param);
// Ends a dialog: a modal one leaves its loop with `result`, a modeless one
// is hidden.
bool EndDialog(Hwnd dialog, intptr_t result);
// Dialog units to pixels for a dialog window.
Rect MapDialogRect(Hwnd dialog, const Rect& dlu);

class Dialog : public Wnd {
 public:
  explicit Dialog(int template_id = 0, Hwnd owner = nullptr);
  // Runs modally: the owner is disabled meanwhile. The result passed to
  // EndDialog, or -1 when the dialog could not be created.
  intptr_t DoModal();
  // Creates the dialog modeless (shown when its template says visible).
  bool Create(Hwnd owner = nullptr);
  void EndDialog(intptr_t result);

  // The template: by default the resource of the id (thread language).
  virtual const DialogTemplate* Template() const;
  virtual bool OnInitDialog();  // true: the framework sets the focus
  virtual void OnOK();          // UpdateData(true), then EndDialog(kIdOk)
  virtual void OnCancel();      // EndDialog(kIdCancel)
  virtual void DoDataExchange(DataExchange&) {}
  bool UpdateData(bool save);
  bool PreTranslateMessage(Msg& msg) override;
  LResult WindowProc(uint32_t msg, WParam wp, LParam lp) override;

  int template_id() const { return template_id_; }
  Hwnd owner() const { return owner_; }
  bool in_modal_loop() const { return modal_; }

 private:
  int template_id_;
  Hwnd owner_;
  bool modal_ = false;
};

// Dialog data exchange between members and controls.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}
  bool saving() const { return save_; }
  Dialog& dialog() const { return dialog_; }
  void Text(int id, std::u16string& value);
  void Number(int id, int& value);
  void Check(int id, int& value);
  void ListIndex(int id, int& value);  // drop-down list selection
  // Subclasses the control with `wnd` the first time.
  void Control(int id, Wnd& wnd);

 private:
  Dialog& dialog_;
  bool save_;
};

// Thin wrappers of the standard controls.
class Button : public Wnd {
 public:
  int GetCheck() const { return static_cast<int>(Send(kBmGetCheck)); }
  void SetCheck(int state) const { Send(kBmSetCheck, static_cast<WParam>(state)); }
  uint32_t GetState() const { return static_cast<uint32_t>(Send(kBmGetState)); }
  void SetButtonStyle(uint32_t style, bool redraw = true) const {
    Send(kBmSetStyle, style, redraw ? 1 : 0);
  }
  // Owner-drawn buttons draw here (reflected kWmDrawItem).
  virtual void DrawItem(const DrawItemStruct&) {}
  bool OnChildNotify(uint32_t msg, WParam wp, LParam lp, LResult& result) override;
};

class Static : public Wnd {};

class Edit : public Wnd {
 public:
  void LimitText(int chars) const { Send(kEmLimitText, static_cast<WParam>(chars)); }
  void SetReadOnly(bool ro) const { Send(kEmSetReadOnly, ro ? 1 : 0); }
};

class ListBox : public Wnd {
 public:
  int AddString(std::u16string_view text) const;
  int InsertString(int index, std::u16string_view text) const;
  int DeleteString(int index) const;
  void ResetContent() const { Send(kLbResetContent); }
  int GetCount() const { return static_cast<int>(Send(kLbGetCount)); }
  int GetCurSel() const { return static_cast<int>(Send(kLbGetCurSel)); }
  int SetCurSel(int index) const {
    return static_cast<int>(Send(kLbSetCurSel, static_cast<WParam>(index)));
  }
  std::u16string GetText(int index) const;
  uintptr_t GetItemData(int index) const {
    return static_cast<uintptr_t>(Send(kLbGetItemData, static_cast<WParam>(index)));
  }
  int SetItemData(int index, uintptr_t data) const {
    return static_cast<int>(
        Send(kLbSetItemData, static_cast<WParam>(index), static_cast<LParam>(data)));
  }
  void SetHorizontalExtent(int extent) const {
    Send(kLbSetHorizontalExtent, static_cast<WParam>(extent));
  }
  int GetHorizontalExtent() const { return static_cast<int>(Send(kLbGetHorizontalExtent)); }
  int SetCaretIndex(int index) const {
    return static_cast<int>(Send(kLbSetCaretIndex, static_cast<WParam>(index)));
  }
  int GetCaretIndex() const { return static_cast<int>(Send(kLbGetCaretIndex)); }
  // Owner-drawn list boxes draw and measure here (reflected messages).
  virtual void DrawItem(const DrawItemStruct&) {}
  virtual void MeasureItem(MeasureItemStruct&) {}
  bool OnChildNotify(uint32_t msg, WParam wp, LParam lp, LResult& result) override;
};

class ComboBox : public Wnd {
 public:
  int AddString(std::u16string_view text) const;
  void ResetContent() const { Send(kCbResetContent); }
  int GetCount() const { return static_cast<int>(Send(kCbGetCount)); }
  int GetCurSel() const { return static_cast<int>(Send(kCbGetCurSel)); }
  int SetCurSel(int index) const {
    return static_cast<int>(Send(kCbSetCurSel, static_cast<WParam>(index)));
  }
  std::u16string GetLbText(int index) const;
};

class ProgressCtrl : public Wnd {
 public:
  void SetRange(int low, int high) const { Send(kPbmSetRange32, static_cast<WParam>(low), high); }
  int SetPos(int pos) const { return static_cast<int>(Send(kPbmSetPos, static_cast<WParam>(pos))); }
  int GetPos() const { return static_cast<int>(Send(kPbmGetPos)); }
  int SetStep(int step) const {
    return static_cast<int>(Send(kPbmSetStep, static_cast<WParam>(step)));
  }
  int StepIt() const { return static_cast<int>(Send(kPbmStepIt)); }
};

}  // namespace platform::ui
