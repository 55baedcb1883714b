/*
 * Reads the binary form of an EPS file, whose header says where the PostScript and its preview
 * pictures lie, and shows the preview, since PostScript is not drawn. ParseEpsHeader checks the
 * key, picks the TIFF or WMF preview and works out its size without decoding pixels. DecodeEps
 * runs the same parse, then passes just the preview's bytes to that format's decoder. Errors from
 * the decoder are rethrown with an EPS prefix, keeping a stop distinct from a failure.
 */
#include "picture/formats/EpsReader.h"

#include "picture/formats/TiffReader.h"
#include "picture/formats/WmfReader.h"

namespace lumaro {

namespace {

constexpr uint32_t kDosEpsKey = 0xC6D3D0C5;  // bytes C5 D0 D3 C6
// The key and six 32-bit fields take 28 bytes; the last two are counted here but not read.
constexpr size_t kDosHeaderSize = 30;

// Width and height from the first directory of a TIFF, without decoding it.
void PeekTiffSize(TByteSpan tiff, int& width, int& height) {
  TByteReader r(tiff, "EPS");
  if (tiff.size() < 8) r.Fail("the TIFF preview is cut short");
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) r.Fail("the TIFF preview is not a TIFF file");
  auto u16 = [&] { return little ? r.U16LE() : r.U16BE(); };
  auto u32 = [&] { return little ? r.U32LE() : r.U32BE(); };
  r.Seek(2);
  if (u16() != 42) r.Fail("the TIFF preview is not a TIFF file");
  // Offsets count from the start of the preview, which is why the reader covers the preview alone
  // and not the whole EPS file.
  r.Seek(u32());
  const uint16_t count = u16();
  int64_t w = 0, h = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t tag = u16(), type = u16();
    u32();  // value count
    uint32_t value;
    // In big-endian order a width of 640 is stored as 02 80 00 00; read as 32 bits it would come
    // out as 41943040.
    if (type == 3) {  // SHORT: the first two bytes of the value field
      value = u16();
      r.Skip(2);
    } else {
      value = u32();
    }
    if (tag == 256) w = value;
    if (tag == 257) h = value;
  }
  if (w <= 0 || h <= 0) r.Fail("the TIFF preview has no size");
  CheckImageSize(w, h, "EPS");
  width = int(w);
  height = int(h);
}

}  // namespace

TEpsHeader ParseEpsHeader(TByteReader& r) {
  TEpsHeader h;
  if (r.Size() == 0) r.Fail("the file is empty");
  if (!r.Has(4) || r.U32LE() != kDosEpsKey) {
    r.Seek(0);
    if (r.Has(2) && r.U8() == '%' && r.U8() == '!')
      r.Fail("the file holds no preview picture, and PostScript itself is not drawn");
    r.Fail("not an Encapsulated PostScript file");
  }
  if (!r.Has(kDosHeaderSize - 4)) r.Fail("the file ends early (truncated header)");
  r.Skip(8);  // PostScript start and length
  const uint32_t wmfStart = r.U32LE(), wmfSize = r.U32LE();
  const uint32_t tiffStart = r.U32LE(), tiffSize = r.U32LE();
  const uint64_t total = r.Size();
  // Testing start against total first keeps the subtraction from wrapping. With total 1000 and
  // start 900, a size of 100 fits and 101 does not.
  auto fits = [&](uint64_t start, uint64_t size) {
    return size > 0 && start >= kDosHeaderSize && start <= total && size <= total - start;
  };
  // TIFF first: it is the richer of the two previews when a file has both.
  if (fits(tiffStart, tiffSize)) {
    h.preview = TEpsPreview::Tiff;
    h.previewStart = tiffStart;
    h.previewSize = tiffSize;
    PeekTiffSize(r.Bytes().subspan(tiffStart, tiffSize), h.width, h.height);
  } else if (fits(wmfStart, wmfSize)) {
    h.preview = TEpsPreview::Wmf;
    h.previewStart = wmfStart;
    h.previewSize = wmfSize;
    TByteReader wr(r.Bytes().subspan(wmfStart, wmfSize), "EPS");
    const TWmfHeader wh = ParseWmfHeader(wr);
    double w = wh.width, hh = wh.height;
    FitMetafileCanvas(w, hh);
    h.width = int(w);
    h.height = int(hh);
  } else if (tiffSize > 0 || wmfSize > 0) {
    r.Fail("the preview picture lies outside the file (truncated?)");
  } else {
    r.Fail("the file holds no preview picture, and PostScript itself is not drawn");
  }
  return h;
}

TDecodeResult DecodeEps(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  TByteReader r(bytes, "EPS");
  const TEpsHeader h = ParseEpsHeader(r);
  if (stop && stop->load(std::memory_order_relaxed)) throw EDecodeStopped("EPS: stopped");
  const TByteSpan preview = bytes.subspan(h.previewStart, h.previewSize);
  TDecodeOptions options;
  options.Stop = stop;
  try {
    if (h.preview == TEpsPreview::Tiff) return DecodeTiff(preview, bitmap, options);
    return DecodeWmf(preview, bitmap, stop);
  } catch (const EDecodeStopped& e) {
    throw EDecodeStopped(std::string("EPS: preview: ") + e.what());
  } catch (const EImageError& e) {
    r.Fail(std::string("preview: ") + e.what());
  }
}

std::unique_ptr<TPictureReader> MakeEpsReader(std::string_view) { return std::make_unique<TEpsReader>(); }

}  // namespace lumaro
