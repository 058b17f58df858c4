// Bounded little-endian reading and writing of byte buffers.
//
// Every format reader goes through ByteReader: a span plus a cursor where each
// read is checked against the bytes present. A failed read leaves the cursor
// where it was, marks the reader failed, and every later read fails too, so a
// parser can check ok() once at the end of a run of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
  explicit ByteReader(std::span<const uint8_t> s) : ByteReader(s.data(), s.size()) {}

  size_t pos() const { return pos_; }
  size_t size() const { return size_; }
  size_t remaining() const { return size_ - pos_; }
  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == size_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* cursor() const { return data_ + pos_; }

  // True when n more bytes are present (and the reader has not failed).
  bool has(size_t n) const { return ok_ && n <= size_ - pos_; }

  bool u8(uint8_t& v) { return fixed(&v, 1); }
  bool u16(uint16_t& v) {
    uint8_t b[2];
    if (!fixed(b, 2)) return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool u32(uint32_t& v) {
    uint8_t b[4];
    if (!fixed(b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool i16(int16_t& v) {
    uint16_t u;
    if (!u16(u)) return false;
    v = static_cast<int16_t>(u);
    return true;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }

  // Copies n bytes out.
  bool bytes(void* dst, size_t n) { return fixed(dst, n); }

  // Hands out a view of the next n bytes and steps over them.
  bool take(size_t n, std::span<const uint8_t>& out) {
    if (!require(n)) return false;
    out = std::span<const uint8_t>(data_ + pos_, n);
    pos_ += n;
    return true;
  }
  // A sub-reader over the next n bytes.
  bool sub(size_t n, ByteReader& out) {
    std::span<const uint8_t> s;
    if (!take(n, s)) return false;
    out = ByteReader(s);
    return true;
  }

  bool skip(size_t n) {
    if (!require(n)) return false;
    pos_ += n;
    return true;
  }
  bool seek(size_t at) {
    if (!ok_ || at > size_) return fail();
    pos_ = at;
    return true;
  }
  // Compares the next bytes with a literal and steps over them when equal.
  bool expect(std::string_view lit) {
    if (!has(lit.size()) || std::memcmp(data_ + pos_, lit.data(), lit.size()) != 0) return fail();
    pos_ += lit.size();
    return true;
  }

  bool fail() {
    ok_ = false;
    return false;
  }

 private:
  bool require(size_t n) { return has(n) ? true : fail(); }
  bool fixed(void* dst, size_t n) {
    if (!require(n)) return false;
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends little-endian values to a growing buffer.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<uint8_t> initial) : buf_(std::move(initial)) {}

  ByteWriter& u8(uint8_t v) {
    buf_.push_back(v);
    return *this;
  }
  ByteWriter& u16(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return bytes(b, 2);
  }
  ByteWriter& u32(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return bytes(b, 4);
  }
  ByteWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  ByteWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ByteWriter& bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    if (n) buf_.insert(buf_.end(), b, b + n);
    return *this;
  }
  ByteWriter& bytes(std::span<const uint8_t> s) { return bytes(s.data(), s.size()); }
  ByteWriter& text(std::string_view s) { return bytes(s.data(), s.size()); }
  ByteWriter& zeros(size_t n) {
    buf_.insert(buf_.end(), n, 0);
    return *this;
  }
  // Overwrites a 32-bit value written earlier.
  void patch_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  void patch_u16(size_t at, uint16_t v) {
    buf_.at(at) = static_cast<uint8_t>(v);
    buf_.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }

  size_t size() const { return buf_.size(); }
  const std::vector<uint8_t>& buffer() const { return buf_; }
  std::vector<uint8_t>& buffer() { return buf_; }
  std::vector<uint8_t> take() { return std::move(buf_); }

 private:
  std::vector<uint8_t> buf_;
};

// Little-endian loads and stores at a known-good position.
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace platform
