/*
 * Builds animated GIF and APNG files in memory and returns them as byte strings. GIFs go through
 * giflib, whose output callback appends to the result string, while APNGs are put together chunk
 * by chunk, with zlib for the pixel data and the checksums. Frames are written in the order given,
 * with their rectangles and timing unchecked. A GIF that cannot be opened or a failed compression
 * ends in an exception.
 */
#include "tests/support/AnimationFixtures.h"

#include <gif_lib.h>
#include <zlib.h>

#include <stdexcept>

namespace lumaro::test {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("fixture: " + what); }

// giflib hands over its output piece by piece; UserData is the string pointer given to EGifOpen.
// Returning n reports the whole piece as written, and a smaller number would count as a write
// error.
int AppendGif(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

void PutU32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(v >> shift)));
}

void PutU16(std::string& out, uint16_t v) {
  out.push_back(char(uint8_t(v >> 8)));
  out.push_back(char(uint8_t(v)));
}

// The length counts the data alone, but the checksum covers type and data, so the two are joined
// first. Exactly four characters of type are read.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutU32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutU32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The frame's rows, each with filter byte 0, compressed.
std::string Deflated(const TBitmap32& b) {
  std::string raw;
  for (int y = 0; y < b.Height(); ++y) {
    raw.push_back('\0');
    for (int x = 0; x < b.Width(); ++x) {
      const TColor32 c = b.Pixel(x, y);
      raw += {char(RedOf(c)), char(GreenOf(c)), char(BlueOf(c)), char(AlphaOf(c))};
    }
  }
  // compressBound gives the worst-case size for the buffer; compress then overwrites size with the
  // real length, to which the string is cut.
  uLongf size = compressBound(uLong(raw.size()));
  std::string out(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
               uLong(raw.size())) != Z_OK)
    Fail("deflate");
  out.resize(size);
  return out;
}

// The 26 bytes of an fcTL chunk: five 32-bit numbers, two 16-bit ones and two single bytes, in the
// order the format fixes.
std::string FrameControl(uint32_t sequence, const TApngFrameSpec& f) {
  std::string c;
  PutU32(c, sequence);
  PutU32(c, uint32_t(f.pixels.Width()));
  PutU32(c, uint32_t(f.pixels.Height()));
  PutU32(c, uint32_t(f.x));
  PutU32(c, uint32_t(f.y));
  PutU16(c, f.delayNum);
  PutU16(c, f.delayDen);
  c.push_back(char(f.dispose));
  c.push_back(char(f.blend));
  return c;
}

}  // namespace

TColor32 AnimColor(int index) {
  static constexpr TColor32 kColors[16] = {
      Color32(0, 0, 0),       Color32(255, 0, 0),     Color32(0, 255, 0),   Color32(0, 0, 255),
      Color32(255, 255, 0),   Color32(0, 255, 255),   Color32(255, 0, 255), Color32(255, 255, 255),
      Color32(128, 0, 0),     Color32(0, 128, 0),     Color32(0, 0, 128),   Color32(128, 128, 0),
      Color32(0, 128, 128),   Color32(128, 0, 128),   Color32(128, 128, 128), Color32(64, 64, 64)};
  // The mask keeps any index inside the table: 16 gives entry 0 again.
  return kColors[index & 15];
}

std::string MakeAnimatedGif(int w, int h, const std::vector<TGifFrameSpec>& frames, int loops) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, AppendGif, &err);
  if (!gif) Fail("EGifOpen");
  GifColorType colors[16];
  for (int i = 0; i < 16; ++i) colors[i] = {RedOf(AnimColor(i)), GreenOf(AnimColor(i)), BlueOf(AnimColor(i))};
  ColorMapObject* map = GifMakeMapObject(16, colors);
  // Selects GIF89a, which the extension blocks need. It must come before the screen descriptor,
  // because that call writes the version.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, w, h, 8, 0, map);
  if (loops >= 0) {
    // Sub-block number 1, then the repeat count with its low byte first: 300 becomes 44, 1.
    const uint8_t loop[3] = {1, uint8_t(loops), uint8_t(loops >> 8)};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const TGifFrameSpec& f : frames) {
    // The disposal sits above bit 1 and bit 0 says whether the transparent index counts: disposal
    // 2 with transparency gives 9.
    const uint8_t gce[4] = {uint8_t((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)), uint8_t(f.delayCs),
                            uint8_t(f.delayCs >> 8), uint8_t(f.transparent >= 0 ? f.transparent : 0)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, f.interlace, nullptr);
    std::vector<int> order;
    if (f.interlace) {
      // giflib stores lines as they come, so an interlaced frame must be fed in pass order. Five
      // rows go out as 0, 4, 2, 1, 3.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.h; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < f.h; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(size_t(f.w));
    for (const int y : order) {
      for (int x = 0; x < f.w; ++x) line[size_t(x)] = GifPixelType(f.index(x, y));
      EGifPutLine(gif, line.data(), f.w);
    }
  }
  // Closing writes the trailer, so out is complete only after this call. giflib made its own copy
  // of the colour map, hence the separate free.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

std::string MakeApng(int w, int h, const std::vector<TApngFrameSpec>& frames, const TApngOptions& o) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  PutU32(ihdr, uint32_t(w));
  PutU32(ihdr, uint32_t(h));
  // Bit depth 8 and colour type 6 (RGBA), matching the four bytes per pixel from Deflated; the
  // zeros are compression, filter and no interlacing.
  ihdr += {char(8), char(6), char(0), char(0), char(0)};
  PutChunk(out, "IHDR", ihdr);
  std::string actl;
  PutU32(actl, uint32_t(o.claimedFrames >= 0 ? o.claimedFrames : int64_t(frames.size())));
  PutU32(actl, o.plays);
  PutChunk(out, "acTL", actl);
  // fcTL and fdAT chunks share one counter. With two frames and the first in IDAT, the numbers run
  // fcTL 0, fcTL 1, fdAT 2.
  uint32_t sequence = 0;
  // This path needs at least one frame, and its size should be w x h, since IDAT is read with the
  // size from IHDR.
  if (o.defaultIsFirst) {
    PutChunk(out, "fcTL", FrameControl(sequence++, frames[0]));
    PutChunk(out, "IDAT", Deflated(frames[0].pixels));
  } else {
    // With no fcTL ahead of it, this picture is not part of the animation.
    PutChunk(out, "IDAT", Deflated(FilledBitmap(w, h, Color32(9, 9, 9))));
  }
  for (size_t i = o.defaultIsFirst ? 1 : 0; i < frames.size(); ++i) {
    PutChunk(out, "fcTL", FrameControl(sequence++, frames[i]));
    std::string data;
    PutU32(data, sequence++);
    data += Deflated(frames[i].pixels);
    PutChunk(out, "fdAT", data);
  }
  PutChunk(out, "IEND", "");
  return out;
}

TBitmap32 FilledBitmap(int w, int h, TColor32 color) {
  TBitmap32 b(w, h);
  b.Clear(color);
  return b;
}

}  // namespace lumaro::test
