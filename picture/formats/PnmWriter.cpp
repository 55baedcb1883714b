#include "picture/formats/PnmWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "base/SideThread.h"
#include "picture/PackedBitmap.h"
#include "picture/formats/ImageOut.h"

namespace lumaro {

namespace {

// The pixmap file being written: the header, then rows in order, either
// from a whole picture (Put) or a band at a time as a decoder makes them
// (Rows). A whole picture's rows go out in blocks of about 4 MB: few system
// calls, and a buffer small enough to stay warm instead of a fresh
// picture-sized one to fault in.
class TPpmOut final : public TPackedRowSink {
 public:
  TPpmOut(int fd, const std::string& path) : fd_(fd), path_(path) {}

  void Begin(int width, int height) override {
    if (began_) throw EImageError("PPM: the picture began twice");
    if (width <= 0 || height <= 0) throw EImageError("PPM: the picture is empty");
    began_ = true;
    width_ = width;
    height_ = height;
    header_ = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  }

  // Writes the next n rows; packRow(k, out) puts the k-th of them as red,
  // green, blue bytes at out, and may write one byte beyond them.
  template <class TPackRow>
  void Put(int n, TPackRow packRow) {
    if (!began_ || n > height_ - written_) throw EImageError("PPM: more rows than the picture has");
    const size_t rowBytes = size_t(width_) * 3;
    const int rowsPerBlock = int(std::max<size_t>(1, (size_t(4) << 20) / rowBytes));
    std::vector<uint8_t> block(header_.size() + rowBytes * size_t(std::min(rowsPerBlock, n)) + 1);
    std::memcpy(block.data(), header_.data(), header_.size());
    size_t used = header_.size();
    header_.clear();
    for (int k0 = 0; k0 < n; k0 += rowsPerBlock) {
      const int k1 = std::min(n, k0 + rowsPerBlock);
      uint8_t* d = block.data() + used;
      for (int k = k0; k < k1; ++k, d += rowBytes) packRow(k, d);
      WriteAllBytes(fd_, block.data(), size_t(d - block.data()), path_, "PPM");
      used = 0;
    }
    written_ += n;
  }

  TPackedOrder Order() const override { return TPackedOrder::kRgb; }

  // The band goes to the file on the side thread while the decoder makes the
  // next one in the buffer the last band was written from: the copy into
  // the page cache and the start of its write-back cost the decoder nothing.
  void Rows(TPackedBitmap& band, TPackedOrder order) override {
    if (!began_ || band.Height() > height_ - written_)
      throw EImageError("PPM: more rows than the picture has");
    if (band.Width() != width_) throw EImageError("PPM: a band of rows of another width");
    writer_.Wait();  // the spare buffer is free again
    if (!header_.empty()) {
      WriteAllBytes(fd_, header_.data(), header_.size(), path_, "PPM");
      header_.clear();
    }
    spare_.Swap(band);
    written_ += spare_.Height();
    writer_.Post([this, order] {
      const size_t bytes = spare_.RowBytes() * size_t(spare_.Height());
      uint8_t* p = spare_.ScanLine(0);
      if (order == TPackedOrder::kBgr)
        for (size_t i = 0; i < bytes; i += 3) std::swap(p[i], p[i + 2]);
      WriteAllBytes(fd_, p, bytes, path_, "PPM");
    });
  }

  bool Began() const { return began_; }
  // A file whose rows stop short of its header's height is no pixmap.
  void Finish() {
    writer_.Wait();
    if (written_ != height_) throw EImageError("PPM: the picture ended before its last row");
  }

 private:
  int fd_;
  const std::string& path_;
  bool began_ = false;
  int width_ = 0, height_ = 0;
  int written_ = 0;      // rows handed over
  std::string header_;   // until it is written
  TPackedBitmap spare_;  // the band being written
  TSideThread writer_;   // after spare_: ends before it
};

// Thrown through the atomic writer to leave the target as it was when the
// rows' producer declines.
struct TDeclined {};

}  // namespace

void WritePpm(const TBitmap32& bitmap, const std::string& path) {
  if (bitmap.Empty()) throw EImageError("PPM: the picture is empty");
  const int w = bitmap.Width();
  WritePictureFile(path, "PPM", [&](int fd) {
    TPpmOut out(fd, path);
    out.Begin(w, bitmap.Height());
    out.Put(bitmap.Height(), [&](int y, uint8_t* d) {
      const TColor32* s = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x, d += 3) {
        // 0xAARRGGBB byte-swapped and shifted is R, G, B, 0 in memory; the
        // next pixel overwrites the 0 (the block has one spare byte).
        const uint32_t rgb = __builtin_bswap32(s[x]) >> 8;
        std::memcpy(d, &rgb, 4);
      }
    });
  });
}

bool WritePpmRows(const std::string& path, const std::function<bool(TPackedRowSink&)>& produce) {
  try {
    WritePictureFile(path, "PPM", [&](int fd) {
      TPpmOut out(fd, path);
      if (!produce(out)) {
        if (out.Began()) throw EImageError("PPM: the picture was given up after its first rows");
        throw TDeclined{};
      }
      out.Finish();
    });
  } catch (const TDeclined&) {
    return false;
  }
  return true;
}

}  // namespace lumaro
