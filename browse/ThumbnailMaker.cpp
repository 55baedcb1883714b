#include "browse/ThumbnailMaker.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/ByteSource.h"
#include "base/FileIO.h"
#include "base/ImageError.h"
#include "browse/ThumbnailCache.h"
#include "picture/ImageFormats.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/JpegSegments.h"
#include "picture/formats/RawReader.h"
#include "picture/formats/TiffDirectory.h"
#include "picture/formats/TiffTags.h"

namespace lumaro {

namespace {

// The EXIF block is one APP1 segment of at most 64 KiB near the start of the
// file; this much covers it and the frame header in nearly every photo.
constexpr size_t kHeadBytes = 256 * 1024;

// A SHORT or LONG value held in the entry itself.
bool EntryNumber(const TIfdEntry& e, bool motorola, uint32_t& v) {
  if (e.Type == kTiffShort) v = e.ValueU16(motorola);
  else if (e.Type == kTiffLong) v = e.ValueU32(motorola);
  else return false;
  return true;
}

bool IsJpegName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif";
}

// Reads up to limit bytes of the file (all of it, up to the file layer's cap,
// for limit 0) into buf, reusing its memory. Returns the file's whole size.
size_t ReadInto(const std::string& path, std::vector<uint8_t>& buf, size_t limit) {
  try {
    uint64_t total = 0;
    const TFileHandle file = OpenRegularFile(path, total);
    if (limit == 0 && total > kDefaultReadCap)
      throw EFileError("cannot read \"" + path + "\": the file is larger than " +
                           std::to_string(kDefaultReadCap) + " bytes",
                       0);
    const size_t want = size_t(limit ? std::min<uint64_t>(limit, total) : total);
    buf.resize(want);
    buf.resize(ReadAt(file.Get(), 0, buf.data(), want, path));
    return size_t(total);
  } catch (const EFileError& e) {
    throw EImageError(e.what());
  }
}

// Average of the brightest channel over an area: dark bars stay under it
// even with the ringing that JPEG compression leaves beside an edge.
double MeanMaxChannel(const TBitmap32& b, int x0, int y0, int x1, int y1) {
  if (x1 <= x0 || y1 <= y0) return 0;
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    const TColor32* row = b.ScanLine(y);
    for (int x = x0; x < x1; ++x)
      sum += std::max({RedOf(row[x]), GreenOf(row[x]), BlueOf(row[x])});
  }
  return sum / (double(x1 - x0) * double(y1 - y0));
}

constexpr double kDarkBar = 24.0;

// width x height made to fit side x side, aspect kept, rounded to nearest; a
// picture within the fit keeps its size.
TThumbSize FitSize(int width, int height, int side) {
  if (width <= side && height <= side) return {width, height};
  const int longer = std::max(width, height);
  return {std::max(1, int((int64_t(width) * side + longer / 2) / longer)),
          std::max(1, int((int64_t(height) * side + longer / 2) / longer))};
}

struct TWeights {
  std::vector<int> First;
  std::vector<int> Count;
  std::vector<float> W;  // Count[i] weights for output i, from offset Start[i]
  std::vector<size_t> Start;
};

// Filter weights along one axis: output i covers [lo + i*s, lo + (i+1)*s) of
// the source with s = len / out; area coverage when s >= 1, a tent otherwise.
void MakeWeights(int lo, int len, int out, int srcLimit, TWeights& w) {
  w.First.assign(size_t(out), 0);
  w.Count.assign(size_t(out), 0);
  w.Start.assign(size_t(out), 0);
  w.W.clear();
  const double s = double(len) / out;
  for (int i = 0; i < out; ++i) {
    w.Start[size_t(i)] = w.W.size();
    if (s >= 1.0) {
      const double a = lo + i * s, b = lo + (i + 1) * s;
      int j0 = int(std::floor(a)), j1 = int(std::ceil(b)) - 1;
      j0 = std::clamp(j0, 0, srcLimit - 1);
      j1 = std::clamp(j1, j0, srcLimit - 1);
      double total = 0;
      const size_t at = w.W.size();
      for (int j = j0; j <= j1; ++j) {
        const double cover = std::min(b, double(j + 1)) - std::max(a, double(j));
        const float f = float(std::max(cover, 0.0));
        w.W.push_back(f);
        total += f;
      }
      if (total <= 0) {
        w.W.resize(at);
        w.W.push_back(1.0f);
        total = 1;
        j1 = j0;
      }
      for (size_t k = at; k < w.W.size(); ++k) w.W[k] = float(w.W[k] / total);
      w.First[size_t(i)] = j0;
      w.Count[size_t(i)] = j1 - j0 + 1;
    } else {
      const double pos = lo + (i + 0.5) * s - 0.5;
      int j0 = int(std::floor(pos));
      double f = pos - j0;
      const int lowEdge = lo, highEdge = std::min(lo + len, srcLimit) - 1;
      if (j0 < lowEdge) {
        j0 = lowEdge;
        f = 0;
      }
      if (j0 >= highEdge) {
        j0 = highEdge;
        f = 0;
      }
      w.First[size_t(i)] = j0;
      if (f > 0) {
        w.W.push_back(float(1 - f));
        w.W.push_back(float(f));
        w.Count[size_t(i)] = 2;
      } else {
        w.W.push_back(1.0f);
        w.Count[size_t(i)] = 1;
      }
    }
  }
}

}  // namespace

TThumbSize ThumbnailSize(int width, int height, int box) {
  if (width <= 0 || height <= 0 || box <= 0) return {};
  const double r = double(width) / double(height);
  // nearbyint rounds halves to even in the default rounding mode.
  if (r > 1) return {box, std::max(1, int(std::nearbyint(box / r)))};
  return {std::max(1, int(std::nearbyint(box * r))), box};
}

bool FindExifThumbnail(const uint8_t* data, size_t size, size_t& offset, size_t& length) {
  // The EXIF reader's own walk to the block, IFD0 and IFD1, so that the strip
  // and the EXIF dialog agree on which files have a thumbnail.
  TByteSource src;
  src.AssignMemory(data, size);
  uint64_t base = 0, entries = 0;
  TIfd0 ifd0;
  uint32_t ifd1 = 0;
  uint16_t count = 0;
  if (!FindExifBlock(src, base) || !ReadIfd0(src, base, ifd0) ||
      !ReadNextIfdOffset(src, ifd0, ifd1) || !ReadIfd1(src, base, ifd0.Motorola, ifd1, entries, count))
    return false;
  int64_t start = 0, declared = 0;
  bool haveStart = false, haveLength = false;
  for (uint32_t i = 0; i < count; ++i) {
    TIfdEntry e;
    if (!ReadIfdEntry(src, entries + 12 * uint64_t(i), ifd0.Motorola, e)) break;
    uint32_t v = 0;
    if (!EntryNumber(e, ifd0.Motorola, v)) continue;
    if (e.Tag == kTagThumbOffset && !haveStart) {
      start = v;
      haveStart = true;
    } else if (e.Tag == kTagThumbLength && !haveLength) {
      declared = v;
      haveLength = true;
    }
  }
  // Unlike the EXIF reader, no whole file for a length of 0 (that would be
  // the picture itself) and no thumbnail cut short by the end of the data.
  uint64_t at = 0, bytes = 0;
  if (!ThumbnailBytes(size, base, start, declared, false, at, bytes)) return false;
  if (bytes != uint64_t(declared) || bytes < 4) return false;
  uint8_t soi[2];
  if (!src.Read(at, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
  offset = size_t(at);
  length = size_t(bytes);
  return true;
}

bool FindJpegFrameSize(const uint8_t* data, size_t size, int& width, int& height) {
  TByteSource src;
  src.AssignMemory(data, size);
  TJpegWalkRules rules;
  rules.ResyncOnStrayBytes = false;
  rules.StandaloneMarkers = true;
  rules.WholeSegmentsOnly = true;
  return WalkJpegSegments(src, rules, [&](const TJpegSegment& s) {
    const bool sof = s.Marker >= 0xC0 && s.Marker <= 0xCF && s.Marker != 0xC4 &&
                     s.Marker != 0xC8 && s.Marker != 0xCC;
    uint16_t h = 0, w = 0;
    if (!sof || s.Length < 7 || !src.U16(s.Body + 1, true, h) || !src.U16(s.Body + 3, true, w))
      return TWalk::Next;
    height = h;
    width = w;
    return TWalk::Found;
  }) && width > 0 && height > 0;
}

TArea FindPictureArea(const TBitmap32& thumb, int pictureWidth, int pictureHeight) {
  const int tw = thumb.Width(), th = thumb.Height();
  const TArea whole{0, 0, tw, th};
  if (tw <= 0 || th <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return whole;
  const double r = double(pictureWidth) / pictureHeight;
  if (double(tw) / th < r) {
    // Bars above and below.
    const int ch = std::clamp(int(std::lround(tw / r)), 1, th);
    const int top = (th - ch) / 2, bottom = th - ch - top;
    if (top < 2 || bottom < 2) return whole;
    // Leave out the row next to the picture, where compression smears it.
    if (MeanMaxChannel(thumb, 0, 0, tw, top - 1) > kDarkBar ||
        MeanMaxChannel(thumb, 0, th - bottom + 1, tw, th) > kDarkBar)
      return whole;
    return {0, top, tw, ch};
  }
  const int cw = std::clamp(int(std::lround(th * r)), 1, tw);
  const int left = (tw - cw) / 2, right = tw - cw - left;
  if (left < 2 || right < 2) return whole;
  if (MeanMaxChannel(thumb, 0, 0, left - 1, th) > kDarkBar ||
      MeanMaxChannel(thumb, tw - right + 1, 0, tw, th) > kDarkBar)
    return whole;
  return {left, 0, cw, th};
}

void ReduceToBox(const TBitmap32& src, const TArea& area, int width, int height, TBitmap32& dst,
                 std::vector<float>& tmp) {
  if (src.Empty() || area.Width <= 0 || area.Height <= 0 || width <= 0 || height <= 0)
    throw EImageError("thumbnail: nothing to reduce");
  TWeights wx, wy;
  MakeWeights(area.Left, area.Width, width, src.Width(), wx);
  MakeWeights(area.Top, area.Height, height, src.Height(), wy);
  // The source rows the vertical pass needs.
  int y0 = src.Height(), y1 = 0;
  for (int i = 0; i < height; ++i) {
    y0 = std::min(y0, wy.First[size_t(i)]);
    y1 = std::max(y1, wy.First[size_t(i)] + wy.Count[size_t(i)]);
  }
  const size_t rowFloats = size_t(width) * 4;
  tmp.resize(size_t(y1 - y0) * rowFloats);
  // Horizontal pass, premultiplied by alpha.
  for (int y = y0; y < y1; ++y) {
    const TColor32* row = src.ScanLine(y);
    float* out = tmp.data() + size_t(y - y0) * rowFloats;
    for (int i = 0; i < width; ++i) {
      const float* w = wx.W.data() + wx.Start[size_t(i)];
      const TColor32* p = row + wx.First[size_t(i)];
      float a = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < wx.Count[size_t(i)]; ++k) {
        const TColor32 c = p[k];
        const float wa = w[k] * float(AlphaOf(c));
        a += wa;
        r += wa * float(RedOf(c));
        g += wa * float(GreenOf(c));
        b += wa * float(BlueOf(c));
      }
      out[4 * i] = a;
      out[4 * i + 1] = r;
      out[4 * i + 2] = g;
      out[4 * i + 3] = b;
    }
  }
  dst.SetSize(width, height);
  for (int j = 0; j < height; ++j) {
    const float* w = wy.W.data() + wy.Start[size_t(j)];
    const int first = wy.First[size_t(j)] - y0;
    TColor32* out = dst.ScanLine(j);
    for (int i = 0; i < width; ++i) {
      float a = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < wy.Count[size_t(j)]; ++k) {
        const float* px = tmp.data() + size_t(first + k) * rowFloats + size_t(4 * i);
        a += w[k] * px[0];
        r += w[k] * px[1];
        g += w[k] * px[2];
        b += w[k] * px[3];
      }
      if (a <= 0.5f) {
        out[i] = 0;
        continue;
      }
      const auto chan = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
      out[i] = Color32(chan(r / a), chan(g / a), chan(b / a), chan(a));
    }
  }
  dst.Changed();
}

TThumbnailMaker::TThumbnailMaker()
    : LoadFull([](const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options) {
        LoadPicture(path, bitmap, options);
      }) {}

bool TThumbnailMaker::TryExif(const uint8_t* data, size_t size, int width, int height,
                              TBitmap32& out, const TDecodeOptions& options) {
  size_t offset = 0, length = 0;
  if (!FindExifThumbnail(data, size, offset, length)) return false;
  try {
    if (DecodeJpeg(data + offset, length, embedded_, 1, options).Incomplete) return false;
  } catch (const EDecodeStopped&) {
    throw;
  } catch (const EImageError&) {
    return false;  // a damaged thumbnail: the picture itself may still be fine
  }
  const TThumbSize box = ThumbnailSize(width, height, Box);
  const TArea area = FindPictureArea(embedded_, width, height);
  if (area.Width < box.Width || area.Height < box.Height) return false;
  // A thumbnail turned against the picture (left behind by an editor that
  // rotated only the picture) is no picture of it.
  const double ratio = (double(area.Width) / area.Height) / (double(width) / height);
  if (ratio > 1.5 || ratio < 1 / 1.5) return false;
  ReduceToBox(embedded_, area, box.Width, box.Height, out, tmp_);
  Remember(&embedded_, area, width, height);
  return true;
}

void TThumbnailMaker::Remember(const TBitmap32* source, const TArea& area, int width, int height) {
  source_ = source;
  sourceArea_ = area;
  pictureSize_ = {width, height};
}

bool TThumbnailMaker::SharedPicture(int side, TBitmap32& out, int& pictureWidth,
                                    int& pictureHeight) {
  const int w = pictureSize_.Width, h = pictureSize_.Height;
  if (!source_ || source_->Empty() || w <= 0 || h <= 0 || side <= 0) return false;
  const TThumbSize fit = FitSize(w, h, side);
  if (sourceArea_.Width < fit.Width || sourceArea_.Height < fit.Height) return false;
  ReduceToBox(*source_, sourceArea_, fit.Width, fit.Height, out, tmp_);
  pictureWidth = w;
  pictureHeight = h;
  return true;
}

TThumbSource TThumbnailMaker::Make(const std::string& path, TBitmap32& out,
                                   const std::atomic<bool>* stop) {
  TDecodeOptions options;
  options.Stop = stop;
  source_ = nullptr;
  // A whole file read for a decode goes once the thumbnail is made: the
  // worker keeps no photo's worth of memory between files.
  struct TTrim {
    std::vector<uint8_t>& bytes;
    ~TTrim() {
      if (bytes.capacity() > 4 * kHeadBytes) std::vector<uint8_t>().swap(bytes);
    }
  } trim{bytes_};
  if (IsJpegName(path)) {
    try {
      const size_t total = ReadInto(path, bytes_, kHeadBytes);
      int width = 0, height = 0;
      bool sized = FindJpegFrameSize(bytes_.data(), bytes_.size(), width, height);
      if (sized && TryExif(bytes_.data(), bytes_.size(), width, height, out, options))
        return TThumbSource::ExifThumbnail;
      if (!sized && total > bytes_.size()) {
        // The frame header lies beyond the head, behind large segments.
        ReadInto(path, bytes_, 0);
        sized = FindJpegFrameSize(bytes_.data(), bytes_.size(), width, height);
        if (sized && TryExif(bytes_.data(), bytes_.size(), width, height, out, options))
          return TThumbSource::ExifThumbnail;
      }
      if (!sized) ReadJpegSize(bytes_.data(), bytes_.size(), width, height);
      const bool whole = bytes_.size() >= total;
      const TThumbSize box = ThumbnailSize(width, height, Box);
      // The smallest DCT scale whose picture still covers the box, and the
      // shared cache's size for that box (128 or 256 pixels), so that the
      // decode can be stored there.
      const TThumbSize fit = FitSize(width, height, SharedSide(SharedSizeForBox(Box)));
      const int coverW = std::max(box.Width, fit.Width), coverH = std::max(box.Height, fit.Height);
      int denom = 8;
      while (denom > 1 &&
             ((width + denom - 1) / denom < coverW || (height + denom - 1) / denom < coverH))
        denom /= 2;
      // The rest of a large file is decoded as it is read, not held whole.
      if (whole)
        DecodeJpeg(bytes_.data(), bytes_.size(), decoded_, denom, options);
      else
        DecodeJpegFile(path, decoded_, denom, options);
      ReduceToBox(decoded_, {0, 0, decoded_.Width(), decoded_.Height()}, box.Width, box.Height,
                  out, tmp_);
      Remember(&decoded_, {0, 0, decoded_.Width(), decoded_.Height()}, width, height);
      return TThumbSource::ScaledDecode;
    } catch (const EDecodeStopped&) {
      throw;
    } catch (const EImageError&) {
      // Not decodable here: the viewer's own loader has the last word.
    }
  }
  if (dynamic_cast<const TRawReader*>(FindReader(path))) {
    // A camera's own previews: the smallest that fills the box is decoded
    // instead of the largest the viewer shows (or the raw data itself).
    ReadInto(path, bytes_, 0);
    const bool preview = DecodeRawThumbnail(bytes_, Box, decoded_, stop);
    const TThumbSize box = ThumbnailSize(decoded_.Width(), decoded_.Height(), Box);
    if (box.Width == 0) throw EImageError("the picture is empty");
    ReduceToBox(decoded_, {0, 0, decoded_.Width(), decoded_.Height()}, box.Width, box.Height, out, tmp_);
    return preview ? TThumbSource::ScaledDecode : TThumbSource::FullDecode;
  }
  LoadFull(path, decoded_, options);
  const TThumbSize box = ThumbnailSize(decoded_.Width(), decoded_.Height(), Box);
  if (box.Width == 0) throw EImageError("the picture is empty");
  ReduceToBox(decoded_, {0, 0, decoded_.Width(), decoded_.Height()}, box.Width, box.Height, out,
              tmp_);
  Remember(&decoded_, {0, 0, decoded_.Width(), decoded_.Height()}, decoded_.Width(),
           decoded_.Height());
  return TThumbSource::FullDecode;
}

}  // namespace lumaro
