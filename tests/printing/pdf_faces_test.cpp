// The faces a PDF names, as the viewer stand-in asks the font layer for
// them.
#include "outside/pdfview/pdf_faces.h"

#include <gtest/gtest.h>

namespace {

// The cases combine a few rules. A subset tag of six capitals and its plus sign are dropped. A
// hyphen or comma ends the family, and the rest gives bold and italic. A name without either stays
// whole but can still carry its style, as CMBXTI10 does for both.
TEST(PdfFaces, FamilyAndStyleComeFromTheName) {
  struct Case {
    const char* name;
    const char* family;
    bool bold, italic;
  } cases[] = {
      {"Helvetica", "Helvetica", false, false},
      {"Helvetica-Bold", "Helvetica", true, false},
      {"Helvetica-Oblique", "Helvetica", false, true},
      {"Times-BoldItalic", "Times", true, true},
      {"Times-Roman", "Times", false, false},
      {"ABCDEF+Arial-BoldMT", "Arial", true, false},
      {"ArialMT", "ArialMT", false, false},
      {"Arial,BoldItalic", "Arial", true, true},
      {"TimesNewRomanPS-ItalicMT", "TimesNewRomanPS", false, true},
      {"MinionPro-It", "MinionPro", false, true},
      {"MyriadPro-BoldIt", "MyriadPro", true, true},
      {"QWERTY+CMR10", "CMR10", false, false},
      {"CMBX12", "CMBX12", true, false},
      {"CMB10", "CMB10", true, false},
      {"CMTI10", "CMTI10", false, true},
      {"CMSL10", "CMSL10", false, true},
      {"CMMI10", "CMMI10", false, true},
      {"CMBXTI10", "CMBXTI10", true, true},
      {"CMTT10", "CMTT10", false, false},
      {"LMRoman10-BoldItalic", "LMRoman10", true, true},
      {"LMRomanSlant10-Regular", "LMRomanSlant10", false, true},
      {"LMRomanDemi10-Regular", "LMRomanDemi10", true, false},
      {"", "Arial", false, false},
      {"ABCDEF+ThisFamilyNameIsFarTooLongForAFaceField", "ThisFamilyNameIsFarTooLongForAF", false,
       false},
  };
  for (const Case& c : cases) {
    // A style word in the family counts even before "Regular", as in LMRomanSlant10-Regular. A
    // long family is cut to 31 characters, what a face field of 32 holds with its terminator, so
    // the last case loses "aceField".
    const pdfview::FaceRequest r = pdfview::FaceOfPdfName(c.name);
    EXPECT_EQ(r.family, c.family) << c.name;
    EXPECT_EQ(r.bold, c.bold) << c.name;
    EXPECT_EQ(r.italic, c.italic) << c.name;
  }
}

}  // namespace
