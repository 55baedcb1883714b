#include "picture/formats/FrameSource.h"

#include <algorithm>
#include <cstring>

#include "base/ByteReader.h"
#include "base/FileBytes.h"

namespace lumaro {

namespace {

// The formats with animations, told by their first bytes.
enum class TAnimKind { None, Gif, Webp, Png, Avif, Jxl };

// What the head check reads: enough for every format's marks of animation
// in any ordinary file.
constexpr size_t kHeadBytes = 64 * 1024;

TAnimKind Sniff(TByteSpan head) {
  auto at = [&](size_t pos, const char* magic, size_t n) {
    return head.size() >= pos + n && std::memcmp(head.data() + pos, magic, n) == 0;
  };
  if (at(0, "GIF8", 4)) return TAnimKind::Gif;
  if (at(0, "RIFF", 4) && at(8, "WEBP", 4)) return TAnimKind::Webp;
  if (at(0, "\x89PNG\r\n\x1a\n", 8)) return TAnimKind::Png;
  // An ISO base media file: a sequence says so by the brand "avis".
  if (at(4, "ftyp", 4) && head.size() >= 12) return TAnimKind::Avif;
  if (at(0, "\xFF\x0A", 2) || at(0, "\0\0\0\x0CJXL \r\n\x87\n", 12)) return TAnimKind::Jxl;
  return TAnimKind::None;
}

// Whether a file of the kind with this head can be an animation: a still
// WebP, PNG or AVIF says so near its start, and its whole file is not read.
bool MayAnimate(TAnimKind kind, TByteSpan head) {
  // Reads at a place that answer false past the head, which may end anywhere.
  const auto bytesAt = [head](uint64_t at, uint64_t n, TByteSpan& out) {
    if (at > head.size() || n > head.size() - at) return false;
    out = head.subspan(size_t(at), size_t(n));
    return true;
  };
  const auto u32At = [&bytesAt](uint64_t at, uint32_t& v) {
    TByteSpan b;
    if (!bytesAt(at, 4, b)) return false;
    v = LoadU32(b, 0, true);
    return true;
  };
  switch (kind) {
    case TAnimKind::None: return false;
    case TAnimKind::Webp: {
      // The extended header's animation flag; a simple file has none.
      TByteSpan chunk;
      return bytesAt(12, 9, chunk) && std::memcmp(chunk.data(), "VP8X", 4) == 0 && (chunk[8] & 0x02);
    }
    case TAnimKind::Png:
      // The animation control chunk comes before the first picture data.
      for (uint64_t at = 8;;) {
        uint32_t length = 0;
        TByteSpan type;
        if (!u32At(at, length) || !bytesAt(at + 4, 4, type)) return true;  // past the head
        if (std::memcmp(type.data(), "acTL", 4) == 0) return true;
        if (std::memcmp(type.data(), "IDAT", 4) == 0) return false;
        at += 12 + uint64_t(length);
      }
    case TAnimKind::Avif: {
      // A sequence names the brand "avis" in its file type box.
      uint32_t size = 0;
      if (!u32At(0, size)) return false;
      for (uint64_t at = 8; at + 4 <= std::min<uint64_t>(size, head.size()); at += 4) {
        TByteSpan brand;
        if (bytesAt(at, 4, brand) && std::memcmp(brand.data(), "avis", 4) == 0) return true;
      }
      return false;
    }
    case TAnimKind::Gif:
    case TAnimKind::Jxl: return true;
  }
  return false;
}

std::unique_ptr<TFrameSource> OpenKind(TAnimKind kind, std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  switch (kind) {
    case TAnimKind::Gif: return OpenGifFrames(std::move(bytes), options);
    case TAnimKind::Webp: return OpenWebpFrames(std::move(bytes), options);
    case TAnimKind::Png: return OpenApngFrames(std::move(bytes), options);
    case TAnimKind::Avif: return OpenAvifFrames(std::move(bytes), options);
    case TAnimKind::Jxl: return OpenJxlFrames(std::move(bytes), options);
    case TAnimKind::None: break;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<TFrameSource> OpenFrameSource(std::vector<uint8_t> bytes, const TDecodeOptions& options) {
  ThrowIfStopped(options, "Animation");
  const TAnimKind kind = Sniff(TByteSpan(bytes.data(), bytes.size()));
  try {
    return OpenKind(kind, std::move(bytes), options);
  } catch (const EDecodeStopped&) {
    throw;
  } catch (const EImageError&) {
    return nullptr;  // the still reader reports what is wrong with the file
  }
}

std::unique_ptr<TFrameSource> OpenFrameSource(const std::string& path, const TDecodeOptions& options) {
  try {
    {
      const TFileView head(path, "Animation", kHeadBytes);
      if (!MayAnimate(Sniff(head.Bytes()), head.Bytes())) return nullptr;
    }
    return OpenFrameSource(ReadFileBytes(path, "Animation"), options);
  } catch (const EDecodeStopped&) {
    throw;
  } catch (const EImageError&) {
    return nullptr;
  }
}

bool QueryAnimation(const std::string& path, TAnimationFacts& facts) {
  const std::unique_ptr<TFrameSource> source = OpenFrameSource(path);
  if (!source) return false;
  facts = source->Facts();
  return true;
}

TColor32 BlendOver(TColor32 dst, TColor32 src) {
  const uint32_t sa = AlphaOf(src);
  if (sa == 255) return src;
  if (sa == 0) return dst;
  const uint32_t da = AlphaOf(dst) * (255 - sa);  // the part of dst left, times 255
  const uint32_t outA255 = sa * 255 + da;         // the result's alpha, times 255
  auto mix = [&](uint8_t s, uint8_t d) {
    return uint8_t((uint32_t(s) * sa * 255 + uint32_t(d) * da + outA255 / 2) / outA255);
  };
  return Color32(mix(RedOf(src), RedOf(dst)), mix(GreenOf(src), GreenOf(dst)), mix(BlueOf(src), BlueOf(dst)),
                 uint8_t((outA255 + 127) / 255));
}

}  // namespace lumaro
