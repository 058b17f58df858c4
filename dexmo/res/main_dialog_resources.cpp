// The main dialog's template and its strings, English and Korean.
#include "dexmo/res/dexmo_resources.h"
#include "dexmo/res/resource_ids.h"
#include "platform/ui/controls.h"

using namespace platform;
using namespace platform::ui;

namespace dexmo {
namespace {

// Thirteen strings filled by position from the initialisers below. Keep the order the same in all
// three places, since a swapped pair compiles and only shows as wrong labels.
struct MainTexts {
  std::u16string source_heading, target, browse, source_hint, save_heading, location, folder_hint,
      name, quality, convert, about, plateroll, exit;
};

// Built once and kept for the program's life, so MainTemplate() can take the result by reference.
// Korean is chosen only by its own id; other languages fall back to English.
const MainTexts& MainTextsOf(int lang) {
  static const MainTexts english{u"Document to convert",
                                 u"Target file",
                                 u"Browse",
                                 u"Please select PC document to convert.",
                                 u"KVX File save",
                                 u"Save location",
                                 u"Please select save folder.",
                                 u"Name of save file",
                                 u"Quality",
                                 u"Convert",
                                 u"About...",
                                 u"Plateroll",
                                 u"Exit"};
  static const MainTexts korean{u"변환할 문서",
                                u"변환 대상 파일",
                                u"찾 기",
                                u"변환할 PC 문서를 선택하세요.",
                                u"KVX File 저장",
                                u"저장 위치",
                                u"저장 폴더를 선택하세요.",
                                u"저장 파일 이름",
                                u"변환 품질",
                                u"변 환",
                                u"제품 정보",
                                u"노트 변환",
                                u"종 료"};
  return lang == kLangKorean ? korean : english;
}

// 297 by 271 dialog units: the background's two panels hold the source and
// the save settings; the buttons stand below them.
DialogTemplate MainTemplate(const MainTexts& x) {
  constexpr uint32_t kLabel = kWsVisible | kSsNoPrefix;
  constexpr uint32_t kPush = kWsVisible | kWsTabStop;
  // Read-only keeps the user from typing a path while still letting it be selected, copied and
  // scrolled. The name field leaves this style out because its text is meant to be edited.
  constexpr uint32_t kPathEdit = kWsVisible | kWsTabStop | kEsReadOnly | kEsAutoHScroll;
  DialogTemplate t;
  // Style, face and point size repeat those of Frame(), so a change of font has to be made in both
  // places to keep the dialogs alike.
  t.style = kWsPopup | kDsSetFont | kDsCenter | kWsVisible;
  // Gives the window its own taskbar button, which a pop-up with an owner would not otherwise
  // have.
  t.ex_style = kWsExAppWindow;
  // At 96 pixels per inch this is the 520 by 474 pixels of MakeMainBackground(): 297 * 7 / 4 and
  // 271 * 14 / 8, rounded. Change the size and the background together.
  t.cx = 297;
  t.cy = 271;
  t.title = u"VORNA Dexmo";
  // A dialog with a class of its own can only be created once that window class is registered.
  t.class_name = u"DexmoVORNA";
  t.font_face = u"Microsoft Sans Serif";
  t.font_points = 9;
  // The order of the rows is also the Tab order, starting at the close button. Vertical positions
  // follow the painted panels: these span about 26 to 112 and 118 to 228 units, so the source rows
  // stay within 30 to 80 and the save rows within 122 to 209. The quality list's height of 60
  // includes its dropped-down part, which is why it may reach past the buttons at 246. Exit
  // carries kIdCancel and so shares its command with the Escape key.
  t.items = {
      {kButtonClass, u"", kIdcClose, kPush, 0, 280, 4, 12, 10},
      {kStaticClass, x.source_heading, kIdcSourceHeading, kLabel, 0, 14, 30, 200, 10},
      {kStaticClass, x.target, kIdcTargetLabel, kLabel, 0, 14, 49, 60, 10},
      {kEditClass, u"", kIdcSourceEdit, kPathEdit, kWsExClientEdge, 76, 46, 160, 13},
      {kButtonClass, x.browse, kIdcBrowseSource, kPush, 0, 242, 45, 44, 14},
      {kStaticClass, x.source_hint, kIdcSourceHint, kLabel, 0, 14, 70, 270, 10},
      {kStaticClass, x.save_heading, kIdcSaveHeading, kLabel, 0, 14, 122, 200, 10},
      {kStaticClass, x.location, kIdcFolderLabel, kLabel, 0, 14, 141, 60, 10},
      {kEditClass, u"", kIdcFolderEdit, kPathEdit, kWsExClientEdge, 76, 138, 160, 13},
      {kButtonClass, x.browse, kIdcBrowseFolder, kPush, 0, 242, 137, 44, 14},
      {kStaticClass, x.folder_hint, kIdcFolderHint, kLabel, 0, 14, 157, 270, 10},
      {kStaticClass, x.name, kIdcNameLabel, kLabel, 0, 14, 176, 60, 10},
      {kEditClass, u"", kIdcNameEdit, kWsVisible | kWsTabStop | kEsAutoHScroll, kWsExClientEdge, 76,
       173, 160, 13},
      {kStaticClass, x.quality, kIdcQualityLabel, kLabel, 0, 14, 196, 60, 10},
      {kComboBoxClass, u"", kIdcQualityList, kWsVisible | kWsTabStop | kCbsDropDownList, 0, 76, 193,
       120, 60},
      {kButtonClass, x.convert, kIdcConvert, kPush, 0, 14, 246, 50, 14},
      {kButtonClass, x.plateroll, kIdcPlateroll, kPush, 0, 72, 246, 50, 14},
      {kButtonClass, x.about, kIdcAbout, kPush, 0, 176, 246, 50, 14},
      {kButtonClass, x.exit, kIdCancel, kPush, 0, 234, 246, 50, 14},
  };
  return t;
}

}  // namespace

// RegisterDexmoResources() calls this as one of its steps. The dialog is entered under one id for
// both languages, differing only in its texts.
void RegisterMainDialogResources() {
  for (int lang : {kLangEnglish, kLangKorean})
    AddDialog(kIddMain, lang, MainTemplate(MainTextsOf(lang)));
  // In the menu item, "&A" marks A as the access key; keep the mark when the text is changed.
  AddStrings(kLangEnglish,
             {
                 {kIdsAboutItem, u"KVX Dexmo for VORNA(&A)..."},
                 {kIdsNoInstallInfo, u"Can't obtain installation information!"},
                 {kIdsComplete, u"Converting Complete!"},
                 {kIdsTitle, u"KVX Dexmo for VORNA"},
                 {kIdsNot96Dpi,
                  u"This program cannot be normal screen status without 96DPI of the screen "
                  u"resolution because it is optimized with 96DPI."},
             });
  AddStrings(kLangKorean,
             {
                 {kIdsAboutItem, u"VORNA Dexmo(&A)..."},
                 {kIdsNoInstallInfo, u"설치정보를 가져올 수 없습니다!"},
                 {kIdsComplete, u"변환 전송이 완료 되었습니다!"},
                 {kIdsTitle, u"VORNA Dexmo"},
                 {kIdsNot96Dpi,
                  u"본 프로그램은 96DPI의 화면 해상도에 최적화 되어 있으므로 96DPI가 아닌 화면 "
                  u"해상도에서는 프로그램의 형태가 정상적이지 않을 수 있습니다."},
                 {kIdsPlaterollTip, u"여러개의 이미지 파일을 하나의 KVX 파일로 만들 수 있습니다."},
             });
}

}  // namespace dexmo
