// The HTML wrapper: a page that embeds the viewer control and carries a whole
// document as Base64 text, and the document taken out of such a page again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// Longest object line a page takes, and so the longest head text handed back
// (each page line with CR LF and a terminating zero fits 256 bytes).
inline constexpr size_t kMaxObjectLine = 253;
// Base64 characters between two breaks.
inline constexpr size_t kBase64Piece = 1000;
inline constexpr std::string_view kBase64Break = "----<br>\r\n";

// Standard Base64 with "=" padding; after every character whose position
// (from 0) is a non-zero multiple of 1000, a break follows.
std::string EncodePageBase64(std::span<const uint8_t> data);

// Decodes the text between the page's markers: CR, LF and every complete
// "----<br>" are dropped, then each group of four characters is decoded on
// its own. False for a character outside the alphabet, misplaced padding or
// an incomplete last group.
bool DecodePageBase64(std::string_view text, std::vector<uint8_t>& out);

// Whether a page can carry the object line and give it back: at most
// kMaxObjectLine bytes, one line, and none of the markers of the document's
// text.
bool ObjectLineFits(std::string_view object_line);

// The whole page for a document. False when the object line does not fit.
bool BuildHtmlPage(std::span<const uint8_t> document, std::string_view object_line,
                   std::string& page);

// The head text of a page: from the first "height=" at or after byte 120 that
// is not followed by a double quote, up to and including the next double
// quote followed by ">" on that line, and that ">"; without such a quote, to
// the end of that line. False when there is no such "height=".
bool FindHeadText(std::string_view page, std::string_view& head);

enum class UnwrapResult {
  kOk,
  kNoHeadText,  // a head text longer than kMaxObjectLine
  kNoDocument,  // a marker of the Base64 text is missing
  kBadText,     // the Base64 text does not decode
};

// Takes the document out of a page. The head text is searched in front of
// the document's text; a page without one gives an empty head text. `head`
// receives it whenever it was found, even when the document then fails.
UnwrapResult UnwrapHtmlPage(std::string_view page, std::vector<uint8_t>& document,
                            std::string& head);

// The file forms behind the exports (ANSI paths). Outputs are replaced only
// when written whole, so the page may replace the document itself.
bool WrapFileInPage(const char* document_path, const char* page_path, std::string_view object_line);
// `head_buffer`, when given, receives the head text with a terminating zero
// (at most kMaxObjectLine + 1 bytes) as soon as it is found.
bool UnwrapPageFile(const char* page_path, const char* output_path, char* head_buffer);

}  // namespace kvx
