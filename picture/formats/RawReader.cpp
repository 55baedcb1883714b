#include "picture/formats/RawReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include <libraw/libraw.h>

#include "picture/formats/JpegReader.h"
#include "picture/formats/ModernCommon.h"
#include "picture/formats/TiffTags.h"

namespace lumaro {

namespace {

constexpr const char* kFormat = "RAW";

[[noreturn]] void Fail(const std::string& reason) { throw EImageError(std::string(kFormat) + ": " + reason); }

// Limits of the IFD walk: real files have a handful of IFDs of a few dozen
// entries; hostile ones loop or claim millions.
constexpr int kMaxIfds = 32;
constexpr uint32_t kMaxEntries = 1000;

// A TIFF-shaped walk that also takes the variants camera makers use: the
// Olympus ("IIRO", "MMOR") and Panasonic ("IIU") magics.
class TTiffWalk {
 public:
  TTiffWalk(TByteSpan bytes, TRawHeader& out) : r_(bytes, kFormat), out_(out) {}

  // False when the bytes do not start like a TIFF.
  bool Run() {
    if (r_.Size() < 8) return false;
    const uint8_t* p = r_.Bytes().data();
    if (p[0] == 'I' && p[1] == 'I') {
      little_ = true;
    } else if (p[0] == 'M' && p[1] == 'M') {
      little_ = false;
    } else {
      return false;
    }
    r_.Seek(2);
    const uint16_t magic = U16();
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x55) return false;
    uint32_t next = U32();
    bool first = true;
    while (next != 0 && ifds_ < kMaxIfds) next = WalkIfd(next, first), first = false;
    return true;
  }

 private:
  uint16_t U16() { return little_ ? r_.U16LE() : r_.U16BE(); }
  uint32_t U32() { return little_ ? r_.U32LE() : r_.U32BE(); }

  // Reads one IFD, notes its preview and follows its sub-IFDs; returns the
  // offset of the next IFD in the chain (0 at the end or on a fault).
  uint32_t WalkIfd(uint32_t offset, bool ifd0) {
    if (!seen_.insert(offset).second || ++ifds_ > kMaxIfds) return 0;
    if (offset > r_.Size() - 2) return 0;
    r_.Seek(offset);
    const uint16_t count = U16();
    if (count > kMaxEntries || !r_.Has(uint64_t(count) * 12 + 4)) return 0;
    uint32_t compression = 0, stripOffset = 0, stripLength = 0, jpegOffset = 0, jpegLength = 0;
    uint32_t rw2Offset = 0, rw2Length = 0;
    std::vector<uint32_t> subIfds;
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t tag = U16();
      const uint16_t type = U16();
      const uint32_t n = U32();
      const size_t valuePos = r_.Pos();
      const uint32_t value = type == kTiffShort && n == 1 ? U16() : U32();
      r_.Seek(valuePos + 4);
      switch (tag) {
        case 0x0103: compression = value; break;
        case 0x0111: if (n == 1) stripOffset = value; break;
        case 0x0117: if (n == 1) stripLength = value; break;
        case kTagThumbOffset: jpegOffset = value; break;
        case kTagThumbLength: jpegLength = value; break;
        case 0x002E: rw2Offset = value, rw2Length = n; break;  // Panasonic JpgFromRaw
        case kTagOrientation: if (ifd0 && value >= 1 && value <= 8) out_.orientation = int(value); break;
        case 0x014A: ReadOffsets(type, n, value, subIfds); break;
        default: break;
      }
    }
    const uint32_t next = U32();
    if (jpegOffset && jpegLength) Add(jpegOffset, jpegLength);
    if ((compression == 6 || compression == 7) && stripOffset && stripLength) Add(stripOffset, stripLength);
    if (rw2Offset && rw2Length) Add(rw2Offset, rw2Length);
    for (uint32_t sub : subIfds) WalkIfd(sub, false);
    return next;
  }

  // The sub-IFD offsets: inline when one, else an array elsewhere.
  void ReadOffsets(uint16_t type, uint32_t n, uint32_t value, std::vector<uint32_t>& out) {
    if (type != 4 && type != 13) return;
    if (n == 1) {
      out.push_back(value);
      return;
    }
    const size_t back = r_.Pos();
    if (n <= 16 && value < r_.Size() && r_.Size() - value >= uint64_t(n) * 4) {
      r_.Seek(value);
      for (uint32_t i = 0; i < n; ++i) out.push_back(U32());
    }
    r_.Seek(back);
  }

  void Add(uint64_t offset, uint64_t length) {
    if (offset >= r_.Size() || length > r_.Size() - offset || length < 4) return;
    AddPreview(r_.Bytes().subspan(size_t(offset), size_t(length)), out_);
  }

 public:
  // Keeps a slice that holds a JPEG baseline or progressive frame; the raw
  // data of many cameras is lossless JPEG, which the frame check rejects.
  static void AddPreview(TByteSpan jpeg, TRawHeader& out) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return;
    for (const TRawPreview& p : out.previews)
      if (p.jpeg.data() == jpeg.data()) return;
    TRawPreview preview;
    try {
      ReadJpegSize(jpeg.data(), jpeg.size(), preview.width, preview.height);
    } catch (const EImageError&) {
      return;
    }
    if (preview.width <= 0 || preview.height <= 0) return;
    preview.jpeg = jpeg;
    out.previews.push_back(preview);
  }

 private:
  TByteReader r_;
  TRawHeader& out_;
  bool little_ = true;
  int ifds_ = 0;
  std::set<uint32_t> seen_;
};

// The Fujifilm header names its JPEG preview directly.
bool ReadFujiPreview(TByteSpan bytes, TRawHeader& out) {
  static constexpr char kMagic[] = "FUJIFILMCCD-RAW ";
  if (bytes.size() < 92 || std::memcmp(bytes.data(), kMagic, 16) != 0) return false;
  TByteReader r(bytes, kFormat);
  r.Seek(84);
  const uint32_t offset = r.U32BE();
  const uint32_t length = r.U32BE();
  if (offset < bytes.size() && length <= bytes.size() - offset)
    TTiffWalk::AddPreview(bytes.subspan(offset, length), out);
  return true;
}

// LibRaw's state is large (hundreds of kilobytes): kept on the heap.
std::unique_ptr<LibRaw> OpenLibRaw(TByteSpan bytes) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  // LibRaw reads the buffer only; its interface predates const.
  const int rc = raw->open_buffer(const_cast<uint8_t*>(bytes.data()), bytes.size());
  if (rc != LIBRAW_SUCCESS) return nullptr;
  return raw;
}

// LibRaw's flip (0, 3, 5, 6) as an EXIF orientation.
int OrientationOfFlip(int flip) {
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

// What LibRaw itself picks as the thumbnail, for containers the walk does not
// know (cr3) or when it found nothing.
void AddLibRawPreview(LibRaw& raw, TRawHeader& out) {
  if (raw.imgdata.thumbnail.tformat != LIBRAW_THUMBNAIL_JPEG) return;
  if (raw.unpack_thumb() != LIBRAW_SUCCESS || !raw.imgdata.thumbnail.thumb) return;
  const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
  out.owned.assign(reinterpret_cast<const uint8_t*>(t.thumb), reinterpret_cast<const uint8_t*>(t.thumb) + t.tlength);
  TTiffWalk::AddPreview(out.owned, out);
}

int ProgressStop(void* data, enum LibRaw_progress, int, int) {
  const auto* stop = static_cast<const std::atomic<bool>*>(data);
  return stop && stop->load(std::memory_order_relaxed) ? 1 : 0;
}

// The slow path: LibRaw develops the raw data at half size (demosaicing by
// collapsing each 2 x 2 block), turned as the camera says.
void DevelopHalfSize(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  std::unique_ptr<LibRaw> raw = OpenLibRaw(bytes);
  if (!raw) Fail("the file is no camera RAW file LibRaw can read, and holds no preview");
  libraw_output_params_t& params = raw->imgdata.params;
  params.half_size = 1;
  params.use_camera_wb = 1;
  params.output_bps = 8;
  raw->set_progress_handler(ProgressStop, const_cast<std::atomic<bool>*>(stop));
  CheckCodecBudget(raw->imgdata.sizes.iwidth, raw->imgdata.sizes.iheight, bytes.size(), kFormat);
  CheckStop(stop, kFormat);
  int rc = raw->unpack();
  if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
  CheckStop(stop, kFormat);
  if (rc != LIBRAW_SUCCESS) Fail(libraw_strerror(rc));
  int err = 0;
  libraw_processed_image_t* image = raw->dcraw_make_mem_image(&err);
  if (!image) Fail(libraw_strerror(err));
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> hold(image, LibRaw::dcraw_clear_mem);
  if (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 8 || (image->colors != 3 && image->colors != 1) ||
      uint64_t(image->width) * image->height * image->colors > image->data_size)
    Fail("LibRaw gave an unexpected picture layout");
  bitmap.SetSize(image->width, image->height);
  const uint8_t* s = image->data;
  for (int y = 0; y < image->height; ++y) {
    TColor32* d = bitmap.ScanLine(y);
    for (int x = 0; x < image->width; ++x, s += image->colors)
      d[x] = image->colors == 3 ? Color32(s[0], s[1], s[2]) : Color32(s[0], s[0], s[0]);
  }
  bitmap.Changed();
}

int LongSide(const TRawPreview& p) { return std::max(p.width, p.height); }

// The stop flag reaches the JPEG decode, which checks it between rows.
void DecodePreview(const TRawPreview& p, int orientation, int scaleDenom, TBitmap32& bitmap,
                   const std::atomic<bool>* stop) {
  TDecodeOptions options;
  options.Stop = stop;
  try {
    DecodeJpeg(p.jpeg.data(), p.jpeg.size(), bitmap, scaleDenom, options);
  } catch (const EDecodeStopped&) {
    CheckStop(stop, kFormat);
    throw;
  } catch (const EImageError& e) {
    Fail(std::string("the embedded preview cannot be decoded (") + e.what() + ")");
  }
  ApplyOrientation(bitmap, orientation);
}

}  // namespace

TRawHeader ParseRawHeader(TByteReader& reader) {
  const TByteSpan bytes = reader.Bytes();
  if (bytes.size() < 16) Fail("the file ends early (truncated header)");
  TRawHeader h;
  const bool known = ReadFujiPreview(bytes, h) || TTiffWalk(bytes, h).Run();
  if (!known || h.previews.empty()) {
    std::unique_ptr<LibRaw> raw = OpenLibRaw(bytes);
    if (!raw && !known) Fail("not a camera RAW file this program knows");
    if (raw) {
      if (h.previews.empty()) AddLibRawPreview(*raw, h);
      if (!known) h.orientation = OrientationOfFlip(raw->imgdata.sizes.flip);
    }
  }
  std::stable_sort(h.previews.begin(), h.previews.end(), [](const TRawPreview& a, const TRawPreview& b) {
    return uint64_t(a.width) * a.height > uint64_t(b.width) * b.height;
  });
  return h;
}

bool DecodeRaw(TByteSpan bytes, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  TByteReader reader(bytes, kFormat);
  const TRawHeader h = ParseRawHeader(reader);
  if (h.previews.empty()) {
    DevelopHalfSize(bytes, bitmap, stop);
    return false;
  }
  DecodePreview(h.previews.front(), h.orientation, 1, bitmap, stop);
  return true;
}

bool DecodeRawThumbnail(TByteSpan bytes, int box, TBitmap32& bitmap, const std::atomic<bool>* stop) {
  CheckStop(stop, kFormat);
  TByteReader reader(bytes, kFormat);
  const TRawHeader h = ParseRawHeader(reader);
  if (h.previews.empty()) {
    DevelopHalfSize(bytes, bitmap, stop);
    return false;
  }
  // Largest first: walk back to the smallest that still reaches the box.
  const TRawPreview* pick = &h.previews.front();
  for (const TRawPreview& p : h.previews)
    if (LongSide(p) >= box) pick = &p;
  int denom = 1;
  while (denom < 8 && (LongSide(*pick) + 2 * denom - 1) / (2 * denom) >= box) denom *= 2;
  DecodePreview(*pick, h.orientation, denom, bitmap, stop);
  return true;
}

TPictureSize TRawReader::QuerySize(TByteSpan bytes) const {
  TByteReader reader(bytes, kFormat);
  const TRawHeader h = ParseRawHeader(reader);
  if (!h.previews.empty()) {
    TPictureSize size{h.previews.front().width, h.previews.front().height};
    if (h.orientation >= 5) std::swap(size.Width, size.Height);
    return size;
  }
  std::unique_ptr<LibRaw> raw = OpenLibRaw(bytes);
  if (!raw) Fail("the file is no camera RAW file LibRaw can read, and holds no preview");
  raw->imgdata.params.half_size = 1;
  // Gives the developed size, halved and already turned.
  if (raw->adjust_sizes_info_only() != LIBRAW_SUCCESS) Fail("the file's sizes cannot be read");
  return {raw->imgdata.sizes.iwidth, raw->imgdata.sizes.iheight};
}

std::unique_ptr<TPictureReader> MakeRawReader(std::string_view) { return std::make_unique<TRawReader>(); }

}  // namespace lumaro
