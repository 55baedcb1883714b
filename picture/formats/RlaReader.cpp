#include "picture/formats/RlaReader.h"

#include <algorithm>
#include <vector>

namespace lumaro {

namespace {

constexpr const char* kFormat = "RLA";
constexpr size_t kHeaderSize = 740;
// A two-byte run gives 128 samples.
constexpr uint64_t kRleExpansion = 128;

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

void CheckStop(const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_relaxed)) throw EDecodeStopped(std::string(kFormat) + ": stopped");
}

int16_t I16(TByteReader& r) { return int16_t(r.U16BE()); }

// Bits per sample as the header gives them; files of the first revision leave
// them 0 and mean 8.
int SampleBits(int16_t bits, const char* what) {
  if (bits == 0) return 8;
  if (bits < 1 || bits > 16) Fail(std::string("unsupported ") + what + " depth of " + std::to_string(bits) + " bits");
  return bits;
}

// One record of signed run counts: n >= 0 repeats the next byte n + 1 times,
// n < 0 copies -n bytes. False when the record ends before out is full.
bool UnpackRecord(TByteSpan src, uint8_t* out, size_t count) {
  size_t in = 0, done = 0;
  while (done < count) {
    if (in >= src.size()) return false;
    const int n = int8_t(src[in++]);
    if (n >= 0) {
      if (in >= src.size()) return false;
      const size_t run = std::min(size_t(n) + 1, count - done);
      std::fill(out + done, out + done + run, src[in++]);
      done += run;
    } else {
      const size_t run = size_t(-n);
      if (run > src.size() - in || run > count - done) return false;
      std::copy(src.begin() + std::ptrdiff_t(in), src.begin() + std::ptrdiff_t(in + run), out + done);
      in += run;
      done += run;
    }
  }
  return true;
}

// Reads one channel record at r into width samples scaled to 0..255. Samples
// wider than a byte are stored as byte planes, most significant first.
bool ReadChannel(TByteReader& r, int width, int bits, std::vector<uint8_t>& scratch, uint8_t* out) {
  if (!r.Has(2)) return false;
  const uint16_t length = r.U16BE();
  if (!r.Has(length)) return false;
  const size_t bytesPerSample = bits > 8 ? 2 : 1;
  scratch.resize(size_t(width) * bytesPerSample);
  if (!UnpackRecord(r.Take(length), scratch.data(), scratch.size())) return false;
  const uint32_t maxval = (1u << bits) - 1;
  for (int x = 0; x < width; ++x) {
    uint32_t v = scratch[size_t(x)];
    if (bytesPerSample == 2) v = (v << 8) | scratch[size_t(width) + size_t(x)];
    if (v > maxval) v = maxval;
    out[x] = uint8_t((v * 255 + maxval / 2) / maxval);
  }
  return true;
}

// One row of the file: its colour channels, then its mattes. False when the
// row is cut short; the bitmap row then keeps its background.
bool DecodeRow(TByteReader& r, const TRlaHeader& h, std::vector<std::vector<uint8_t>>& samples,
               std::vector<uint8_t>& scratch, TColor32* out) {
  const int colours = std::min(h.colourChannels, 3);
  for (int c = 0; c < h.colourChannels; ++c) {
    // Channels beyond the third carry nothing we show, but must be read past.
    std::vector<uint8_t>& dst = samples[size_t(std::min(c, 3))];
    if (!ReadChannel(r, h.width, h.colourBits, scratch, dst.data())) return false;
  }
  const bool hasMatte = h.matteChannels > 0;
  if (hasMatte && !ReadChannel(r, h.width, h.matteBits, scratch, samples[4].data())) return false;
  for (int x = 0; x < h.width; ++x) {
    const uint8_t a = hasMatte ? samples[4][size_t(x)] : 255;
    if (colours == 3) {
      out[x] = Color32(samples[0][size_t(x)], samples[1][size_t(x)], samples[2][size_t(x)], a);
    } else if (colours > 0) {
      const uint8_t g = samples[0][size_t(x)];
      out[x] = Color32(g, g, g, a);
    } else {  // a matte alone: show it as a grey picture, the only content there is
      out[x] = Color32(a, a, a);
    }
  }
  return true;
}

}  // namespace

TRlaHeader ParseRlaHeader(TByteReader& r) {
  if (r.Size() < kHeaderSize) Fail("the file is shorter than its header");
  r.Seek(8);  // the full window; only the active window holds pixels
  const int left = I16(r), right = I16(r), bottom = I16(r), top = I16(r);
  r.Skip(4);  // frame number, storage type
  TRlaHeader h;
  h.colourChannels = I16(r);
  h.matteChannels = I16(r);
  r.Seek(668);
  h.colourBits = SampleBits(I16(r), "channel");
  r.Skip(2);
  h.matteBits = SampleBits(I16(r), "matte");
  if (h.colourChannels < 0 || h.colourChannels > 32 || h.matteChannels < 0 || h.matteChannels > 32)
    Fail("bad channel counts");
  if (h.colourChannels + h.matteChannels == 0) Fail("no colour or matte channels");
  if (right < left || top < bottom) Fail("empty active window");
  CheckImageSize(int64_t(right) - left + 1, int64_t(top) - bottom + 1, kFormat);
  h.width = right - left + 1;
  h.height = top - bottom + 1;
  return h;
}

TDecodeResult DecodeRla(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, kFormat);
  const TRlaHeader h = ParseRlaHeader(r);
  r.Seek(kHeaderSize);
  if (!r.Has(uint64_t(h.height) * 4)) Fail("the file ends in the table of row offsets");
  std::vector<uint32_t> offsets(size_t(h.height));
  for (auto& o : offsets) o = r.U32BE();
  // Every sample of the shown channels comes from the run records after the
  // table; refuse a picture they could never fill before allocating it.
  const uint64_t samples = uint64_t(h.width) * uint64_t(h.height) *
                           uint64_t(h.colourChannels * (h.colourBits > 8 ? 2 : 1) +
                                    (h.matteChannels > 0 ? (h.matteBits > 8 ? 2 : 1) : 0));
  if (samples > uint64_t(r.Remaining()) * kRleExpansion)
    Fail("the file is too short for a picture of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
         " pixels");

  bitmap.SetSize(h.width, h.height);
  // Rows that do not decode stay black, or transparent where a matte says
  // where the picture is.
  bitmap.Clear(h.matteChannels > 0 && h.colourChannels > 0 ? Color32(0, 0, 0, 0) : Color32(0, 0, 0));
  std::vector<std::vector<uint8_t>> rowSamples(5, std::vector<uint8_t>(size_t(h.width)));
  std::vector<uint8_t> scratch;
  int decoded = 0;
  for (int i = 0; i < h.height; ++i) {
    CheckStop(stop);
    if (offsets[size_t(i)] < kHeaderSize || offsets[size_t(i)] >= bytes.size()) continue;
    r.Seek(offsets[size_t(i)]);
    if (DecodeRow(r, h, rowSamples, scratch, bitmap.ScanLine(h.height - 1 - i))) ++decoded;
  }
  if (decoded == 0) Fail("no row of the picture could be read");
  bitmap.Changed();
  TDecodeResult result;
  result.Incomplete = decoded < h.height;
  return result;
}

std::unique_ptr<TPictureReader> MakeRlaReader(std::string_view) { return std::make_unique<TRlaReader>(); }

}  // namespace lumaro
