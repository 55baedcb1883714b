#include "picture/formats/WebpReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "picture/ColorManage.h"
#include "picture/formats/ModernCommon.h"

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
  demux.handle = WebPDemuxPartial(&data, &state);
  if (!demux.handle || !(WebPDemuxGetI(demux.handle, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
  WebPChunkIterator chunk;
  std::vector<uint8_t> icc;
  if (WebPDemuxGetChunk(demux.handle, "ICCP", 1, &chunk)) {
    icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return icc;
}

struct TIncremental {
  WebPIDecoder* handle = nullptr;
  ~TIncremental() { WebPIDelete(handle); }
};

// Decodes one bitstream (a still file, or an animation frame's VP8/VP8L data
// with its ALPH chunk) straight into out, rows of stride bytes: no picture
// of the library's own is made. Fed in slices, so that a stop request is
// seen between them. Returns the rows written, from the top: all of them, or
// those that came before a truncated file ended; the rest are not touched.
int DecodeInto(TByteSpan bytes, uint8_t* out, int stride, size_t size, const std::atomic<bool>* stop) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Fail("the library does not match its header");
  // The working layout is B, G, R, A in memory: the decoder writes into it.
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = size;
  TIncremental dec;
  dec.handle = WebPIDecode(nullptr, 0, &config);
  if (!dec.handle) Fail("the decoder cannot start");
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (size_t pos = 0; pos < bytes.size() && status == VP8_STATUS_SUSPENDED;) {
    CheckStop(stop, kFormat);
    const size_t n = std::min(kSlice, bytes.size() - pos);
    status = WebPIAppend(dec.handle, bytes.data() + pos, n);
    pos += n;
  }
  int lastRow = 0;
  int height = 0;
  WebPIDecGetRGB(dec.handle, &lastRow, nullptr, &height, nullptr);
  if (status == VP8_STATUS_OK) return height;
  if (status == VP8_STATUS_SUSPENDED && lastRow > 0) return lastRow;  // truncated: keep the rows that came
  if (status == VP8_STATUS_SUSPENDED) Fail("the file ends before the first row (truncated)");
  Fail("the picture data is corrupt");
}

// The first frame of an animation on its canvas. The canvas starts fully
// transparent and the first frame has nothing to blend with or dispose of,
// so its bitstream is decoded straight into its rectangle of the bitmap:
// one picture in memory, not the library's canvas, its copy and ours. A
// canvas in fresh memory is transparent already and is left untouched: a
// small frame on a huge canvas costs the frame, not a gigabyte of clearing.
void DecodeFirstFrame(TByteSpan bytes, const TWebpHeader& header, TBitmap32& bitmap,
                      const std::atomic<bool>* stop) {
  const WebPData data{bytes.data(), bytes.size()};
  TDemux demux;
  demux.handle = WebPDemux(&data);
  if (!demux.handle) Fail("the animation cannot be read");
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.handle, 1, &frame)) Fail("the animation has no frame");
  const int x = frame.x_offset, y = frame.y_offset, w = frame.width, h = frame.height;
  const TByteSpan fragment(frame.fragment.bytes, frame.fragment.size);
  WebPDemuxReleaseIterator(&frame);
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > header.width - w || y > header.height - h)
    Fail("the first frame lies outside the canvas");
  if (!bitmap.SetSize(header.width, header.height)) std::fill_n(bitmap.Bits(), bitmap.PixelCount(), TColor32(0));
  const size_t stride = size_t(header.width) * 4;
  uint8_t* origin = reinterpret_cast<uint8_t*>(bitmap.ScanLine(y) + x);
  // From the frame's first pixel to the end of its last row.
  const size_t size = stride * size_t(h - 1) + size_t(w) * 4;
  DecodeInto(fragment, origin, int(stride), size, stop);
}

// The decoder writes every row it reaches, so only the rows a truncated file
// never reached are blanked, afterwards: transparent when the picture has
// alpha (fresh memory is that already), else black.
void DecodeStill(TByteSpan bytes, const TWebpHeader& header, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  const bool zeroed = bitmap.SetSize(header.width, header.height);
  const int rows =
      DecodeInto(bytes, reinterpret_cast<uint8_t*>(bitmap.Bits()), header.width * 4, bitmap.PixelCount() * 4, stop);
  const TColor32 blank = header.alpha ? 0 : Color32(0, 0, 0);
  if (rows < header.height && !(zeroed && blank == 0))
    std::fill(bitmap.ScanLine(rows), bitmap.Bits() + bitmap.PixelCount(), blank);
}

}  // namespace

TWebpHeader ParseWebpHeader(TByteReader& reader) {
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
  CheckCodecBudget(header.width, header.height, bytes.size(), kFormat);
  if (header.animated)
    DecodeFirstFrame(bytes, header, bitmap, stop);
  else
    DecodeStill(bytes, header, bitmap, stop);
  const std::vector<uint8_t> icc = ReadIcc(bytes);
  ConvertToSrgb(bitmap, icc);
  bitmap.Changed();
}

std::unique_ptr<TPictureReader> MakeWebpReader(std::string_view) { return std::make_unique<TWebpReader>(); }

}  // namespace lumaro
