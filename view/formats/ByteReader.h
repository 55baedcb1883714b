/*
 * Reads integers and byte runs in either byte order from a span, moving a position forward. The
 * reads go through Need before they touch memory and advance only afterwards, so a read that
 * throws leaves the position where it was.
 */
#pragma once
// The one way readers walk untrusted bytes: a span with a position, every read
// bounds-checked. A read past the end throws EImageError("<format>: <what>").
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "view/ImageError.h"

namespace lumaro {

using TByteSpan = std::span<const uint8_t>;

// Holds a view of the bytes and the bare format pointer, copying neither, so both must outlive the
// reader.
class TByteReader {
 public:
  TByteReader(TByteSpan bytes, const char* format) : bytes_(bytes), format_(format) {}

  size_t Size() const { return bytes_.size(); }
  size_t Pos() const { return pos_; }
  // Cannot wrap below zero, because pos_ never exceeds the span's size.
  size_t Remaining() const { return bytes_.size() - pos_; }
  // Comparing with what remains, instead of adding to pos_, keeps a huge count from overflowing.
  bool Has(uint64_t count) const { return count <= Remaining(); }
  TByteSpan Bytes() const { return bytes_; }
  const char* Format() const { return format_; }

  void Seek(uint64_t pos) {
    // The end itself is a valid position; the next read of a byte there fails.
    if (pos > bytes_.size()) Fail("an offset points past the end of the file");
    pos_ = size_t(pos);
  }
  void Skip(uint64_t count) { Seek(uint64_t(pos_) + count); }

  // The next count bytes, consumed.
  TByteSpan Take(uint64_t count) {
    Need(count);
    // The result points into the same memory and is no copy.
    TByteSpan s = bytes_.subspan(pos_, size_t(count));
    pos_ += size_t(count);
    return s;
  }

  uint8_t U8() {
    Need(1);
    return bytes_[pos_++];
  }
  uint16_t U16LE() {
    Need(2);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += 2;
    // The bytes 34 12 (hex) give 0x1234.
    return uint16_t(p[0] | (p[1] << 8));
  }
  uint16_t U16BE() {
    Need(2);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += 2;
    return uint16_t((p[0] << 8) | p[1]);
  }
  uint32_t U32LE() {
    Need(4);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += 4;
    // Each byte is widened before its shift; as a promoted int, a high byte shifted by 24 would
    // reach the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  uint32_t U32BE() {
    Need(4);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  }
  // Reinterprets the same 32 bits as two's complement: four FF bytes give -1.
  int32_t I32LE() { return int32_t(U32LE()); }

  [[noreturn]] void Fail(const std::string& reason) const {
    throw EImageError(std::string(format_) + ": " + reason);
  }

 private:
  void Need(uint64_t count) const {
    if (!Has(count)) Fail("the file ends early (truncated header)");
  }

  TByteSpan bytes_;
  size_t pos_ = 0;
  const char* format_;
};

}  // namespace lumaro
