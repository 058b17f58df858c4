// Formatted text in a rectangle: lines, word wrap, alignment, ellipses, tabs
// and the '&' prefix.
#include <cstring>

#include "platform/base/text.h"
#include "platform/gdi/gdi_internal.h"

namespace platform {

using namespace gdi_internal;

namespace {

// Draws or measures text in a rectangle. DrawTextW and DrawText bring their input to UTF-16 and
// pass it to Format under the lock. There the text loses its prefixes, is split into lines, may be
// wrapped and shortened, and is then either measured into the rectangle or drawn line by line. The
// index of the underlined character travels with the text, so each step that cuts or moves
// characters rebases it, and -1 means none. Formatter supplies the widths for these steps and the
// drawing.
struct Line {
  std::u16string text;
  int underline = -1;  // index of the underlined character in text
};

class Formatter {
 public:
  Formatter(Hdc dc, uint32_t format, int32_t tab_width)
      : dc_(dc), format_(format), tab_width_(tab_width) {}

  int32_t Width(const std::u16string& s) const { return WidthOf(s.data(), s.size()); }

  // Tab stops count from the start of s, so a piece must be measured from its own beginning. The
  // loop runs to i == n so that the run after the last tab is added too.
  int32_t WidthOf(const char16_t* s, size_t n) const {
    if (!(format_ & kDtExpandTabs)) return Plain(s, n);
    int32_t x = 0;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
      if (i < n && s[i] != u'\t') continue;
      x += Plain(s + start, i - start);
      // A tab moves to the next stop even from a stop: with tab_width_ 64, both 64 and 70 go to
      // 128. The division needs tab_width_ to be at least 1, which Format ensures.
      if (i < n) x = (x / tab_width_ + 1) * tab_width_;
      start = i + 1;
    }
    return x;
  }

  // Draws a line with its cell's top-left corner at (x, y).
  void Draw(const std::u16string& s, int32_t x, int32_t y, const Rect* clip) const {
    uint32_t options = clip ? uint32_t{kEtoClipped} : 0u;
    if (!(format_ & kDtExpandTabs)) {
      ExtTextOutW(dc_, x, y, options, clip, s.data(), static_cast<uint32_t>(s.size()), nullptr);
      return;
    }
    // The pen must advance by the same tab rule as WidthOf, or alignment and the underline would
    // not match the drawn text.
    int32_t pen = 0;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] != u'\t') continue;
      ExtTextOutW(dc_, x + pen, y, options, clip, s.data() + start,
                  static_cast<uint32_t>(i - start), nullptr);
      pen += Plain(s.data() + start, i - start);
      if (i < s.size()) pen = (pen / tab_width_ + 1) * tab_width_;
      start = i + 1;
    }
  }

 private:
  int32_t Plain(const char16_t* s, size_t n) const {
    if (n == 0) return 0;
    Size sz;
    GetTextExtentPoint32W(dc_, s, static_cast<int>(n), &sz);
    return sz.cx;
  }

  Hdc dc_;
  uint32_t format_;
  int32_t tab_width_;
};

// Removes the '&' prefixes; returns the index of the underlined character.
int StripPrefixes(std::u16string& s) {
  std::u16string out;
  int underline = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != u'&') underline = static_cast<int>(out.size());
    }
    out.push_back(s[i]);
  }
  s = std::move(out);
  return underline;
}

// Splits at line breaks (CR LF, LF or CR).
std::vector<Line> SplitLines(const std::u16string& s, int underline) {
  // Starting with one line means that empty text still gives a line, and a trailing break adds an
  // empty one.
  std::vector<Line> lines(1);
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
      lines.emplace_back();
      continue;
    }
    if (static_cast<int>(i) == underline)
      lines.back().underline = static_cast<int>(lines.back().text.size());
    lines.back().text.push_back(c);
  }
  return lines;
}

// Breaks a line at spaces so that each piece fits the width; a word wider
// than the width stays whole.
void WrapLine(const Formatter& f, const Line& line, int32_t width, std::vector<Line>& out) {
  const std::u16string& s = line.text;
  size_t start = 0;
  while (true) {
    size_t end = s.size();
    if (f.WidthOf(s.data() + start, end - start) > width) {
      size_t best = std::u16string::npos;
      for (size_t i = start; i < s.size(); ++i) {
        if (s[i] != u' ') continue;
        if (f.WidthOf(s.data() + start, i - start) > width) break;
        best = i;
      }
      if (best == std::u16string::npos) {
        // First word too wide: it takes the line alone.
        best = s.find(u' ', start);
        if (best == std::u16string::npos) best = s.size();
      }
      end = best;
    }
    Line piece;
    piece.text = s.substr(start, end - start);
    if (line.underline >= static_cast<int>(start) && line.underline < static_cast<int>(end))
      piece.underline = line.underline - static_cast<int>(start);
    out.push_back(std::move(piece));
    if (end >= s.size()) break;
    start = end;
    while (start < s.size() && s[start] == u' ') ++start;
    // Spaces left at the end after a break make no further piece.
    if (start >= s.size()) break;
  }
}

// Expects a single line and leaves it alone if it fits. Once it is shortened the underline is
// dropped, since its index may no longer hold.
void Ellipsize(const Formatter& f, Line& line, int32_t width, uint32_t format) {
  std::u16string& s = line.text;
  if (f.Width(s) <= width) return;
  const std::u16string dots = u"...";
  line.underline = -1;
  // Keeps the last separator and what follows, and shortens the part before it: at 10 units a
  // character and width 140, "C:\dir\file.txt" becomes "C:...\file.txt".
  if (format & kDtPathEllipsis) {
    size_t cut = s.find_last_of(u"\\/");
    std::u16string tail = cut == std::u16string::npos ? s : s.substr(cut);
    std::u16string head = cut == std::u16string::npos ? std::u16string() : s.substr(0, cut);
    while (!head.empty() && f.Width(head + dots + tail) > width) head.pop_back();
    if (!head.empty() || f.Width(dots + tail) <= width) {
      s = head + dots + tail;
      return;
    }
    s = tail;  // then cut from the end like the end ellipsis
  }
  bool words = (format & kDtWordEllipsis) != 0;
  while (!s.empty() && f.Width(s + dots) > width) {
    if (words) {
      size_t sp = s.find_last_of(u' ');
      // Drops the last word with its space, or one character when no space is left. At 10 units a
      // character and width 90, "one two three" ends as "one...", where the plain end ellipsis
      // gives "one tw...".
      s.resize(sp == std::u16string::npos ? s.size() - 1 : sp);
    } else {
      s.pop_back();
    }
  }
  // If nothing fits, the dots remain alone, even when wider than the width.
  s += dots;
}

// Returns 0 when the device context, rectangle or metrics are not available. Text is taken by
// value because StripPrefixes rewrites it.
int Format(Hdc hdc, std::u16string text, Rect* rect, uint32_t format) {
  Dc* dc = FindDc(hdc);
  if (!dc || !rect) return 0;
  TextMetric tm;
  if (!GetTextMetrics(hdc, &tm)) return 0;
  Formatter f(hdc, format, std::max(1, 8 * tm.ave_char_width));

  // Prefixes go before splitting and measuring, so a '&' that is removed takes no width.
  int underline = (format & kDtNoPrefix) ? -1 : StripPrefixes(text);
  std::vector<Line> lines;
  if (format & kDtSingleLine) {
    Line one;
    for (size_t i = 0; i < text.size(); ++i) {
      // Breaks are dropped without a space in their place: "a\r\nb" becomes "ab".
      if (text[i] == u'\r' || text[i] == u'\n') continue;
      if (static_cast<int>(i) == underline) one.underline = static_cast<int>(one.text.size());
      one.text.push_back(text[i]);
    }
    lines.push_back(std::move(one));
  } else {
    for (Line& l : SplitLines(text, underline)) {
      if (format & kDtWordBreak)
        WrapLine(f, l, rect->width(), lines);
      else
        lines.push_back(std::move(l));
    }
  }
  if (format & (kDtEndEllipsis | kDtPathEllipsis | kDtWordEllipsis))
    for (Line& l : lines) Ellipsize(f, l, rect->width(), format);

  int32_t line_height = tm.height;
  int32_t total = line_height * static_cast<int32_t>(lines.size());
  int32_t top = rect->top;
  if (format & kDtSingleLine) {
    if (format & kDtVCenter)
      top = rect->top + (rect->height() - line_height) / 2;
    else if (format & kDtBottom)
      top = rect->bottom - line_height;
  }
  // The result is the distance from the rectangle's top to the end of the text. With height 40 and
  // line height 16, centring gives 12 + 16 = 28 and bottom alignment 24 + 16 = 40.
  int result = (format & kDtSingleLine) && (format & (kDtVCenter | kDtBottom))
                   ? top - rect->top + line_height
                   : total;

  // Nothing is drawn here. Wrapping and ellipses have already used the incoming width, so the
  // caller must set it beforehand; the right edge then moves to the widest line, inwards or
  // outwards.
  if (format & kDtCalcRect) {
    int32_t widest = 0;
    for (const Line& l : lines) widest = std::max(widest, f.Width(l.text));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return result;
  }

  const Rect* clip = (format & kDtNoClip) ? nullptr : rect;
  int32_t y = top;
  for (const Line& l : lines) {
    int32_t w = f.Width(l.text);
    int32_t x = rect->left;
    if (format & kDtCenter)
      x = rect->left + (rect->width() - w) / 2;
    else if (format & kDtRight)
      x = rect->right - w;
    f.Draw(l.text, x, y, clip);
    if (l.underline >= 0 && l.underline < static_cast<int>(l.text.size())) {
      // Measuring from the start of the line includes any tabs before the character.
      int32_t ux = x + f.WidthOf(l.text.data(), static_cast<size_t>(l.underline));
      int32_t uw = f.WidthOf(l.text.data() + l.underline, 1);
      Point a = ToDevice(*dc, ux, y + tm.ascent + 1);
      // The underline does not pass through ExtTextOutW, so it is cut to the device clip and the
      // rectangle here.
      Rect r = Intersect(Rect{a.x, a.y, a.x + uw, a.y + 1}, DeviceClip(*dc));
      if (clip) {
        Point c0 = ToDevice(*dc, clip->left, clip->top),
              c1 = ToDevice(*dc, clip->right, clip->bottom);
        r = Intersect(r, Rect{c0.x, c0.y, c1.x, c1.y});
      }
      FillDevice(SurfaceOf(*dc), r, dc->state.text_color);
    }
    y += line_height;
  }
  return result;
}

}  // namespace

int DrawTextW(Hdc dc, const char16_t* text, int count, Rect* rect, uint32_t format) {
  std::lock_guard lock(Lock());
  if (!text) return 0;
  // A negative count means that the text ends at its terminator.
  size_t n = count < 0 ? WideLength(text) : static_cast<size_t>(count);
  try {
    return Format(dc, std::u16string(text, n), rect, format);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int DrawText(Hdc dc, const char* text, int count, Rect* rect, uint32_t format) {
  std::lock_guard lock(Lock());
  if (!text) return 0;
  // The count is in bytes of the narrow text, so it applies before the conversion.
  size_t n = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
  std::u16string wide;
  AnsiToWide(std::string_view(text, n), wide);
  try {
    return Format(dc, std::move(wide), rect, format);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace platform
