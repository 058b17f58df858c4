// The faces a PDF names ("ABCDEF+CMBX12", "Arial-BoldMT",
// "TimesNewRomanPS-BoldItalicMT", "Times-Roman") as the viewer asks the
// font layer for them: a family and the style the name gives.
#pragma once

#include <string>

namespace pdfview {

struct FaceRequest {
  std::string family;  // at most 31 characters, never empty
  bool bold = false;
  bool italic = false;
};

FaceRequest FaceOfPdfName(const std::string& name);

}  // namespace pdfview
