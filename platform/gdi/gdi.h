// Drawing services of the stand-in machine: bitmaps, device contexts, blits,
// fills, lines, fonts and text (FreeType + fontconfig), and PNG screenshots.
//
// Objects and device contexts are reached through opaque handles kept in one
// table, so a stale or foreign handle is refused instead of followed. An
// object deleted while it is still selected into a context lives on until the
// context lets it go; the handle itself is dead at once. Every call takes the
// table's lock, so the layer may be used from several threads.
//
// Coordinates are logical units of MM_TEXT: device = logical - window origin
// + viewport origin. Colour references are 0x00BBGGRR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/spooler/driver.h"

namespace platform {

struct GdiDcTag;
struct GdiObjectTag;
using Hdc = GdiDcTag*;
using HGdiObj = GdiObjectTag*;
using HBitmap = HGdiObj;
using HFont = HGdiObj;
using HBrush = HGdiObj;
using HPen = HGdiObj;
using HRgn = HGdiObj;

using ColorRef = uint32_t;
constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}
constexpr uint8_t RedOf(ColorRef c) {
  return static_cast<uint8_t>(c);
}
constexpr uint8_t GreenOf(ColorRef c) {
  return static_cast<uint8_t>(c >> 8);
}
constexpr uint8_t BlueOf(ColorRef c) {
  return static_cast<uint8_t>(c >> 16);
}
constexpr ColorRef kClrInvalid = 0xFFFFFFFFu;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};
struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
};
// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

// a * b / c rounded half away from zero, as the system's multiply-divide
// does; -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// ---------------------------------------------------------------------------
// Bitmaps

struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: rows bottom-up; negative: top-down
  uint16_t planes = 1;
  uint16_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t size_image = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t clr_used = 0;
  uint32_t clr_important = 0;
};
struct RgbQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;
};
// Header plus the colour table of a one-bit bitmap.
struct BitmapInfo {
  BitmapInfoHeader header;
  RgbQuad colors[2];
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kDibRgbColors = 0;

// What a bitmap is made of. Rows are `stride` bytes; a one-bit row holds the
// leftmost pixel in bit 7 of its first byte. `bits` is the pixel memory, row
// 0 at the top when `top_down`, else at the bottom.
struct BitmapDesc {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  uint16_t planes = 1;
  uint16_t bits_pixel = 0;
  bool top_down = true;
  bool dib_section = false;
  void* bits = nullptr;
};

// A device-dependent bitmap: 1, 24 or 32 bits per pixel, one plane. Its rows
// are packed to (width * bits + 7) / 8 bytes, top-down, and `bits` (may be
// null: all zero) gives them in that layout. A one-bit bitmap shows 0 as
// black and 1 as white. Null for an empty or too large size.
HBitmap CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bits_per_pixel,
                     const void* bits);
// A bitmap of the context's format: the format of the bitmap selected into a
// memory context (one bit for a fresh one), 32 bits for the screen.
HBitmap CreateCompatibleBitmap(Hdc dc, int32_t width, int32_t height);
// A device-independent bitmap of 1, 24 or 32 bits, uncompressed, rows padded
// to 4 bytes and zero-filled; *bits (when given) receives the pixel memory,
// which lives as long as the bitmap. `section` must be 0: file mappings are
// not supported. The context is not used.
HBitmap CreateDIBSection(Hdc dc, const BitmapInfo* info, uint32_t usage, void** bits,
                         intptr_t section, uint32_t offset);
// Size and layout of a bitmap; false for anything else.
bool GetBitmapDesc(HBitmap bitmap, BitmapDesc& out);
// Copies the rows top-down, each packed to (width * bits + 7) / 8 bytes, into
// out (at most `size` bytes); returns the bytes copied, 0 on failure.
size_t GetBitmapBits(HBitmap bitmap, size_t size, void* out);

// ---------------------------------------------------------------------------
// Device contexts

// The screen's context (32 bits per pixel, its dots per inch from the
// setting KVX_SCREEN_DPI, default 96). Every call gives a new context, which
// ReleaseScreenDC releases; no bitmap can be selected into it.
Hdc GetScreenDC();
bool ReleaseScreenDC(Hdc dc);
// A display context that draws on a bitmap without selecting it (the dialog
// framework's window contexts: several may draw on one window's pixels at
// once). Like the screen's context it takes no other bitmap and is released
// with ReleaseScreenDC; the pixels stay alive while the context lives.
Hdc CreateSurfaceDC(HBitmap bitmap);
// A memory context compatible with `dc` (null: the screen) holding a one-
// pixel one-bit bitmap until another bitmap is selected.
Hdc CreateCompatibleDC(Hdc dc);
bool DeleteDC(Hdc dc);

enum class GdiKind { kNone, kBitmap, kFont, kBrush, kPen, kRegion };
GdiKind GetObjectKind(HGdiObj object);

// Selects a bitmap (memory contexts only; a bitmap is selected into one
// context at a time), font, brush or pen and returns the previous one of
// that kind; selecting a region sets the clip. Null on failure.
HGdiObj SelectObject(Hdc dc, HGdiObj object);
HGdiObj GetCurrentObject(Hdc dc, GdiKind kind);
// True when deleted (or a stock object, which stays); false for a bad handle.
bool DeleteObject(HGdiObj object);
// Live objects and contexts, not counting stock objects (for leak checks).
size_t GdiHandleCount();

enum : int {
  kWhiteBrush = 0,
  kLtGrayBrush = 1,
  kGrayBrush = 2,
  kDkGrayBrush = 3,
  kBlackBrush = 4,
  kNullBrush = 5,
  kHollowBrush = kNullBrush,
  kWhitePen = 6,
  kBlackPen = 7,
  kNullPen = 8,
  kSystemFont = 13,
  kDefaultGuiFont = 17,
};
HGdiObj GetStockObject(int which);

// Saves the context's state (objects, colours, modes, origins, clip); returns
// the new level, 0 on failure. RestoreDC takes a level or -1 for the latest.
int SaveDC(Hdc dc);
bool RestoreDC(Hdc dc, int level);

enum : int { kGmCompatible = 1, kGmAdvanced = 2 };
int SetGraphicsMode(Hdc dc, int mode);  // previous mode, 0 on failure
int GetGraphicsMode(Hdc dc);
enum : int { kMmText = 1 };
int SetMapMode(Hdc dc, int mode);  // only MM_TEXT draws; others are kept
int GetMapMode(Hdc dc);
bool SetViewportOrgEx(Hdc dc, int32_t x, int32_t y, Point* old);
bool SetWindowOrgEx(Hdc dc, int32_t x, int32_t y, Point* old);
bool GetViewportOrgEx(Hdc dc, Point* out);
bool GetWindowOrgEx(Hdc dc, Point* out);
// Extents are kept for callers that copy them; MM_TEXT ignores them.
bool SetViewportExtEx(Hdc dc, int32_t cx, int32_t cy, Size* old);
bool SetWindowExtEx(Hdc dc, int32_t cx, int32_t cy, Size* old);
bool GetViewportExtEx(Hdc dc, Size* out);
bool GetWindowExtEx(Hdc dc, Size* out);

ColorRef SetTextColor(Hdc dc, ColorRef color);  // previous, kClrInvalid on failure
ColorRef GetTextColor(Hdc dc);
ColorRef SetBkColor(Hdc dc, ColorRef color);
ColorRef GetBkColor(Hdc dc);
enum : int { kTransparent = 1, kOpaque = 2 };
int SetBkMode(Hdc dc, int mode);  // previous, 0 on failure
int GetBkMode(Hdc dc);

enum : int {
  kTechnology = 2,
  kHorzRes = 8,
  kVertRes = 10,
  kBitsPixel = 12,
  kPlanes = 14,
  kLogPixelsX = 88,
  kLogPixelsY = 90,
  kPhysicalWidth = 110,
  kPhysicalHeight = 111,
  kPhysicalOffsetX = 112,
  kPhysicalOffsetY = 113,
};
constexpr int kDtRasDisplay = 1;
constexpr int kDtRasPrinter = 2;
int GetDeviceCaps(Hdc dc, int index);

// Clipping, rectangles only. Results: 0 error, 1 nothing left, 2 a rectangle.
enum : int { kRgnError = 0, kNullRegion = 1, kSimpleRegion = 2 };
HRgn CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The region is in device units; null removes the clip.
int SelectClipRgn(Hdc dc, HRgn region);
int IntersectClipRect(Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The visible part of the surface, in logical units.
int GetClipBox(Hdc dc, Rect* out);

// ---------------------------------------------------------------------------
// Brushes, pens, system colours

HBrush CreateSolidBrush(ColorRef color);
enum : int { kPsSolid = 0, kPsDot = 2, kPsNull = 5 };
HPen CreatePen(int style, int32_t width, ColorRef color);

enum : int {
  kColorWindow = 5,
  kColorWindowText = 8,
  kColorHighlight = 13,
  kColorHighlightText = 14,
  kColorBtnFace = 15,
  kColorBtnShadow = 16,
  kColorGrayText = 17,
  kColorBtnText = 18,
  kColorBtnHighlight = 20,
  kColor3dDkShadow = 21,
  kColor3dLight = 22,
  kColorInfoText = 23,
  kColorInfoBk = 24,
};
ColorRef GetSysColor(int index);     // 0 for an unknown index
HBrush GetSysColorBrush(int index);  // a stock brush of that colour

// ---------------------------------------------------------------------------
// Drawing

// Raster operations (ternary codes of pattern, source and destination).
enum : uint32_t {
  kSrcCopy = 0x00CC0020,
  kSrcPaint = 0x00EE0086,
  kSrcAnd = 0x008800C6,
  kSrcInvert = 0x00660046,
  kSrcErase = 0x00440328,
  kNotSrcCopy = 0x00330008,
  kMergePaint = 0x00BB0226,
  kPatCopy = 0x00F00021,
  kPatInvert = 0x005A0049,
  kDstInvert = 0x00550009,
  kBlackness = 0x00000042,
  kWhiteness = 0x00FF0062,
};

// Colour conversions between formats: a colour source drawn onto a one-bit
// bitmap gives 1 where the pixel equals the source context's background
// colour and 0 elsewhere; a one-bit device-dependent source drawn onto colour
// gives the destination's text colour for 0 and background colour for 1.
bool BitBlt(Hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, Hdc src, int32_t sx, int32_t sy,
            uint32_t rop);
// Nearest-neighbour stretch of the source rectangle onto the target one.
bool StretchBlt(Hdc dst, int32_t x, int32_t y, int32_t w, int32_t h, Hdc src, int32_t sx,
                int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
// Pattern (the selected brush) with the destination.
bool PatBlt(Hdc dc, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);
bool FillRect(Hdc dc, const Rect& rect, HBrush brush);
// A one-pixel frame inside the rectangle.
bool FrameRect(Hdc dc, const Rect& rect, HBrush brush);
bool InvertRect(Hdc dc, const Rect& rect);
// A dotted frame drawn by inverting, so a second call removes it.
bool DrawFocusRect(Hdc dc, const Rect& rect);
// Outline with the pen, inside with the brush.
bool Rectangle(Hdc dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool MoveToEx(Hdc dc, int32_t x, int32_t y, Point* old);
// A line from the current position up to, not including, (x, y).
bool LineTo(Hdc dc, int32_t x, int32_t y);
ColorRef SetPixel(Hdc dc, int32_t x, int32_t y, ColorRef color);  // kClrInvalid off surface
ColorRef GetPixel(Hdc dc, int32_t x, int32_t y);
// The disabled (embossed) look of a bitmap: its non-white pixels drawn in the
// button-highlight colour one pixel down and right, then in the button-shadow
// colour in place.
bool DrawBitmapDisabled(Hdc dc, HBitmap bitmap, int32_t x, int32_t y, int32_t w, int32_t h);

// ---------------------------------------------------------------------------
// Fonts and text

// A font request. Height < 0 asks for that character (em) height in pixels,
// > 0 for that cell height, 0 for a default size. Escapement in tenths of
// degrees, counter-clockwise. Weight below 550 is regular, from 550 bold
// (synthesised when the face has none); italic likewise. The face name is in
// the system code page (or UTF-16 below); empty picks the default face, and
// a name the machine lacks is matched by fontconfig to the nearest face.
// Characters the face lacks are drawn from a face that has them.
struct LogFont {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strike_out = 0;
  uint8_t char_set = 0;
  uint8_t out_precision = 0;
  uint8_t clip_precision = 0;
  uint8_t quality = 0;
  uint8_t pitch_and_family = 0;
  char face_name[32] = {};
};
struct LogFontW {
  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strike_out = 0;
  uint8_t char_set = 0;
  uint8_t out_precision = 0;
  uint8_t clip_precision = 0;
  uint8_t quality = 0;
  uint8_t pitch_and_family = 0;
  char16_t face_name[32] = {};
};

enum : uint8_t {
  kAnsiCharset = 0,
  kDefaultCharset = 1,
  kHangulCharset = 129,
  kThaiCharset = 222,
};
enum : int32_t { kFwNormal = 400, kFwBold = 700 };
// Quality: non-antialiased text also on colour surfaces.
constexpr uint8_t kNonAntialiasedQuality = 3;

// Fonts come from the machine's declared font set, the font packages the
// project installs, and from nothing else the machine has. A face name is a
// family of the set, or a face of another system that the set stands in
// for (Windows, PostScript, TeX's Computer Modern and Korean faces), or
// else gets the serif, sans or mono face of its class.
HFont CreateFontIndirect(const LogFont& request);
HFont CreateFontIndirectW(const LogFontW& request);
// Makes the declared set the process's fontconfig configuration (the first
// font does so too): a program whose libraries ask fontconfig for faces
// calls it before them. False when the set cannot be loaded or is empty.
bool UseDeclaredFonts();
// The request a font was made from.
bool GetFontRequest(HFont font, LogFont& out);

struct TextMetric {
  int32_t height = 0;  // ascent + descent
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internal_leading = 0;
  int32_t ave_char_width = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
};
bool GetTextMetrics(Hdc dc, TextMetric* out);
// The family name of the face the selected font resolved to (UTF-8).
std::string GetTextFaceName(Hdc dc);

// Extent of a text in the selected font: the sum of the advances and the
// cell height, unturned whatever the escapement. Text in the system code
// page, or UTF-16 (surrogate pairs form one character).
bool GetTextExtentPoint32(Hdc dc, const char* text, int count, Size* out);
bool GetTextExtentPoint32W(Hdc dc, const char16_t* text, int count, Size* out);

// Draws text with the top-left corner of its cell at (x, y), turned by the
// font's escapement about that point; in opaque mode the cell is first
// filled with the background colour. One-bit surfaces and non-antialiased
// fonts get bi-level glyphs; colour surfaces antialiased ones.
bool TextOut(Hdc dc, int32_t x, int32_t y, const char* text, int count);
bool TextOutW(Hdc dc, int32_t x, int32_t y, const char16_t* text, int count);

enum : uint32_t { kEtoOpaque = 0x2, kEtoClipped = 0x4, kEtoGlyphIndex = 0x10 };
// As TextOutW; kEtoGlyphIndex takes the codes as glyph indices of the font's
// own face; kEtoOpaque fills `rect` with the background colour first and
// kEtoClipped clips the text to it. `dx` (may be null) gives each
// character's advance.
bool ExtTextOutW(Hdc dc, int32_t x, int32_t y, uint32_t options, const Rect* rect,
                 const char16_t* text, uint32_t count, const int32_t* dx);

constexpr uint32_t kGgiMarkNonexistingGlyphs = 1;
constexpr uint32_t kGdiError = 0xFFFFFFFFu;
// Glyph indices of the characters in the selected font's own face (no
// fallback); a missing character gives 0, or 0xFFFF with the marking flag.
// Returns the count converted, kGdiError on failure and for a font whose
// face the machine does not have (one that only a class face stands in for).
uint32_t GetGlyphIndicesW(Hdc dc, const char16_t* text, int count, uint16_t* out, uint32_t flags);

// Formatted text in a rectangle.
enum : uint32_t {
  kDtTop = 0x0,
  kDtLeft = 0x0,
  kDtCenter = 0x1,
  kDtRight = 0x2,
  kDtVCenter = 0x4,
  kDtBottom = 0x8,
  kDtWordBreak = 0x10,
  kDtSingleLine = 0x20,
  kDtExpandTabs = 0x40,
  kDtNoClip = 0x100,
  kDtCalcRect = 0x400,
  kDtNoPrefix = 0x800,
  kDtPathEllipsis = 0x4000,
  kDtEndEllipsis = 0x8000,
  kDtWordEllipsis = 0x40000,
};
// Returns the height of the text drawn (or measured with kDtCalcRect, which
// also sets the rectangle's right and bottom); 0 on failure. A '&' underlines
// the next character ("&&" is one '&') unless kDtNoPrefix is given.
int DrawText(Hdc dc, const char* text, int count, Rect* rect, uint32_t format);
int DrawTextW(Hdc dc, const char16_t* text, int count, Rect* rect, uint32_t format);

// ---------------------------------------------------------------------------
// Printer contexts

// A context that prints on a printer of the spooler (null when the printer,
// its driver or the page setup is missing). It draws on the page, a 24-bit
// surface of the size the driver gives (GetDeviceCaps: kHorzRes, kVertRes,
// kLogPixelsX/Y; kTechnology is kDtRasPrinter), made white by every
// StartPage; no bitmap can be selected into it. When the driver takes text,
// text drawn on it is kept as runs instead of being painted, with the pixels
// where each run's glyphs show (what is drawn later hides them), and goes
// to the driver with the page. DeleteDC aborts a document not ended.
Hdc CreatePrinterDC(std::string_view printer, const PrinterDevMode* mode = nullptr);

struct DocInfo {
  std::string document;  // the job's name, system code page
};
constexpr int kSpError = -1;
// StartDoc: the job's id (> 0), or kSpError. The others: > 0, or kSpError;
// EndPage and EndDoc fail when the job was taken out of the queue or the
// driver failed, and the document is then over.
int StartDoc(Hdc dc, const DocInfo& info);
int StartPage(Hdc dc);
int EndPage(Hdc dc);
int EndDoc(Hdc dc);
int AbortDoc(Hdc dc);

// ---------------------------------------------------------------------------
// Screenshots

// Writes the bitmap as an 8-bit RGB PNG file (OS path), atomically.
bool SaveBitmapPng(HBitmap bitmap, const std::string& os_path);

}  // namespace platform
