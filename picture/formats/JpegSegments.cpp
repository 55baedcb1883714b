#include "picture/formats/JpegSegments.h"

#include <algorithm>
#include <string_view>

namespace lumaro {

namespace {

// Past stray bytes (entropy-coded data) the walk steps by two until it meets
// 0xFF. Done here over the loaded bytes in blocks: a read per step made a
// walk through a large photo without EXIF cost tens of milliseconds. Returns
// the first position of the same parity that holds 0xFF or that the walk
// itself must look at (fewer than four bytes left, or the bytes unreadable).
uint64_t SkipStrayBytes(TByteSource& src, uint64_t pos) {
  const uint64_t size = src.Size();
  while (pos < size) {
    const uint64_t n = std::min<uint64_t>(size - pos, uint64_t(1) << 16);
    TByteSpan span;
    if (!src.View(pos, n, span)) return pos;
    const uint8_t* p = span.data();
    uint64_t i = 0;
    for (; i < n; i += 2)
      if (p[i] == 0xFF || pos + i + 4 > size) return pos + i;
    pos += i;
  }
  return pos;
}

}  // namespace

bool WalkJpegSegments(TByteSource& src, const TJpegWalkRules& rules,
                      const std::function<TWalk(const TJpegSegment&)>& visit, uint64_t start) {
  uint8_t soi[2];
  if (!src.Read(start, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  uint64_t pos = start + 2;
  while (pos < src.Size()) {
    uint8_t m[4];
    if (!src.Read(pos, m, 4)) return false;
    if (m[0] != 0xFF) {
      if (!rules.ResyncOnStrayBytes) return false;
      pos = SkipStrayBytes(src, pos + 2);
      continue;
    }
    if (rules.StandaloneMarkers) {
      if (m[1] == 0xFF) {  // fill byte
        ++pos;
        continue;
      }
      if (m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {
        pos += 2;
        continue;
      }
      if (m[1] == 0xD9 || m[1] == 0xDA) return false;
    }
    TJpegSegment s;
    s.Marker = m[1];
    s.Length = (uint32_t(m[2]) << 8) | m[3];
    s.Body = pos + 4;
    if (s.Length < 2) return false;
    if (rules.WholeSegmentsOnly && !src.Has(s.Body, s.Length - 2)) return false;
    switch (visit(s)) {
      case TWalk::Found: return true;
      case TWalk::End: return false;
      case TWalk::Next: break;
    }
    pos = s.Body + s.Length - 2;
  }
  return false;
}

bool FindExifBlock(TByteSource& src, uint64_t& base,
                   const std::function<TWalk(const TJpegSegment&)>& other, uint64_t start) {
  return WalkJpegSegments(src, {}, [&](const TJpegSegment& s) {
    if (s.Marker != 0xE1) return other ? other(s) : TWalk::Next;
    if (s.Length < 6) return TWalk::End;
    char sig[4];
    if (!src.Read(s.Body, sig, 4)) return TWalk::End;
    const std::string_view whole(sig, 4);
    const std::string_view text = whole.substr(0, std::min<size_t>(4, whole.find('\0')));
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (text.size() == 4 && upper(text[0]) == 'E' && upper(text[1]) == 'X' &&
        upper(text[2]) == 'I' && upper(text[3]) == 'F') {
      base = s.Body + 6;  // behind the signature and two padding bytes
      return TWalk::Found;
    }
    return TWalk::Next;
  }, start);
}

}  // namespace lumaro
