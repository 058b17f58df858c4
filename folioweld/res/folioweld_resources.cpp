// Folioweld's dialog templates and string table, English and Korean, and
// its bitmaps: the skin art is the family's own (drawn for Dexmo, in the
// sizes Folioweld's templates share), the state icons are Folioweld's.
#include "folioweld/res/folioweld_resources.h"

#include <cstdlib>

#include "dexmo/res/dexmo_resources.h"
#include "folioweld/res/resource_ids.h"
#include "platform/ui/controls.h"

using namespace platform;
using namespace platform::ui;

namespace folioweld {
namespace {

using dexmo::Frame;
// Without kSsNoPrefix a static control takes an ampersand as a mnemonic mark and swallows it.
// Message text can carry a folder or file name, so it must appear as it is.
constexpr uint32_t kLabel = kWsVisible | kSsNoPrefix;
constexpr uint32_t kPush = kWsVisible | kWsTabStop;

// Both tables in TextsOf fill this struct by position. Since every field has the same type,
// swapped or skipped entries still compile and only show up as wrong captions, so a new field must
// go into the same place here and in both tables.
struct Texts {
  std::u16string pictures_heading, list_hint, add, del, delete_all, up, down, right_first,
      both_sides, save_heading, folder_label, browse, folder_hint, name_label, quality_label,
      resolution, convert, exit;
  // These serve the small dialogs: MessageTemplate takes only ok, ResolutionTemplate takes all
  // three.
  std::u16string ok, cancel, width_prompt;
};

// The tables are built on the first call and live until the program ends, so callers may keep the
// reference. Any language other than kLangKorean gets the English texts.
const Texts& TextsOf(int lang) {
  static const Texts english{
      u"Images to convert",
      u"Please select image files to convert.",
      u"Add",
      u"Delete",
      u"Delete All",
      u"Up",
      u"Down",
      u"Save the right page first",
      u"Cut with both sides page",
      u"KVX File save",
      u"Save location",
      u"Browse",
      u"Please select save folder.",
      u"Name of save file",
      u"Quality",
      u"Resolution",
      u"Convert",
      u"Exit",
      u"OK",
      u"Cancel",
      u"Please set up the width resolution(px).",
  };
  static const Texts korean{
      u"변환할 이미지",
      u"변환할 이미지 파일을 추가하세요.",
      u"추 가",
      u"삭 제",
      u"모두 삭제",
      u"위로",
      u"아래로",
      u"오른쪽 페이지부터 저장",
      u"좌우 페이지로 자르기",
      u"KVX File 저장",
      u"저장 위치",
      u"찾 기",
      u"저장 옵션을 설정하세요.",
      u"저장 파일 이름",
      u"저장 품질",
      u"해상도",
      u"변 환",
      u"종 료",
      u"확인",
      u"취소",
      u"가로 해상도(px)를 설정해 주세요.",
  };
  return lang == kLangKorean ? korean : english;
}

// A caption-less pop-up shown in the task bar.
DialogTemplate MainTemplate(const Texts& x) {
  // The controls leave a margin inside this size: the close button ends at 280 + 10 = 290 of 297
  // across, and the bottom buttons at 240 + 14 = 254 of 271 down. Longer captions have to fit the
  // widths given below, which both languages share.
  DialogTemplate t = Frame(297, 271, u"Folioweld", kWsVisible);
  t.ex_style = kWsExAppWindow;
  // Owner drawing leaves the painting to CStateListBox, while kLbsHasStrings keeps the texts in
  // the control, where its GetText can fetch them. kLbsNoIntegralHeight keeps the box at exactly
  // the height given, even if the last row is cut off. The horizontal bar depends on the extent
  // the list class sets.
  constexpr uint32_t kList = kWsVisible | kWsTabStop | kWsVScroll | kWsHScroll | kLbsNotify |
                             kLbsOwnerDrawFixed | kLbsHasStrings | kLbsNoIntegralHeight;
  constexpr uint32_t kCheck = kWsVisible | kWsTabStop | kBsAutoCheckBox;
  // kEsAutoHScroll lets the text run past the box; without it typing would stop at the right edge,
  // too early for long paths and names.
  constexpr uint32_t kEdit = kWsVisible | kWsTabStop | kEsAutoHScroll;
  // The order of the items is also the order of the Tab key. The five list buttons stack without
  // gaps, each 14 high, from 42 down to 112. The both-sides check box is created but not visible,
  // so its id still finds a control. The combo box's height of 60 includes its opened list. Enter
  // presses Convert, the default button, and Escape does the same as Exit, which carries
  // kIdCancel.
  t.items = {
      {kButtonClass, u"", kIdcClose, kPush, 0, 280, 4, 10, 10},
      {kStaticClass, x.pictures_heading, kIdcPicturesHeading, kLabel, 0, 10, 30, 110, 10},
      {kStaticClass, x.list_hint, kIdcListHint, kLabel, 0, 122, 30, 165, 10},
      {kListBoxClass, u"", kIdcPictureList, kList, kWsExClientEdge, 10, 42, 212, 58},
      {kButtonClass, x.add, kIdcAdd, kPush, 0, 236, 42, 46, 14},
      {kButtonClass, x.del, kIdcDelete, kPush, 0, 236, 56, 46, 14},
      {kButtonClass, x.delete_all, kIdcDeleteAll, kPush, 0, 236, 70, 46, 14},
      {kButtonClass, x.up, kIdcUp, kPush, 0, 236, 84, 46, 14},
      {kButtonClass, x.down, kIdcDown, kPush, 0, 236, 98, 46, 14},
      {kButtonClass, x.right_first, kIdcRightFirst, kCheck, 0, 10, 102, 140, 10},
      {kButtonClass, x.both_sides, kIdcBothSides, kCheck & ~kWsVisible, 0, 152, 102, 80, 10},
      {kStaticClass, x.save_heading, kIdcSaveHeading, kLabel, 0, 10, 124, 110, 10},
      {kStaticClass, x.folder_hint, kIdcFolderHint, kLabel, 0, 122, 124, 165, 10},
      {kStaticClass, x.folder_label, kIdcFolderLabel, kLabel, 0, 10, 142, 62, 10},
      {kEditClass, u"", kIdcSaveFolder, kEdit | kEsReadOnly, kWsExClientEdge, 74, 140, 156, 12},
      {kButtonClass, x.browse, kIdcBrowse, kPush, 0, 236, 139, 46, 14},
      {kStaticClass, x.name_label, kIdcNameLabel, kLabel, 0, 10, 160, 62, 10},
      {kEditClass, u"", kIdcName, kEdit, kWsExClientEdge, 74, 158, 156, 12},
      {kStaticClass, x.quality_label, kIdcQualityLabel, kLabel, 0, 10, 178, 62, 10},
      {kComboBoxClass, u"", kIdcQuality, kWsVisible | kWsTabStop | kCbsDropDownList, 0, 74, 176,
       110, 60},
      {kButtonClass, x.resolution, kIdcResolution, kPush, 0, 236, 175, 46, 14},
      {kButtonClass, x.convert, kIdcConvert, kPush | kBsDefPushButton, 0, 184, 240, 46, 14},
      {kButtonClass, x.exit, kIdCancel, kPush, 0, 236, 240, 46, 14},
  };
  return t;
}

DialogTemplate MessageTemplate(const Texts& x) {
  DialogTemplate t = Frame(213, 139, u"Folioweld", kWsVisible);
  // Title and message start empty, and CMessageDlg sets them when it opens. The message area wraps
  // and centres its lines, so the line breaks in the string table work there. The button is
  // centred: 84 + 23 = 107 in a width of 213.
  t.items = {
      {kStaticClass, u"", kIdcMessageTitle, kLabel, 0, 8, 6, 190, 10},
      {kStaticClass, u"", kIdcMessageText, kLabel | kSsCenter, 0, 12, 36, 189, 66},
      {kButtonClass, x.ok, kIdOk, kPush | kBsDefPushButton, 0, 84, 113, 46, 14},
  };
  return t;
}

DialogTemplate ResolutionTemplate(const Texts& x) {
  DialogTemplate t = Frame(213, 117, u"Folioweld", kWsVisible);
  // kEsNumber only stops letters from being typed; pasted text can still hold them, so the dialog
  // parses the text itself.
  constexpr uint32_t kWidth = kWsVisible | kWsTabStop | kEsNumber | kEsRight | kEsAutoHScroll;
  // The range label is a literal in both languages and has to agree with kMinWidth and kMaxWidth
  // in the width dialog's code. The two buttons with the gap of 10 between them span 56 to 158,
  // again centred on 107.
  t.items = {
      {kStaticClass, x.width_prompt, kIdcWidthPrompt, kLabel, 0, 8, 6, 197, 10},
      {kStaticClass, u"Width :", kIdcWidthLabel, kLabel, 0, 30, 44, 40, 10},
      {kEditClass, u"", kIdcWidthEdit, kWidth, kWsExClientEdge, 72, 42, 40, 12},
      {kStaticClass, u"pixels", kIdcWidthUnit, kLabel, 0, 116, 44, 40, 10},
      {kStaticClass, u"(200px - 800px)", kIdcWidthRange, kLabel, 0, 72, 60, 100, 10},
      {kButtonClass, x.ok, kIdOk, kPush | kBsDefPushButton, 0, 56, 88, 46, 14},
      {kButtonClass, x.cancel, kIdCancel, kPush, 0, 112, 88, 46, 14},
  };
  return t;
}

// Korean only: a plain dialog with a caption.
DialogTemplate AboutTemplate() {
  DialogTemplate t =
      Frame(170, 62, u"Folioweld 정보", kWsVisible | kWsCaption | kWsSysMenu | kDsModalFrame);
  // The text "#128" names the icon by number and must follow kIdiMain if that changes. An icon
  // control takes its size from the icon, not from the 20 by 20 given. The id -1 may repeat
  // because no code needs to find these two controls.
  t.items = {
      {kStaticClass, u"#128", -1, kWsVisible | kSsIcon, 0, 11, 17, 20, 20},
      {kStaticClass, u"Folioweld 버전 1.0", -1, kLabel, 0, 40, 20, 119, 8},
      {kButtonClass, u"확인", kIdOk, kPush | kBsDefPushButton, 0, 113, 41, 50, 14},
  };
  return t;
}

// Both languages define the same eleven ids; a new string needs an entry in each. The %s in
// kIdsInvalidFile and kIdsCannotSave is a place for the caller to fill in, so a translation must
// keep exactly one.
void AddTexts() {
  // Shared by both languages so that the lists can't drift apart. One side of the + below has to
  // be a std::u16string, since two character arrays can't be added.
  constexpr char16_t kForbidden[] = u"( \\, /, :, *, ?, \", <, >, | )";
  AddStrings(
      kLangEnglish,
      {
          {kIdsAboutMenu, u"About Folioweld(&A)..."},
          {kIdsTitle, u"Folioweld"},
          {kIdsNoImages, u"Please add image files to convert!"},
          {kIdsAlert, u"Alert"},
          {kIdsComplete, u"Convert Complete!"},
          {kIdsNoMemory,
           u"It exceeded the memory which is permitted!\n\nCurrently until the file which "
           u"is advanced it creates."},
          {kIdsInvalidFile,
           u"%s file is invalid!\n\nWhen to skip it continues, click \"OK\" and if it "
           u"suspends, click \"Cancel\". When it cancels, currently until the file which "
           u"is advanced it creates."},
          {kIdsBadName, std::u16string(u"You can not use the following characters in file names. "
                                       u":\n\n") +
                            kForbidden},
          {kIdsConvertFailed, u"Failed to convert KVX document!"},
          {kIdsConvertPartial,
           u"Not every image was converted!\n\nThe KVX document holds the pages made so far."},
          {kIdsCannotSave, u"The KVX file cannot be saved in this folder!(%s)"},
      });
  AddStrings(kLangKorean,
             {
                 {kIdsAboutMenu, u"Folioweld 정보(&A)..."},
                 {kIdsTitle, u"Folioweld"},
                 {kIdsNoImages, u"변환할 이미지 파일을 추가해 주세요!"},
                 {kIdsAlert, u"알림"},
                 {kIdsComplete, u"변환 완료!"},
                 {kIdsNoMemory,
                  u"허용된 메모리를 초과하였습니다!\n\n현재까지 진행된 파일까지만 생성됩니다."},
                 {kIdsInvalidFile,
                  u"%s 파일이 유효하지 않습니다!\n\n 이 파일을 건너뛰고 계속 진행하시려면 "
                  u"\"확인\"을, 중단하시려면 \"취소\"를 선택하세요. 취소하시면 현재까지 진행된 "
                  u"파일까지만 생성됩니다."},
                 {kIdsBadName,
                  std::u16string(u"파일 이름에 다음 문자를 사용할 수 없습니다 :\n\n") + kForbidden},
                 {kIdsConvertFailed, u"KVX 문서 변환에 실패하였습니다!"},
                 {kIdsConvertPartial,
                  u"일부 이미지만 변환되었습니다!\n\nKVX 문서에는 지금까지 만든 페이지만 들어 "
                  u"있습니다."},
                 {kIdsCannotSave, u"이 폴더에는 KVX 파일을 저장할 수 없습니다!(%s)"},
             });
}

}  // namespace

// The icons sit in one strip of 64 by 15 pixels. Icon n starts at x = 16 * n, and n is the
// RowState value that CStateListBox passes when it draws, so the order here must follow that enum.
BitmapResource MakeStateIcons() {
  // The width equals the text indent in CStateListBox::DrawItem, and the height leaves one free
  // pixel line in a row of 16.
  constexpr int32_t kW = 16, kH = 15;
  constexpr ColorRef kWhite = Rgb(255, 255, 255);
  BitmapResource b;
  b.width = 4 * kW;
  b.height = kH;
  // Starting from white makes every pixel left undrawn transparent. For the same reason no shape
  // may use pure white; even the light centre of the working icon is tinted.
  b.pixels.assign(static_cast<size_t>(b.width) * kH, kWhite);
  // Pixels are stored row by row, so (18, 1) lands at 1 * 64 + 18 = 82. The test guards only the
  // edges of the whole strip: a shape too wide for its cell would spill into the next icon.
  auto set = [&b](int32_t x, int32_t y, ColorRef c) {
    if (x >= 0 && y >= 0 && x < b.width && y < b.height)
      b.pixels[static_cast<size_t>(y) * static_cast<size_t>(b.width) + static_cast<size_t>(x)] = c;
  };
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      // Offsets from the centre (7, 7). Comparing squared distances avoids square roots: 36 stands
      // for a radius of 6, so the disc covers 1 to 13 both ways.
      const int32_t dx = x - 7, dy = y - 7;
      const bool disc = dx * dx + dy * dy <= 36;
      // 0 queued: a grey ring; 1 working: a blue disc with a light centre.
      if (disc && dx * dx + dy * dy >= 16) set(x, y, Rgb(128, 128, 128));
      // At (9, 7) the squared distance is 4 and the pixel is light; at (10, 7) it is 9 and the
      // pixel is blue.
      if (disc) set(kW + x, y, dx * dx + dy * dy <= 4 ? Rgb(200, 224, 255) : Rgb(40, 96, 200));
      // 2 done: a green tick; 3 skipped: a red cross.
      const bool tick = (x >= 2 && x <= 6 && std::abs(y - (x + 5)) <= 1) ||
                        (x >= 6 && x <= 13 && std::abs(y - (17 - x)) <= 1);
      // The short stroke falls from (2, 7) and the long one rises to (13, 4). They meet at x = 6,
      // where 6 + 5 and 17 - 6 both give 11. The tolerance of 1 makes each stroke three pixels
      // high.
      if (tick) set(2 * kW + x, y, Rgb(24, 150, 48));
      // The diagonals y = x and y = 14 - x cross at (7, 7), the same centre as the disc.
      if (x >= 2 && x <= 12 && (std::abs(y - x) <= 1 || std::abs(y - (14 - x)) <= 1))
        set(3 * kW + x, y, Rgb(210, 40, 32));
    }
  return b;
}

void RegisterFolioweldResources() {
  for (int lang : {kLangEnglish, kLangKorean}) {
    const Texts& x = TextsOf(lang);
    AddDialog(kIddMain, lang, MainTemplate(x));
    AddDialog(kIddMessage, lang, MessageTemplate(x));
    AddDialog(kIddResolution, lang, ResolutionTemplate(x));
  }
  AddDialog(kIddAbout, kLangKorean, AboutTemplate());
  AddTexts();
  // This array and ids below are paired by position, for example the sixth of each for the state
  // icons. An entry added to or moved in one needs the same change in the other, as the loop takes
  // its count from ids alone.
  const BitmapResource bitmaps[] = {dexmo::MakeMainBackground(),    dexmo::MakeDialogBackground(),
                                    dexmo::MakeButtonBitmap(),      dexmo::MakeCloseBitmap(false),
                                    dexmo::MakeCloseBitmap(true),   MakeStateIcons(),
                                    dexmo::MakeProgressBackground()};
  const int ids[] = {kIdbMainBack,   kIdbMessageBack, kIdbButton,        kIdbClose,
                     kIdbCloseHover, kIdbStateIcons,  kIdbResolutionBack};
  // Pictures hold no text, so both languages get the same ones. They are still entered once per
  // language because resources are registered under id and language together.
  for (size_t i = 0; i < std::size(ids); ++i)
    for (int lang : {kLangEnglish, kLangKorean}) AddBitmap(ids[i], lang, bitmaps[i]);
  const IconResource icon = dexmo::MakeProgramIcon();
  for (int lang : {kLangEnglish, kLangKorean}) AddIcon(kIdiMain, lang, icon);
}

}  // namespace folioweld
