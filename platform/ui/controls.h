// The standard controls of the dialog framework: buttons and check boxes,
// labels, single-line edits, list boxes, drop-down lists, progress bars and
// tooltips, with their styles, messages and notifications, and the owner-
// draw records.
#pragma once

#include <cstdint>

#include "platform/ui/ui.h"

namespace platform::ui {

// Gives the names and numbers through which dialogs and controls talk: a class name picks the
// control, style bits shape it, messages sent to it read or change it, and notification codes go
// back to its parent. Styles, messages and codes of different controls reuse the same numbers, so
// a value has a meaning only together with the class it is used with. Owner-drawn buttons and list
// boxes hand their drawing to the parent through the records at the end.
extern const char16_t kButtonClass[];
extern const char16_t kStaticClass[];
extern const char16_t kEditClass[];
extern const char16_t kListBoxClass[];
extern const char16_t kComboBoxClass[];
extern const char16_t kProgressClass[];
extern const char16_t kTooltipClass[];

// Buttons.
inline constexpr uint32_t kBsPushButton = 0x0;
inline constexpr uint32_t kBsDefPushButton = 0x1;
inline constexpr uint32_t kBsCheckBox = 0x2;
inline constexpr uint32_t kBsAutoCheckBox = 0x3;
inline constexpr uint32_t kBsOwnerDraw = 0xB;
// The type is a number in the low four bits, not a set of flags: kBsAutoCheckBox (3) has the bits
// of both kBsDefPushButton (1) and kBsCheckBox (2). Mask first, then compare for equality.
inline constexpr uint32_t kBsTypeMask = 0xF;
inline constexpr uint32_t kBmGetCheck = 0x00F0;
inline constexpr uint32_t kBmSetCheck = 0x00F1;
inline constexpr uint32_t kBmGetState = 0x00F2;
inline constexpr uint32_t kBmSetState = 0x00F3;
inline constexpr uint32_t kBmSetStyle = 0x00F4;
inline constexpr uint32_t kBmClick = 0x00F5;
// Bits of the kBmGetState answer: a checked button with the focus gives 1 | 8 = 9.
inline constexpr uint32_t kBstUnchecked = 0, kBstChecked = 1, kBstPushed = 4, kBstFocus = 8;
inline constexpr uint32_t kBnClicked = 0, kBnDoubleClicked = 5;

// Labels.
inline constexpr uint32_t kSsLeft = 0x0;
inline constexpr uint32_t kSsCenter = 0x1;
inline constexpr uint32_t kSsRight = 0x2;
inline constexpr uint32_t kSsIcon = 0x3;
inline constexpr uint32_t kSsLeftNoWordWrap = 0xC;
inline constexpr uint32_t kSsTypeMask = 0x1F;
inline constexpr uint32_t kSsNoPrefix = 0x80;
inline constexpr uint32_t kSsNotify = 0x100;
inline constexpr uint32_t kSsCenterImage = 0x200;
inline constexpr uint32_t kSsEndEllipsis = 0x4000;
inline constexpr uint32_t kSsPathEllipsis = 0x8000;
inline constexpr uint32_t kSsWordEllipsis = 0xC000;
// Two bits hold one of three modes, and kSsWordEllipsis sets both, so testing a single bit would
// mistake it for one of the others. Compare the masked value instead.
inline constexpr uint32_t kSsEllipsisMask = 0xC000;
inline constexpr uint32_t kStmSetIcon = 0x0170;

// Edits.
inline constexpr uint32_t kEsLeft = 0x0;
inline constexpr uint32_t kEsCenter = 0x1;
inline constexpr uint32_t kEsRight = 0x2;
inline constexpr uint32_t kEsAutoHScroll = 0x80;
inline constexpr uint32_t kEsReadOnly = 0x800;
inline constexpr uint32_t kEsNumber = 0x2000;
inline constexpr uint32_t kEmGetSel = 0x00B0;
// wParam becomes the fixed end and lParam the caret end; a negative lParam means the end of the
// text, so 0 and -1 select everything.
inline constexpr uint32_t kEmSetSel = 0x00B1;
// A wParam of 0 lifts the limit to 0x7FFFFFFE characters. The limit holds for typing, not for text
// set through kWmSetText.
inline constexpr uint32_t kEmLimitText = 0x00C5;
inline constexpr uint32_t kEmSetReadOnly = 0x00CF;
inline constexpr uint32_t kEmGetLimitText = 0x00D5;
inline constexpr uint32_t kEnSetFocus = 0x0100, kEnKillFocus = 0x0200, kEnChange = 0x0300;

// List boxes.
inline constexpr uint32_t kLbsNotify = 0x0001;
inline constexpr uint32_t kLbsOwnerDrawFixed = 0x0010;
inline constexpr uint32_t kLbsHasStrings = 0x0040;
inline constexpr uint32_t kLbsUseTabStops = 0x0080;
inline constexpr uint32_t kLbsNoIntegralHeight = 0x0100;
inline constexpr uint32_t kLbAddString = 0x0180;
// A negative index appends, an index equal to the count does the same, and a larger one inserts
// nothing and gives kLbErr.
inline constexpr uint32_t kLbInsertString = 0x0181;
inline constexpr uint32_t kLbDeleteString = 0x0182;
inline constexpr uint32_t kLbResetContent = 0x0184;
inline constexpr uint32_t kLbSetCurSel = 0x0186;
inline constexpr uint32_t kLbGetCurSel = 0x0188;
// lParam must point to room for the text and its terminating zero: where kLbGetTextLen answers 5,
// six char16_t are written.
inline constexpr uint32_t kLbGetText = 0x0189;
inline constexpr uint32_t kLbGetTextLen = 0x018A;
inline constexpr uint32_t kLbGetCount = 0x018B;
inline constexpr uint32_t kLbGetTopIndex = 0x018E;
inline constexpr uint32_t kLbGetHorizontalExtent = 0x0193;
inline constexpr uint32_t kLbSetHorizontalExtent = 0x0194;
inline constexpr uint32_t kLbSetTopIndex = 0x0197;
inline constexpr uint32_t kLbGetItemRect = 0x0198;
inline constexpr uint32_t kLbGetItemData = 0x0199;
inline constexpr uint32_t kLbSetItemData = 0x019A;
inline constexpr uint32_t kLbSetCaretIndex = 0x019E;
inline constexpr uint32_t kLbGetCaretIndex = 0x019F;
inline constexpr uint32_t kLbSetItemHeight = 0x01A0;
inline constexpr uint32_t kLbGetItemHeight = 0x01A1;
inline constexpr uint32_t kLbItemFromPoint = 0x01A9;
// Also what kLbGetCurSel gives when nothing is selected and what kLbSetCurSel gives after clearing
// the selection with -1, so it does not always mean a failure.
constexpr LResult kLbErr = -1;
inline constexpr uint32_t kLbnSelChange = 1, kLbnDblClk = 2;

// Drop-down lists.
inline constexpr uint32_t kCbsDropDownList = 0x0003, kCbsHasStrings = 0x0200;
inline constexpr uint32_t kCbAddString = 0x0143;
inline constexpr uint32_t kCbDeleteString = 0x0144;
inline constexpr uint32_t kCbGetCount = 0x0146;
inline constexpr uint32_t kCbGetCurSel = 0x0147;
inline constexpr uint32_t kCbGetLbText = 0x0148;
inline constexpr uint32_t kCbGetLbTextLen = 0x0149;
inline constexpr uint32_t kCbInsertString = 0x014A;
inline constexpr uint32_t kCbResetContent = 0x014B;
inline constexpr uint32_t kCbSetCurSel = 0x014E;
inline constexpr uint32_t kCbShowDropDown = 0x014F;
inline constexpr uint32_t kCbGetItemHeight = 0x0154;
inline constexpr uint32_t kCbGetDroppedState = 0x0157;
constexpr LResult kCbErr = -1;
inline constexpr uint32_t kCbnSelChange = 1, kCbnDropDown = 7, kCbnCloseUp = 8;

// Progress bars.
inline constexpr uint32_t kPbsSmooth = 0x1, kPbsVertical = 0x4;
// Both bounds travel in lParam, low in its low word and high in its high word, so each is limited
// to 0..65535. kPbmSetRange32 takes full signed values in wParam and lParam.
inline constexpr uint32_t kPbmSetRange = kWmUser + 1;
inline constexpr uint32_t kPbmSetPos = kWmUser + 2;
inline constexpr uint32_t kPbmDeltaPos = kWmUser + 3;
inline constexpr uint32_t kPbmSetStep = kWmUser + 4;
inline constexpr uint32_t kPbmStepIt = kWmUser + 5;
inline constexpr uint32_t kPbmSetRange32 = kWmUser + 6;
// The result is the low bound for a nonzero wParam and the high bound for zero.
inline constexpr uint32_t kPbmGetRange = kWmUser + 7;
inline constexpr uint32_t kPbmGetPos = kWmUser + 8;
inline constexpr uint32_t kPbmSetBarColor = kWmUser + 9;
inline constexpr uint32_t kPbmSetBkColor = 0x2001;
// kPbmGetRange fills this when lParam points to one.
struct PbRange {
  int32_t low = 0;
  int32_t high = 0;
};
// A colour of the progress bar messages that stands for the system colour.
constexpr ColorRef kClrDefault = 0xFF000000;

// Tooltips.
inline constexpr uint32_t kTtsAlwaysTip = 0x01, kTtsNoPrefix = 0x02;
inline constexpr uint32_t kTtfIdIsHwnd = 0x01, kTtfSubclass = 0x10, kTtfTrack = 0x20,
                          kTtfAbsolute = 0x80;
inline constexpr uint32_t kTtmActivate = kWmUser + 1;
inline constexpr uint32_t kTtmRelayEvent = kWmUser + 7;
inline constexpr uint32_t kTtmGetToolCount = kWmUser + 13;
inline constexpr uint32_t kTtmTrackActivate = kWmUser + 17;
inline constexpr uint32_t kTtmTrackPosition = kWmUser + 18;
inline constexpr uint32_t kTtmSetTipBkColor = kWmUser + 19;
inline constexpr uint32_t kTtmSetTipTextColor = kWmUser + 20;
inline constexpr uint32_t kTtmSetMaxTipWidth = kWmUser + 24;
inline constexpr uint32_t kTtmSetMargin = kWmUser + 26;
inline constexpr uint32_t kTtmPop = kWmUser + 28;
inline constexpr uint32_t kTtmAddTool = kWmUser + 50;
inline constexpr uint32_t kTtmDelTool = kWmUser + 51;
inline constexpr uint32_t kTtmNewToolRect = kWmUser + 52;
inline constexpr uint32_t kTtmUpdateTipText = kWmUser + 57;
// One tool of a tooltip (lParam of the tool messages).
struct ToolInfo {
  uint32_t flags = 0;
  Hwnd hwnd = nullptr;  // the window that holds the tool
  uintptr_t id = 0;     // the tool window itself with kTtfIdIsHwnd
  Rect rect;            // client coordinates of hwnd
  const char16_t* text = nullptr;
};
// The initial delay before a tip shows on a resting pointer, and how long the
// pointer must be gone for it to hide (framework clock).
constexpr uint32_t kTooltipInitialDelay = 500;

// Image lists: equal images side by side in one bitmap, drawn with the
// pixels of a mask colour left out (the list boxes' state icons).
struct ImageListTag;
using HImageList = ImageListTag*;
HImageList ImageListCreate(HBitmap strip, int32_t image_width, ColorRef mask);
int ImageListCount(HImageList list);
bool ImageListDraw(HImageList list, int index, Hdc dc, int32_t x, int32_t y);
bool ImageListDestroy(HImageList list);

// Owner drawing.
inline constexpr uint32_t kOdtListBox = 2, kOdtComboBox = 3, kOdtButton = 4;
inline constexpr uint32_t kOdaDrawEntire = 0x1, kOdaSelect = 0x2, kOdaFocus = 0x4;
inline constexpr uint32_t kOdsSelected = 0x0001;
inline constexpr uint32_t kOdsGrayed = 0x0002;
inline constexpr uint32_t kOdsDisabled = 0x0004;
inline constexpr uint32_t kOdsChecked = 0x0008;
inline constexpr uint32_t kOdsFocus = 0x0010;
inline constexpr uint32_t kOdsDefault = 0x0020;
// Built on the sender's stack and passed by address in lParam of kWmDrawItem, so the parent must
// finish with it, and with hdc, before its handler returns. Drawing by the parent replaces the
// control's own for that button or row.
struct DrawItemStruct {
  uint32_t ctl_type = 0;
  uint32_t ctl_id = 0;
  int32_t item_id = -1;  // -1: no item (an empty list box)
  uint32_t item_action = 0;
  uint32_t item_state = 0;
  Hwnd hwnd_item = nullptr;
  Hdc hdc = nullptr;
  Rect rc_item;
  // The value stored with kLbSetItemData for a list row; buttons leave it 0.
  uintptr_t item_data = 0;
};
// Sent once with kWmMeasureItem while an owner-drawn list box is being created. item_height
// arrives holding the default and is read back afterwards; a parent that leaves it alone, or sets
// 0, keeps the default.
struct MeasureItemStruct {
  uint32_t ctl_type = 0;
  uint32_t ctl_id = 0;
  int32_t item_id = 0;
  uint32_t item_width = 0;
  uint32_t item_height = 0;
  uintptr_t item_data = 0;
};

}  // namespace platform::ui
