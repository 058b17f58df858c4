// Documents for the linked-document tests, made by the library's own head,
// section and page writers, and a fixture that resets the process-wide
// record around every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvx/format/header.h"
#include "kvx/format/link_document.h"
#include "tests/support/scratch.h"

namespace linktest {

using Bytes = std::vector<uint8_t>;

// A two-page document with two glyphs on a 12-row sheet, three colours, an
// object on each page and a section of every kind the link model keeps.
struct RichDocument {
  kvx::DocumentHead head;
  kvx::DocumentSections sections;
  std::vector<kvx::PageBlob> pages;
  std::vector<uint8_t> sheet_pixels;  // 2000 x 12, one byte per pixel

  RichDocument();
  Bytes Assemble(const Bytes& prefix = {}) const;
};

// A one-page document without glyphs or sections of the given version, laid
// out by the independent builder.
Bytes PlainDocument(int version, uint32_t pages = 1);

// A small stand-in viewer program: bytes that hold no version line.
Bytes FakeViewer(size_t size = 3000);

// Writes a one-page bi-level TIFF of 1 for ink.
void WriteBitonalTiff(const std::string& path, uint32_t width,
                      const std::vector<std::vector<uint8_t>>& ink_rows);

class LinkTest : public testing::Test {
 protected:
  void SetUp() override { kvx::Link() = kvx::LinkState{}; }
  void TearDown() override { kvx::Link() = kvx::LinkState{}; }

  std::string Put(const std::string& name, const Bytes& bytes) {
    std::string path = dir_.file(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }
  std::string File(const std::string& name) { return dir_.file(name); }

  testsupport::ScratchDir dir_{"link"};
};

}  // namespace linktest
