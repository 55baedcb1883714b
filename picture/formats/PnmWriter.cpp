#include "picture/formats/PnmWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "picture/PackedBitmap.h"
#include "picture/formats/ImageOut.h"

namespace lumaro {

namespace {

// The pixmap file being written: the header, then rows in order. Rows go out
// in blocks of about 4 MB: few system calls, and a buffer small enough to
// stay warm instead of a fresh picture-sized one to fault in.
class TPpmOut final : public TPackedRowSink {
 public:
  TPpmOut(int fd, const std::string& path) : fd_(fd), path_(path) {}

  void Begin(int width, int height) override {
    if (began_) throw EImageError("PPM: the picture began twice");
    if (width <= 0 || height <= 0) throw EImageError("PPM: the picture is empty");
    began_ = true;
    width_ = width;
    height_ = height;
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    const size_t rowBytes = size_t(width) * 3;
    rowsPerBlock_ = int(std::max<size_t>(1, (size_t(4) << 20) / rowBytes));
    block_.resize(header.size() + rowBytes * size_t(std::min(rowsPerBlock_, height)) + 1);
    std::memcpy(block_.data(), header.data(), header.size());
    used_ = header.size();
  }

  // Writes the next n rows; packRow(k, out) puts the k-th of them as red,
  // green, blue bytes at out, and may write one byte beyond them.
  template <class TPackRow>
  void Put(int n, TPackRow packRow) {
    if (!began_ || n > height_ - written_) throw EImageError("PPM: more rows than the picture has");
    const size_t rowBytes = size_t(width_) * 3;
    for (int k0 = 0; k0 < n; k0 += rowsPerBlock_) {
      const int k1 = std::min(n, k0 + rowsPerBlock_);
      uint8_t* d = block_.data() + used_;
      for (int k = k0; k < k1; ++k, d += rowBytes) packRow(k, d);
      WriteAllBytes(fd_, block_.data(), size_t(d - block_.data()), path_, "PPM");
      used_ = 0;
    }
    written_ += n;
  }

  void Rows(const TPackedBitmap& band) override {
    if (band.Width() != width_) throw EImageError("PPM: a band of rows of another width");
    const int w = width_;
    Put(band.Height(), [&](int k, uint8_t* d) {
      const uint8_t* s = band.ScanLine(k);
      for (int x = 0; x < w; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    });
  }

  bool Began() const { return began_; }
  // A file whose rows stop short of its header's height is no pixmap.
  void Finish() const {
    if (written_ != height_) throw EImageError("PPM: the picture ended before its last row");
  }

 private:
  int fd_;
  const std::string& path_;
  bool began_ = false;
  int width_ = 0, height_ = 0;
  int written_ = 0;
  int rowsPerBlock_ = 1;
  std::vector<uint8_t> block_;
  size_t used_ = 0;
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
