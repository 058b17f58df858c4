// Dexmo's dialog templates and string table, English and Korean.
#include "dexmo/res/dexmo_resources.h"

#include "dexmo/res/resource_ids.h"
#include "platform/base/diag.h"
#include "platform/ui/controls.h"

using namespace platform;
using namespace platform::ui;

namespace dexmo {
namespace {

constexpr char16_t kFace[] = u"Microsoft Sans Serif";
// Visibility is left out because it differs by dialog: Frame() adds it through its last argument.
// kDsSetFont is what makes the template's face and point size count.
constexpr uint32_t kDialogStyle = kWsPopup | kDsSetFont | kDsCenter;
// kSsNoPrefix shows an ampersand as it is, so a file name such as "A&B" is not turned into an
// underlined B.
constexpr uint32_t kLabel = kWsVisible | kSsNoPrefix;
constexpr uint32_t kPush = kWsVisible | kWsTabStop;

// The texts that differ by language. They are filled by position and share one type, so a field
// added or moved here needs the same change in both initialisers; a swap would still compile.
struct Texts {
  std::u16string ok, cancel;
  std::u16string about_title, about_version, about_description;
};

// Both sets are built on the first call and live until the program ends, so the returned reference
// stays valid. A language other than Korean gets the English set.
const Texts& TextsOf(int lang) {
  static const Texts english{
      u"OK",
      u"Cancel",
      u"About VORNA Dexmo...",
      u"VORNA Dexmo Version 1.06",
      u"VORNA Dexmo is a software\nthat convert various documents in PC\nso that you can open "
      u"them\non VORNA device.",
  };
  static const Texts korean{
      u"확 인",
      u"취 소",
      u"제품정보",
      u"VORNA Dexmo 버전 1.06",
      u"VORNA Dexmo는 PC 내의\n각종 문서를 VORNA Device에서\n열어볼 수 있도록\n변환해 주는 "
      u"소프트웨어입니다.",
  };
  return lang == kLangKorean ? korean : english;
}

}  // namespace

// Sizes are in dialog units, which scale with the font: with this face at 9 points, 213 by 139
// units are the 373 by 243 pixels the dialog background is drawn at. Another font needs the skin
// art resized too.
DialogTemplate Frame(int16_t cx, int16_t cy, std::u16string title, uint32_t extra) {
  DialogTemplate t;
  t.style = kDialogStyle | extra;
  t.cx = cx;
  t.cy = cy;
  t.title = std::move(title);
  t.font_face = kFace;
  t.font_points = 9;
  return t;
}

namespace {

DialogTemplate AboutTemplate(const Texts& x) {
  DialogTemplate t = Frame(213, 139, x.about_title, kWsVisible);
  // Each row gives class, text, id, style, extended style, then x, y, width and height. The OK
  // button is centred: (213 - 46) / 2 is 83.5, rounded to 84.
  t.items = {
      {kStaticClass, x.about_title, kIdcTitle, kLabel, 0, 8, 6, 190, 10},
      {kStaticClass, x.about_version, kIdcText, kLabel | kSsCenter, 0, 12, 34, 189, 12},
      {kStaticClass, x.about_description, kIdcDescription, kLabel | kSsCenter, 0, 12, 52, 189, 52},
      {kButtonClass, x.ok, kIdOk, kPush | kBsDefPushButton, 0, 84, 113, 46, 14},
  };
  return t;
}

DialogTemplate MessageTemplate(const Texts& x) {
  DialogTemplate t = Frame(213, 139, u"VORNA Dexmo", kWsVisible);
  // Title and text start empty and are set at run time through the controls CMessageDlg binds to
  // these ids; only the OK label comes from the language's texts.
  t.items = {
      {kStaticClass, u"", kIdcTitle, kLabel, 0, 8, 6, 190, 10},
      {kStaticClass, u"", kIdcText, kLabel | kSsCenter, 0, 12, 36, 189, 66},
      {kButtonClass, x.ok, kIdOk, kPush | kBsDefPushButton, 0, 84, 113, 46, 14},
  };
  return t;
}

// Modeless: the controller shows it.
DialogTemplate ProgressTemplate(const Texts& x) {
  DialogTemplate t = Frame(213, 117, u"VORNA Dexmo", 0);
  // The title line ends in an ellipsis when its text is wider than 197 units, so a long name does
  // not wrap or spill out of the title band.
  t.items = {
      {kStaticClass, u"", kIdcProgressTitle, kLabel | kSsEndEllipsis, 0, 8, 6, 197, 10},
      {kProgressClass, u"", kIdcProgressBar, kWsVisible, 0, 12, 45, 189, 14},
      {kButtonClass, x.cancel, kIdCancel, kPush, 0, 84, 88, 46, 14},
  };
  return t;
}

void AddTexts() {
  // The %s and %d marks are filled in by the users of these strings, so their kind and number
  // belong to each id. The writing text takes the page first and then the total; the Korean one
  // takes the total first.
  AddStrings(kLangEnglish,
             {
                 {kIdsSelectSource, u"Please select target file for conversion!"},
                 {kIdsFileNotFound, u"Cannot find file!(%s)"},
                 {kIdsNoProgram, u"Can't find executable program!"},
                 {kIdsPreparing, u"Preparing conversion..."},
                 {kIdsAnalyzing, u"Analyzing %d page of the source document..."},
                 {kIdsWriting, u"Process of writing the %d page in %d pages..."},
                 {kIdsConvertFailed, u"Failed to convert KVX document!"},
                 {kIdsCannotPrint,
                  u"Can't find executable program for printing current file or can't print it!"},
                 {kIdsInformation, u"Information"},
                 {kIdsError, u"Error"},
                 {kIdsInvalidImage, u"Invalid image file format!(%d)"},
                 {kIdsPathUnusable, u"This path cannot be used!(%s)"},
                 {kIdsMergeKept,
                  u"Failed to append the further print job to the KVX document!\n\n"
                  u"It is kept as %s"},
             });
  // Holds the same thirteen ids as the English table; a new text needs a row in both.
  AddStrings(kLangKorean,
             {
                 {kIdsSelectSource, u"변환 대상 파일을 선택해 주십시오!"},
                 {kIdsFileNotFound, u"\\\"%s\\\"파일을 찾을 수 없습니다!"},
                 {kIdsNoProgram, u"연결 프로그램을 찾을 수 없습니다!"},
                 {kIdsPreparing, u"변환 준비 중..."},
                 {kIdsAnalyzing, u"%d 페이지 분석 중..."},
                 {kIdsWriting, u"전체 %d 페이지 중 %d 페이지 변환 중..."},
                 {kIdsConvertFailed, u"KVX 문서 변환에 실패하였습니다!"},
                 {kIdsCannotPrint,
                  u"현재 파일의 인쇄를 위한 연결 프로그램을 찾을 수 없거나  인쇄를 할 수 "
                  u"없습니다!"},
                 {kIdsInformation, u"정보"},
                 {kIdsError, u"오류"},
                 {kIdsInvalidImage, u"지원되지 않는 이미지 형식입니다!(%d)"},
                 {kIdsPathUnusable, u"이 경로는 사용할 수 없습니다!(%s)"},
                 {kIdsMergeKept,
                  u"추가 인쇄 작업을 KVX 문서에 붙이지 못하였습니다!\n\n"
                  u"%s 파일로 보관되어 있습니다."},
             });
}

}  // namespace

void RegisterDexmoResources() {
  for (int lang : {kLangEnglish, kLangKorean}) {
    const Texts& x = TextsOf(lang);
    AddDialog(kIddAbout, lang, AboutTemplate(x));
    AddDialog(kIddMessage, lang, MessageTemplate(x));
    AddDialog(kIddProgress, lang, ProgressTemplate(x));
  }
  AddTexts();
  RegisterMainDialogResources();
  // Paired with ids by position, so both lists must keep the same order and length: the fifth
  // bitmap, the close button at rest, goes with kIdbClose, the sixth with kIdbCloseHover.
  const BitmapResource bitmaps[] = {MakeButtonBitmap(),       MakeDialogBackground(),
                                    MakeProgressBackground(), MakeMainBackground(),
                                    MakeCloseBitmap(false),   MakeCloseBitmap(true)};
  const int ids[] = {kIdbButton,   kIdbDialogBack, kIdbProgressBack,
                     kIdbMainBack, kIdbClose,      kIdbCloseHover};
  // The art carries no text, so one drawing is entered under both languages.
  for (size_t i = 0; i < std::size(ids); ++i)
    for (int lang : {kLangEnglish, kLangKorean}) AddBitmap(ids[i], lang, bitmaps[i]);
  const IconResource icon = MakeProgramIcon();
  for (int lang : {kLangEnglish, kLangKorean}) AddIcon(kIdiMain, lang, icon);
}

}  // namespace dexmo
