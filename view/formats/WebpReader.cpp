/*
 * Decodes WebP files into the 32-bit bitmap through libwebp. DecodeWebp parses the header and
 * checks the claimed size against the file's length before either decoder allocates. Animated
 * files go to DecodeFirstFrame, which shows the first frame alone, and the others to DecodeStill,
 * which feeds an incremental decoder. Once the pixels are in place, the embedded colour profile is
 * read, the bitmap is converted to sRGB and Changed is called.
 */
#include "view/formats/WebpReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "view/ColorManage.h"
#include "view/formats/ModernCommon.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "WebP";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

// Input goes to the incremental decoder in slices, so that a stop request is
// seen within a few rows' worth of work.
constexpr size_t kSlice = 64 * 1024;

struct TDemux {
  WebPDemuxer* handle = nullptr;
  ~TDemux() { WebPDemuxDelete(handle); }
};

// The ICCP chunk, when the container has one.
std::vector<uint8_t> ReadIcc(TByteSpan bytes) {
  WebPData data{bytes.data(), bytes.size()};
  WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
  TDemux demux;
  // The partial form accepts a file that is cut off, so a truncated picture whose first rows were
  // kept can still get its profile.
  demux.handle = WebPDemuxPartial(&data, &state);
  if (!demux.handle || !(WebPDemuxGetI(demux.handle, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
  WebPChunkIterator chunk;
  std::vector<uint8_t> icc;
  if (WebPDemuxGetChunk(demux.handle, "ICCP", 1, &chunk)) {
    // Copied out because the chunk's bytes are borrowed; the iterator must also be released before
    // the demuxer is deleted.
    icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return icc;
}

// Expects rows packed without padding, in R, G, B, A byte order, and a bitmap already sized to
// match.
void CopyRgbaRows(const uint8_t* rgba, int width, int height, TBitmap32& bitmap) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = rgba + size_t(y) * size_t(width) * 4;
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x, s += 4) d[x] = Color32(s[0], s[1], s[2], s[3]);
  }
}

void DecodeFirstFrame(TByteSpan bytes, const TWebpHeader& header, TBitmap32& bitmap,
                      const std::atomic<bool>* stop) {
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
  if (!dec) Fail("the animation cannot be read");
  uint8_t* rgba = nullptr;
  int timestamp = 0;
  // The frame buffer belongs to the decoder, so its rows are copied before the decoder is deleted.
  const bool ok = WebPAnimDecoderGetNext(dec, &rgba, &timestamp) != 0;
  if (ok && !(stop && stop->load())) {
    bitmap.SetSize(header.width, header.height);
    CopyRgbaRows(rgba, header.width, header.height, bitmap);
  }
  // The checks that may throw come after this, since dec is a raw pointer and an earlier throw
  // would leak it.
  WebPAnimDecoderDelete(dec);
  if (!ok) Fail("the first frame of the animation cannot be decoded");
  CheckStop(stop, kFormat);
}

struct TIncremental {
  WebPIDecoder* handle = nullptr;
  ~TIncremental() { WebPIDelete(handle); }
};

void DecodeStill(TByteSpan bytes, const TWebpHeader& header, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  bitmap.SetSize(header.width, header.height);
  // Rows never reached stay transparent when the picture has alpha, else black.
  bitmap.Clear(header.alpha ? 0 : Color32(0, 0, 0));
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Fail("the library does not match its header");
  // The working layout is B, G, R, A in memory: the decoder writes into it.
  config.output.colorspace = MODE_BGRA;
  // The decoder writes straight into the bitmap and does not free that memory. The bitmap must
  // therefore not be resized until dec is gone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(bitmap.Bits());
  config.output.u.RGBA.stride = header.width * 4;
  config.output.u.RGBA.size = bitmap.PixelCount() * 4;
  // Declared after config so that it is destroyed first: the decoder keeps referring to config
  // while it lives.
  TIncremental dec;
  dec.handle = WebPIDecode(nullptr, 0, &config);
  if (!dec.handle) Fail("the decoder cannot start");
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  // Suspended means that the decoder wants more input. A file of 150000 bytes goes in as slices of
  // 65536, 65536 and 18928; the loop ends sooner when the picture is complete or an error turns
  // up.
  for (size_t pos = 0; pos < bytes.size() && status == VP8_STATUS_SUSPENDED;) {
    CheckStop(stop, kFormat);
    const size_t n = std::min(kSlice, bytes.size() - pos);
    status = WebPIAppend(dec.handle, bytes.data() + pos, n);
    pos += n;
  }
  if (status == VP8_STATUS_OK) return;
  int lastRow = 0;
  // Called for the row count alone. lastRow stays 0 when no row was decoded.
  WebPIDecGetRGB(dec.handle, &lastRow, nullptr, nullptr, nullptr);
  if (status == VP8_STATUS_SUSPENDED && lastRow > 0) return;  // truncated: keep the rows that came
  if (status == VP8_STATUS_SUSPENDED) Fail("the file ends before the first row (truncated)");
  // Corrupt data fails even if some rows were decoded, unlike a file that merely ends early.
  Fail("the picture data is corrupt");
}

}  // namespace

TWebpHeader ParseWebpHeader(TByteReader& reader) {
  // Asking for no more than what remains lets a shorter file reach the signature message below.
  const TByteSpan head = reader.Take(std::min<size_t>(reader.Remaining(), 12));
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBP", 4) != 0)
    Fail("not a WebP file (no RIFF WEBP header)");
  reader.Seek(0);
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(reader.Bytes().data(), reader.Size(), &features);
  if (status == VP8_STATUS_NOT_ENOUGH_DATA) Fail("the file ends early (truncated header)");
  if (status != VP8_STATUS_OK) Fail("the header is corrupt");
  TWebpHeader h;
  h.width = features.width;
  h.height = features.height;
  h.alpha = features.has_alpha != 0;
  h.animated = features.has_animation != 0;
  return h;
}

void DecodeWebp(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  TByteReader reader(bytes, kFormat);
  const TWebpHeader header = ParseWebpHeader(reader);
  // Has to come before decoding, which allocates width times height pixels on the header's word.
  CheckCodecBudget(header.width, header.height, bytes.size(), kFormat);
  if (header.animated)
    DecodeFirstFrame(bytes, header, bitmap, stop);
  else
    DecodeStill(bytes, header, bitmap, stop);
  const std::vector<uint8_t> icc = ReadIcc(bytes);
  ConvertToSrgb(bitmap, icc);
  bitmap.Changed();
}

// A bad header throws rather than returning false.
bool TWebpReader::QuerySize(TByteSpan bytes, int& width, int& height) const {
  TByteReader reader(bytes, kFormat);
  const TWebpHeader h = ParseWebpHeader(reader);
  width = h.width;
  height = h.height;
  return true;
}

std::unique_ptr<TPictureReader> MakeWebpReader(std::string_view) { return std::make_unique<TWebpReader>(); }

}  // namespace lumaro
