// A font engine for glyph placement tests: glyph indices from a table per
// face, and every character but the space drawn as a solid block whose size
// follows from its code, so crops and sheet rectangles are known.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kvx/writer/glyph_sheet.h"

namespace testsupport {

class FakeFontEngine : public kvx::GlyphFontEngine {
 public:
  struct Draw {
    uint16_t code;
    std::string face;
    int points;
    uint32_t style;
  };

  // Block of ink of code c: (BlockWidth(c) x BlockHeight(c)) at (kLeft, kTop).
  static constexpr int32_t kLeft = 3, kTop = 2;
  static int32_t BlockWidth(uint16_t c) { return 2 + c % 5; }
  static int32_t BlockHeight(uint16_t c) { return 3 + c % 3; }

  std::map<std::string, std::vector<int32_t>> indices;  // face -> index of each code
  std::vector<std::string> index_queries;
  std::vector<Draw> draws;

  void GlyphIndices(std::string_view face, int, std::vector<int32_t>& index_of) override {
    index_queries.emplace_back(face);
    auto it = indices.find(std::string(face));
    if (it != indices.end())
      index_of = it->second;
    else
      index_of.assign(65536, -1);
  }
  bool DrawCharacter(uint16_t code, std::string_view face, int points, uint32_t style,
                     kvx::MonoCanvas& canvas) override {
    draws.push_back({code, std::string(face), points, style});
    if (code == ' ') return true;
    for (int32_t y = kTop; y < kTop + BlockHeight(code) && y < canvas.height; ++y)
      for (int32_t x = kLeft; x < kLeft + BlockWidth(code) && x < canvas.width; ++x)
        canvas.set_ink(x, y);
    return true;
  }
};

// Puts an engine in place for a test's life.
class EngineScope {
 public:
  explicit EngineScope(kvx::GlyphFontEngine* e) { kvx::SetGlyphFontEngine(e); }
  ~EngineScope() { kvx::SetGlyphFontEngine(nullptr); }
  EngineScope(const EngineScope&) = delete;
  EngineScope& operator=(const EngineScope&) = delete;
};

}  // namespace testsupport
