#include "picture/formats/JpegReader.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "base/ByteReader.h"
#include "base/FileBytes.h"
#include "base/FileIO.h"
#include "picture/ColorManage.h"
#include "picture/PackedBitmap.h"
#include "picture/formats/RowFinisher.h"

namespace lumaro {

namespace {

struct TJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool endedEarly = false;  // the library padded a stream cut short
  // Rows of blocks wholly read then (counted in the last scan read), and how
  // many the picture has.
  unsigned rowAtEnd = 0;
  bool cropped = false;  // rows past the decode budget were left out
  bool stopped = false;  // the decode's stop flag ended it
  j_decompress_ptr cinfo = nullptr;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings are not shown; the one that says the data ran out is noted.
void JpegWarning(j_common_ptr common, int level) {
  auto* err = reinterpret_cast<TJpegError*>(common->err);
  if (level == -1 && common->err->msg_code == JWRN_JPEG_EOF && !err->endedEarly) {
    err->endedEarly = true;
    err->rowAtEnd = err->cinfo ? err->cinfo->input_iMCU_row : 0;
  }
}

// Every coded 8 x 8 block of the most finely sampled component takes at least
// one bit with Huffman coding: no stream of n bytes fills more than 512 n
// pixels. Arithmetic coding can go lower; it is given 64 times that.
constexpr uint64_t kJpegPixelsPerByte = 512;
constexpr uint64_t kJpegArithmeticFactor = 64;

// The decompressor with its error handler; destroyed on every path.
// Lives outside the setjmp frame, so that nothing the decode changes is lost
// or leaked when the library jumps back on an error.
struct TJpegSource {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  // The library's progress monitor, with the way back to this source.
  struct TProgress {
    jpeg_progress_mgr mgr;
    TJpegSource* owner;
  } progress{};
  std::vector<uint8_t> cmykRow;
  std::vector<uint8_t> icc;  // the embedded colour profile, joined
  std::unique_ptr<TCmykToSrgb> cmykProfile;
  std::unique_ptr<TColorTransform> toSrgb;  // a row sink's bands, on their way out
  // A row follower's rows, finished while the rest decodes; they are in sRGB
  // when the decode returns.
  TRowFinisher finisher;
  bool cmykOut = false;
  // Decoding to packed rows: set when the picture needs more than they hold.
  bool unpackable = false;
  // The stop flag, checked by the progress monitor as well as between the
  // rows read out: a progressive picture is decoded whole inside
  // jpeg_start_decompress, before the first row comes out.
  const std::atomic<bool>* stop = nullptr;
  TJpegSource() {
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegWarning;
    err.message[0] = 0;
    err.cinfo = &cinfo;
    progress.mgr.progress_monitor = LimitScans;
    progress.owner = this;
  }

  // A hostile progressive file can hold many thousands of tiny scans, each of
  // which costs a pass over the whole coefficient buffer: minutes of work for
  // a few kilobytes. Real encoders write at most a few dozen.
  static void LimitScans(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    TJpegSource* self = reinterpret_cast<TProgress*>(common->progress)->owner;
    if (self->stop && self->stop->load(std::memory_order_relaxed)) {
      self->err.stopped = true;
      std::longjmp(self->err.jump, 1);
    }
    if (cinfo->is_decompressor && cinfo->progressive_mode && cinfo->input_scan_number > kMaxScans) {
      auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
      std::snprintf(err->message, sizeof err->message, "more than %d progressive scans", kMaxScans);
      std::longjmp(err->jump, 1);
    }
  }
  static constexpr int kMaxScans = 1000;
};

inline uint8_t Mul255(unsigned a, unsigned b) {
  unsigned t = a * b + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

void ConvertCmykRow(const uint8_t* src, TColor32* dst, int width, bool inverted) {
  for (int x = 0; x < width; ++x, src += 4) {
    unsigned c = src[0], m = src[1], y = src[2], k = src[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Adobe files store inverted CMYK: the stored values are already 255 - ink.
    dst[x] = Color32(Mul255(c, k), Mul255(m, k), Mul255(y, k));
  }
}

// An ICC profile too big for one marker segment is cut into APP2 chunks,
// each "ICC_PROFILE\0", its sequence number (from 1) and the number of
// chunks, then its part of the profile. The chunks are joined by sequence
// number, whatever their order in the file; a missing, repeated or
// out-of-range chunk leaves no trustworthy profile, so none is used.
std::vector<uint8_t> JoinIccChunks(const jpeg_decompress_struct& cinfo) {
  static constexpr char kSignature[] = "ICC_PROFILE";  // with its NUL: 12 bytes
  std::vector<TByteSpan> parts;
  int count = 0;
  const char* fault = nullptr;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && !fault; m = m->next) {
    if (m->marker != JPEG_APP0 + 2) continue;
    TByteReader r(TByteSpan(m->data, m->data_length), "JPEG");
    if (!r.Has(14) || std::memcmp(r.Take(12).data(), kSignature, 12) != 0) continue;
    const int seq = r.U8(), total = r.U8();
    if (count == 0) {
      count = total;
      parts.assign(size_t(total), TByteSpan());
    }
    if (total == 0 || total != count || seq < 1 || seq > count)
      fault = "a chunk numbered out of range";
    else if (parts[size_t(seq - 1)].data())
      fault = "a chunk given twice";
    else
      parts[size_t(seq - 1)] = r.Take(r.Remaining());
  }
  if (!fault && std::any_of(parts.begin(), parts.end(), [](TByteSpan p) { return !p.data(); }))
    fault = "a chunk missing";
  if (fault) {
    std::fprintf(stderr, "lumaro: JPEG: ignoring the colour profile (%s)\n", fault);
    return {};
  }
  std::vector<uint8_t> icc;
  for (TByteSpan p : parts) icc.insert(icc.end(), p.begin(), p.end());
  return icc;
}

// Feeds the decoder from an open file a chunk at a time, so that the decode
// holds no copy of the whole file. The end of the file is the end of the
// stream, as with a stream in memory: the library pads it and warns.
struct TJpegFileFeed {
  jpeg_source_mgr mgr{};
  int fd = -1;
  const std::string* path = nullptr;
  uint64_t offset = 0;
  std::vector<uint8_t> chunk;
  TJpegError* err = nullptr;

  static constexpr size_t kChunk = size_t(256) << 10;
  static constexpr JOCTET kEnd[2] = {0xFF, JPEG_EOI};

  void Attach(j_decompress_ptr cinfo) {
    chunk.resize(kChunk);
    mgr.init_source = [](j_decompress_ptr) {};
    mgr.fill_input_buffer = Fill;
    mgr.skip_input_data = Skip;
    mgr.resync_to_restart = jpeg_resync_to_restart;
    mgr.term_source = [](j_decompress_ptr) {};
    mgr.bytes_in_buffer = 0;
    mgr.next_input_byte = nullptr;
    cinfo->src = &mgr;
  }

  static boolean Fill(j_decompress_ptr cinfo) {
    auto* feed = reinterpret_cast<TJpegFileFeed*>(cinfo->src);
    size_t got = 0;
    bool failed = false;
    try {
      got = ReadAt(feed->fd, feed->offset, feed->chunk.data(), feed->chunk.size(), *feed->path);
    } catch (const std::exception& e) {
      // A read error is no end of the stream: the decode fails with it.
      std::snprintf(feed->err->message, sizeof feed->err->message, "%s", e.what());
      failed = true;
    }
    // Out of the handler first: a jump must not leave an exception half caught.
    if (failed) std::longjmp(feed->err->jump, 1);
    feed->offset += got;
    if (got == 0) {
      WARNMS(cinfo, JWRN_JPEG_EOF);
      feed->mgr.next_input_byte = kEnd;
      feed->mgr.bytes_in_buffer = 2;
      return TRUE;
    }
    feed->mgr.next_input_byte = feed->chunk.data();
    feed->mgr.bytes_in_buffer = got;
    return TRUE;
  }

  static void Skip(j_decompress_ptr cinfo, long count) {
    auto* feed = reinterpret_cast<TJpegFileFeed*>(cinfo->src);
    if (count <= 0) return;
    const size_t n = size_t(count);
    if (n <= feed->mgr.bytes_in_buffer) {
      feed->mgr.next_input_byte += n;
      feed->mgr.bytes_in_buffer -= n;
      return;
    }
    feed->offset += n - feed->mgr.bytes_in_buffer;
    feed->mgr.bytes_in_buffer = 0;
    feed->mgr.next_input_byte = nullptr;
  }
};

// Rows handed on at a time, to a row sink or a row follower: about a
// megabyte of a photo's rows, small enough to stay in the cache between the
// decoder and what takes them.
constexpr int kSinkBandRows = 64;

// Runs the decode; returns false with the library's message in err.message.
// The stream is data (size bytes) or, when feed is given, the file it reads
// (size bytes long). With packed given, the rows go there as blue, green,
// red; a CMYK picture is not decoded then, and src.unpackable says so. With
// sink given as well, packed holds one band of rows at a time, brought to
// sRGB and handed to the sink as it fills.
bool RunDecode(TJpegSource& src, const uint8_t* data, size_t size, TBitmap32& out,
               int scaleDenom, bool headerOnly, int& width, int& height,
               const TDecodeOptions& options = {}, TJpegFileFeed* feed = nullptr,
               TPackedBitmap* packed = nullptr, TPackedRowSink* sink = nullptr) {
  jpeg_decompress_struct& cinfo = src.cinfo;
  std::vector<uint8_t>& cmykRow = src.cmykRow;
  if (setjmp(src.err.jump)) return false;
  src.stop = options.Stop;
  jpeg_create_decompress(&cinfo);
  cinfo.progress = &src.progress.mgr;
  if (feed)
    feed->Attach(&cinfo);
  else
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (!headerOnly) jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  width = int(cinfo.image_width);
  height = int(cinfo.image_height);
  if (headerOnly) return true;
  CheckImageSize(width, height, "JPEG");
  cinfo.scale_num = 1;
  cinfo.scale_denom = (scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8) ? scaleDenom : 1;
  cinfo.dct_method = JDCT_ISLOW;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (packed) {
    // CMYK goes through its profile row by row into 32-bit rows.
    src.unpackable = cmyk;
    if (src.unpackable) return true;
  }
  src.icc = JoinIccChunks(cinfo);
  if (sink) src.toSrgb = MakeToSrgb(src.icc);
  // A sink that would rather have red, green, blue gets them straight from
  // the library, unless a profile must convert the rows first.
  const TPackedOrder order =
      sink && !src.toSrgb && sink->Order() == TPackedOrder::kRgb ? TPackedOrder::kRgb : TPackedOrder::kBgr;
  cinfo.out_color_space = cmyk                          ? JCS_CMYK
                          : order == TPackedOrder::kRgb ? JCS_RGB
                          : packed                      ? JCS_EXT_BGR
                                                        : JCS_EXT_BGRA;
  const uint64_t perByte =
      kJpegPixelsPerByte * (cinfo.arith_code ? kJpegArithmeticFactor : 1);
  // The budget counts full-size pixels; a scaled decode gets the same share of rows.
  const int fullRows = RowsWithinBudget(width, height, SaturatingMul(size, perByte), "JPEG");
  jpeg_start_decompress(&cinfo);
  const unsigned rows = std::min<unsigned>(
      cinfo.output_height,
      unsigned((uint64_t(fullRows) * cinfo.output_height + uint64_t(height) - 1) / uint64_t(height)));
  const int band = sink ? int(std::min<unsigned>(rows, kSinkBandRows)) : int(rows);
  if (packed && !sink)
    packed->SetSize(int(cinfo.output_width), int(rows));
  else if (!packed)
    out.SetSize(int(cinfo.output_width), int(rows));
  if (cmyk) cmykRow.resize(size_t(cinfo.output_width) * 4);
  const bool inverted = cinfo.saw_Adobe_marker;
  src.cmykOut = cmyk;
  if (cmyk) src.cmykProfile = TCmykToSrgb::Make(src.icc, inverted);
  const TCmykToSrgb* cmykProfile = src.cmykProfile.get();
  if (sink) {
    sink->Begin(int(cinfo.output_width), int(rows));
  } else if (options.Follower && !packed) {
    src.finisher.Start(out, *options.Follower, cmyk ? nullptr : MakeToSrgb(src.icc));
  }
  while (cinfo.output_scanline < rows) {
    ThrowIfStopped(options, "JPEG");
    const int y = int(cinfo.output_scanline);
    if (sink) {
      // The sink may have left a buffer of its own: sized again at each band.
      if (y % band == 0) packed->SetSize(int(cinfo.output_width), std::min(band, int(rows) - y));
      JSAMPROW row = packed->ScanLine(y % band);
      jpeg_read_scanlines(&cinfo, &row, 1);
      const int done = y + 1;
      if (done % band != 0 && done != int(rows)) continue;
      if (src.toSrgb) ApplyToPacked(*src.toSrgb, *packed);
      sink->Rows(*packed, order);
    } else if (cmyk) {
      JSAMPROW row = cmykRow.data();
      jpeg_read_scanlines(&cinfo, &row, 1);
      if (cmykProfile)
        cmykProfile->Row(cmykRow.data(), out.ScanLine(y), int(cinfo.output_width));
      else
        ConvertCmykRow(cmykRow.data(), out.ScanLine(y), int(cinfo.output_width), inverted);
    } else {
      JSAMPROW row = packed ? packed->ScanLine(y) : reinterpret_cast<JSAMPROW>(out.ScanLine(y));
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    if (src.finisher.Started() && (y + 1) % kSinkBandRows == 0) src.finisher.Decoded(y + 1);
  }
  if (src.finisher.Started()) {
    src.finisher.Decoded(int(rows));
    src.finisher.Wait();
  }
  if (rows < cinfo.output_height) {
    src.err.cropped = true;  // the rows past the budget are not there
    jpeg_abort_decompress(&cinfo);
  } else {
    jpeg_finish_decompress(&cinfo);
  }
  return true;
}

// How a decode ended: the picture is whole, or incomplete with what was read.
TDecodeResult Outcome(const TJpegSource& src, bool progressive, unsigned outputRows) {
  // A sequential stream that ends inside its first row of blocks shows
  // nothing but the library's grey; a progressive one has all rows from its
  // first scan on.
  // A stream that lacks no more than its end marker is whole.
  const bool ended = src.err.endedEarly && (progressive || src.err.rowAtEnd < outputRows);
  if (ended && !progressive && src.err.rowAtEnd == 0)
    throw EImageError("JPEG: the file ends before the first row");
  return {ended || src.err.cropped};
}

// Runs run(src) and destroys the decompressor on every path; throws the
// library's message when the decode failed.
template <class TRun>
TDecodeResult Decode(TJpegSource& src, TRun run) {
  bool ok = false;
  bool progressive = false;
  unsigned outputRows = 0;
  try {
    ok = run();
    progressive = src.cinfo.progressive_mode;
    outputRows = src.cinfo.total_iMCU_rows;
  } catch (...) {  // size check, allocation or stop
    jpeg_destroy_decompress(&src.cinfo);
    throw;
  }
  jpeg_destroy_decompress(&src.cinfo);
  if (!ok && src.err.stopped) throw EDecodeStopped("JPEG: decoding was stopped");
  if (!ok) throw EImageError(std::string("JPEG: ") + src.err.message);
  if (src.unpackable) return {};
  return Outcome(src, progressive, outputRows);
}

}  // namespace

TDecodeResult DecodeJpeg(const uint8_t* data, size_t size, TBitmap32& out, int scaleDenom,
                         const TDecodeOptions& options) {
  if (size == 0) throw EImageError("JPEG: the file is empty");
  TJpegSource src;
  int w = 0, h = 0;
  const TDecodeResult result =
      Decode(src, [&] { return RunDecode(src, data, size, out, scaleDenom, false, w, h, options); });
  // CMYK went through its profile row by row, and a followed decode's rows
  // went to sRGB as they came; RGB and grey are converted here, once the
  // picture is whole.
  if (src.cmykOut || src.finisher.Started() || !ConvertToSrgb(out, src.icc)) out.Changed();
  return result;
}

namespace {

// The decode of a file read a chunk at a time: into out, or into packed when
// it is given, or through packed into sink (see RunDecode). False when packed
// rows cannot hold the picture.
bool DecodeFile(const std::string& path, TBitmap32& out, TPackedBitmap* packed, int scaleDenom,
                const TDecodeOptions& options, TDecodeResult& result, TPackedRowSink* sink = nullptr) {
  uint64_t size = 0;
  TFileHandle file;
  try {
    file = OpenRegularFile(path, size);
  } catch (const EFileError& e) {
    throw EImageError(std::string("JPEG: ") + e.what());
  }
  if (size == 0) throw EImageError("JPEG: the file is empty");
  TJpegSource src;
  TJpegFileFeed feed;
  feed.fd = file.Get();
  feed.path = &path;
  feed.err = &src.err;
  int w = 0, h = 0;
  const TDecodeResult decoded = Decode(src, [&] {
    return RunDecode(src, nullptr, size_t(size), out, scaleDenom, false, w, h, options, &feed, packed, sink);
  });
  if (src.unpackable) return false;
  if (packed) {
    if (!sink) ConvertToSrgb(*packed, src.icc);  // a sink's bands went to sRGB on their way out
  } else if (src.cmykOut || src.finisher.Started() || !ConvertToSrgb(out, src.icc)) {
    out.Changed();
  }
  result = decoded;
  return true;
}

}  // namespace

TDecodeResult DecodeJpegFile(const std::string& path, TBitmap32& out, int scaleDenom,
                             const TDecodeOptions& options) {
  TDecodeResult result;
  DecodeFile(path, out, nullptr, scaleDenom, options, result);
  return result;
}

bool DecodeJpegPacked(const std::string& path, TPackedBitmap& out, TDecodeResult& result,
                      const TDecodeOptions& options) {
  TBitmap32 unused;
  return DecodeFile(path, unused, &out, 1, options, result);
}

bool DecodeJpegPackedRows(const std::string& path, TPackedRowSink& sink, TDecodeResult& result,
                          const TDecodeOptions& options) {
  TBitmap32 unused;
  TPackedBitmap band;
  return DecodeFile(path, unused, &band, 1, options, result, &sink);
}

namespace {

class TJpegReader final : public TPictureReader {
 public:
  std::string Name() const override { return "JPEG"; }
  TDecodeResult Load(TByteSpan bytes, TBitmap32& bitmap,
                     const TDecodeOptions& options) const override {
    return DecodeJpeg(bytes.data(), bytes.size(), bitmap, 1, options);
  }
  TPictureSize QuerySize(TByteSpan bytes) const override {
    TPictureSize s;
    ReadJpegSize(bytes.data(), bytes.size(), s.Width, s.Height);
    return s;
  }
  THeadRead SizeQueryHead() const override { return kNearStart; }
  // A JPEG is decoded as it is read: no copy of a whole photo file is held.
  bool LoadStreamed(const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options,
                    TDecodeResult& result) const override {
    result = DecodeJpegFile(path, bitmap, 1, options);
    return true;
  }
  bool LoadPacked(const std::string& path, TPackedBitmap& packed, const TDecodeOptions& options,
                  TDecodeResult& result) const override {
    return DecodeJpegPacked(path, packed, result, options);
  }
  bool LoadPackedRows(const std::string& path, TPackedRowSink& sink, const TDecodeOptions& options,
                      TDecodeResult& result) const override {
    return DecodeJpegPackedRows(path, sink, result, options);
  }
};

}  // namespace

std::unique_ptr<TPictureReader> MakeJpegReader(std::string_view) {
  return std::make_unique<TJpegReader>();
}

void ReadJpegSize(const uint8_t* data, size_t size, int& width, int& height) {
  if (size == 0) throw EImageError("JPEG: the file is empty");
  TJpegSource src;
  TBitmap32 unused;
  const bool ok = RunDecode(src, data, size, unused, 1, true, width, height);
  jpeg_destroy_decompress(&src.cinfo);
  if (!ok && src.err.stopped) throw EDecodeStopped("JPEG: decoding was stopped");
  if (!ok) throw EImageError(std::string("JPEG: ") + src.err.message);
}

}  // namespace lumaro
