#pragma once
// The one way the program walks untrusted bytes: a span with a position, every
// read bounds-checked, in little- or big-endian order chosen per read (EXIF
// and TIFF blocks come in either). Every read (U16LE, Take, Seek...) throws
// EImageError("<format>: <what>") on a read past the end. Positions and
// counts are 64-bit and never wrap.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/ImageError.h"

namespace lumaro {

using TByteSpan = std::span<const uint8_t>;

class TByteReader {
 public:
  TByteReader(TByteSpan bytes, const char* format) : bytes_(bytes), format_(format) {}

  size_t Size() const { return bytes_.size(); }
  size_t Pos() const { return pos_; }
  size_t Remaining() const { return bytes_.size() - pos_; }
  bool Has(uint64_t count) const { return count <= Remaining(); }
  TByteSpan Bytes() const { return bytes_; }
  const char* Format() const { return format_; }

  void Seek(uint64_t pos) {
    if (pos > bytes_.size()) Fail("an offset points past the end of the file");
    pos_ = size_t(pos);
  }
  // Compared with what remains, so that a huge count cannot wrap around.
  void Skip(uint64_t count) {
    if (count > Remaining()) Fail("an offset points past the end of the file");
    pos_ += size_t(count);
  }

  // The next count bytes, consumed.
  TByteSpan Take(uint64_t count) {
    Need(count);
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
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  uint32_t U32BE() {
    Need(4);
    const uint8_t* p = bytes_.data() + pos_;
    pos_ += 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  }
  int32_t I32LE() { return int32_t(U32LE()); }
  // Motorola (big-endian) or Intel (little-endian) order.
  uint16_t U16(bool motorola) { return motorola ? U16BE() : U16LE(); }
  uint32_t U32(bool motorola) { return motorola ? U32BE() : U32LE(); }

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

// A number at bytes[at...] in either order. Checked like the reader's reads:
// a number that is not wholly inside bytes throws EImageError.
inline uint16_t LoadU16(TByteSpan bytes, uint64_t at, bool motorola) {
  TByteReader r(bytes, "bytes");
  r.Seek(at);
  return r.U16(motorola);
}
inline uint32_t LoadU32(TByteSpan bytes, uint64_t at, bool motorola) {
  TByteReader r(bytes, "bytes");
  r.Seek(at);
  return r.U32(motorola);
}
inline uint64_t LoadU64(TByteSpan bytes, uint64_t at, bool motorola) {
  const uint64_t a = LoadU32(bytes, at, motorola), b = LoadU32(bytes, at + 4, motorola);
  return motorola ? (a << 32) | b : (b << 32) | a;
}

}  // namespace lumaro
