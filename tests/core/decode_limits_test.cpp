// What a decode may cost and how it ends: headers that claim a huge picture
// in a few hundred bytes fail cleanly everywhere (readers, lumaro-cli info
// and convert, the thumbnail maker) without the memory they claim; small
// files that legitimately fill a large picture still decode; a stop request
// ends a decode with rows left; pictures cut short are reported; and a
// convert whose write fails leaves the old target alone.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Dispatcher.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailMaker.h"
#include "picture/ImageFormats.h"
#include "picture/formats/BmpReader.h"
#include "picture/formats/GifReader.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/PnmReader.h"
#include "picture/formats/TiffReader.h"
#include "support/WaitUntil.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro {
namespace {
namespace decode_limits_test {

namespace fs = std::filesystem;

constexpr uint32_t kHuge = 16000;

std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }

// A bitmap file header and a 40-byte info header; pixels follow at offset.
std::string BmpHeaders(uint32_t w, uint32_t h, int bpp, uint32_t compression, uint32_t paletteSize) {
  const uint32_t offset = 14 + 40 + paletteSize * 4;
  std::string f = "BM" + Le32(0) + Le32(0) + Le32(offset);
  f += Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(uint32_t(bpp)) + Le32(compression) + Le32(0) +
       Le32(2835) + Le32(2835) + Le32(paletteSize) + Le32(0);
  for (uint32_t i = 0; i < paletteSize; ++i) f += Le32(i * 0x010101u);
  return f;
}

// 24-bit rows, 100 bytes in all.
std::string HostileBmp() {
  std::string f = BmpHeaders(kHuge, kHuge, 24, 0, 0);
  f.resize(100, '\x7f');
  return f;
}

// Run-length data that ends at once.
std::string HostileRleBmp() { return BmpHeaders(kHuge, kHuge, 8, 1, 2) + std::string("\x00\x00\x00\x01", 4); }

// A screen and a first frame of 16000 x 16000 with a few bytes of LZW data.
std::string HostileGif() {
  std::string f = "GIF89a" + Le16(kHuge) + Le16(kHuge) + std::string("\x80\x00\x00", 3);
  f += std::string("\x00\x00\x00\xff\xff\xff", 6);  // two colours
  f += "," + Le16(0) + Le16(0) + Le16(kHuge) + Le16(kHuge) + std::string("\x00", 1);
  f += std::string("\x02\x02\x44\x01\x00;", 6);
  return f;
}

// One directory of an 8-bit grey picture in a single strip that the file
// does not hold; compression as given.
std::string HostileTiff(uint16_t compression) {
  struct TEntry {
    uint16_t tag, type;
    uint32_t value;
  };
  const TEntry entries[] = {{256, 4, kHuge}, {257, 4, kHuge}, {258, 3, 8},   {259, 3, compression},
                            {262, 3, 1},     {273, 4, 200},   {277, 3, 1},   {278, 4, kHuge},
                            {279, 4, kHuge * kHuge}};
  std::string f = "II" + Le16(42) + Le32(8) + Le16(uint32_t(std::size(entries)));
  for (const TEntry& e : entries) f += Le16(e.tag) + Le16(e.type) + Le32(1) + Le32(e.value);
  f += Le32(0);
  f.resize(250, '\x55');
  return f;
}

struct THostile {
  const char* name;
  const char* file;
  std::string bytes;
  const char* format;  // the error text begins with it
};

std::vector<THostile> HostileFiles() {
  return {{"BMP rows", "huge.bmp", HostileBmp(), "BMP: "},
          {"BMP run-length", "huge-rle.bmp", HostileRleBmp(), "BMP: "},
          {"GIF", "huge.gif", HostileGif(), "GIF: "},
          {"TIFF plain", "huge.tif", HostileTiff(COMPRESSION_NONE), "TIFF: "},
          {"TIFF LZW", "huge-lzw.tif", HostileTiff(COMPRESSION_LZW), "TIFF: "}};
}

struct TChild {
  int status = -1;  // exit status, or -1 when killed by a signal
  long peakKb = 0;  // the child's peak resident memory
  std::string out, err;
};

// Runs lumaro-cli with args, its output to files; fileSizeLimit > 0 caps the
// files it may write (RLIMIT_FSIZE), as a full disk would; stackLimit > 0
// sets RLIMIT_STACK, which is also the size of each new thread's stack.
TChild RunCli(const std::vector<std::string>& args, const test::TTempDir& dir,
              rlim_t fileSizeLimit = 0, rlim_t stackLimit = 0) {
  const std::string outPath = (dir / "child.out").string(), errPath = (dir / "child.err").string();
  const std::string cli = test::CliPath().string();
  std::vector<char*> argv{const_cast<char*>(cli.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails with EFBIG instead
      struct rlimit limit {fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (stackLimit > 0) {
      struct rlimit limit {stackLimit, stackLimit};
      ::setrlimit(RLIMIT_STACK, &limit);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TChild child;
  int status = 0;
  struct rusage usage {};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.peakKb = usage.ru_maxrss;
  }
  child.out = test::ReadFile(outPath);
  child.err = test::ReadFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return child;
}

bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

TEST(DecodeBudget, HugeClaimsInTinyFilesFailEverywhereWithoutTheMemory) {
  test::TTempDir dir;
  for (const THostile& h : HostileFiles()) {
    SCOPED_TRACE(h.name);
    ASSERT_LT(h.bytes.size(), 400u);
    const std::string path = (dir / h.file).string();
    test::WriteFile(path, h.bytes);

    TBitmap32 bitmap;
    try {
      LoadPicture(path, bitmap);
      ADD_FAILURE() << "decoded a picture of " << bitmap.Width() << " x " << bitmap.Height();
    } catch (const EImageError& e) {
      EXPECT_TRUE(StartsWith(e.what(), h.format)) << e.what();
    }
    EXPECT_LT(uint64_t(bitmap.Width()) * uint64_t(bitmap.Height()), uint64_t(4) << 20);

    // The header alone is fine: the size query reports what it claims.
    const TPictureSize claimed = QueryPictureSize(path);
    EXPECT_EQ(claimed.Width, int(kHuge));
    EXPECT_EQ(claimed.Height, int(kHuge));

    // info reads the header only and prints the claim; --check decodes.
    const TChild info = RunCli({"info", path}, dir);
    EXPECT_EQ(info.status, 0);
    EXPECT_TRUE(info.out.ends_with("\t" + std::to_string(kHuge) + "\t" + std::to_string(kHuge) + "\n")) << info.out;
    EXPECT_LT(info.peakKb, 100 * 1024);
    const TChild checked = RunCli({"info", "--check", path}, dir);
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(StartsWith(checked.out, path + "\tERROR\t" + h.format)) << checked.out;
    EXPECT_LT(checked.peakKb, 100 * 1024);

    const std::string target = (dir / "out.bmp").string();
    const TChild convert = RunCli({"convert", path, target}, dir);
    EXPECT_NE(convert.status, 0);
    EXPECT_NE(convert.err.find(h.format), std::string::npos) << convert.err;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_LT(convert.peakKb, 100 * 1024);

    TThumbnailMaker maker;
    TBitmap32 thumb;
    EXPECT_THROW(maker.Make(path, thumb), EImageError);
  }
  // Nothing else was left in the folder (no temporary of a failed convert).
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, HostileFiles().size());
}

// Run-length rows of one colour index: 255 pixels per two bytes, the most the
// code can give, so the file holds just what the budget asks.
std::string FullRleBmp(uint32_t w, uint32_t h) {
  std::string f = BmpHeaders(w, h, 8, 1, 2);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; x += 255) f += std::string{char(std::min<uint32_t>(255, w - x)), char(y & 1)};
    f += std::string("\x00\x00", 2);
  }
  return f + std::string("\x00\x01", 2);
}

// The budget against what files that do hold their pixels give. 16000 wide
// like the hostile files, but 1000 rows, not 16000: a full 16000 x 16000
// picture is a gigabyte of memory, too much for a unit test on a shared
// machine. Each file is small for its picture and fills it legitimately.
TEST(DecodeBudget, SmallFilesThatFillALargePictureStillDecode) {
  constexpr int kW = int(kHuge), kH = 1000;
  const test::TGifOptions gif{false, -1, 2};
  const test::TTiffOptions tiff{test::TTiffColor::kGrey, 8, COMPRESSION_ADOBE_DEFLATE, false, 64};
  struct TCase {
    const char* file;
    std::string bytes;
    std::function<TColor32(int x, int y)> expected;
  };
  const TCase cases[] = {
      {"big.bmp", FullRleBmp(kW, kH), [](int, int y) { return Color32(0, 0, 0) + ((y & 1) ? 0x010101u : 0); }},
      {"big.gif", test::MakeGif(kW, kH, gif), [&](int x, int y) { return test::ExpectedGifPixel(gif, x, y); }},
      {"big.tif", test::MakeTiff(kW, kH, tiff), [&](int x, int y) { return test::ExpectedTiffPixel(tiff, x, y); }},
  };
  test::TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_LT(c.bytes.size(), size_t(kW) * kH / 8);  // far less than a byte a pixel
    const std::string path = (dir / c.file).string();
    test::WriteFile(path, c.bytes);
    TBitmap32 b;
    EXPECT_FALSE(LoadPicture(path, b).Incomplete);
    ASSERT_EQ(b.Width(), kW);
    ASSERT_EQ(b.Height(), kH);
    // Bottom-up BMP rows: row y of the picture is stored row kH - 1 - y.
    const bool bmp = std::string(c.file) == "big.bmp";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kW - 1, kH - 1}, std::pair{12345, 678}})
      EXPECT_EQ(b.Pixel(x, y), c.expected(x, bmp ? kH - 1 - y : y)) << x << ", " << y;
  }
}

using TDecode = TDecodeResult (*)(TByteSpan, TBitmap32&, const TDecodeOptions&);
TDecodeResult Jpeg(TByteSpan s, TBitmap32& b, const TDecodeOptions& o) {
  return DecodeJpeg(s.data(), s.size(), b, 1, o);
}

// A stop requested before the decode begins: every reader ends with
// EDecodeStopped and leaves the rows it had not reached as they were (the
// bitmap's memory is reused, so a sentinel shows them).
TEST(DecodeStop, EveryReaderEndsWithRowsLeft) {
  constexpr int kW = 64, kH = 200;
  const TBitmap32 photo = test::PhotoLikeBitmap(kW, kH);
  struct TCase {
    const char* name;
    TDecode decode;
    std::string bytes;
  };
  const TCase cases[] = {
      {"BMP", DecodeBmp, test::MakeBmp(kW, kH, {})},
      {"BMP RLE", DecodeBmp, test::MakeBmp(kW, kH, {test::TBmpKind::kRle8, 8})},
      {"PNG", DecodePng, test::MakePng(kW, kH, {})},
      {"GIF", DecodeGif, test::MakeGif(kW, kH, {})},
      {"TIFF strips", DecodeTiff, test::MakeTiff(kW, kH, {test::TTiffColor::kRgb, 8, COMPRESSION_LZW})},
      {"TIFF general", DecodeTiff, test::MakeTiff(kW, kH, {test::TTiffColor::kGrey, 8, COMPRESSION_LZW})},
      {"PNM", DecodePnm, test::MakePnm(kW, kH, 6)},
      {"JPEG", Jpeg, test::MakeJpeg(photo, 90)},
      // Decoded whole before its first row comes out: the stop is seen there.
      {"JPEG progressive", Jpeg,
       test::MakeSampledJpeg(kW, kH, 3, 90, true, [](int x, int y, int c) { return uint8_t(x * 3 + y * c); })},
  };
  constexpr TColor32 kSentinel = 0x12345678u;
  std::atomic<bool> stop{true};
  TDecodeOptions options;
  options.Stop = &stop;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TByteSpan bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    TBitmap32 b(kW, kH);
    for (int y = 0; y < kH; ++y) std::fill_n(b.ScanLine(y), kW, kSentinel);
    EXPECT_THROW(c.decode(bytes, b, options), EDecodeStopped);
    ASSERT_EQ(b.Width(), kW);
    ASSERT_EQ(b.Height(), kH);
    EXPECT_EQ(b.Pixel(kW / 2, kH / 2), kSentinel);
    // The same decode without the request runs to its end.
    std::atomic<bool> go{false};
    TDecodeOptions run;
    run.Stop = &go;
    EXPECT_FALSE(c.decode(bytes, b, run).Incomplete);
    EXPECT_NE(b.Pixel(kW / 2, kH / 2), kSentinel);
  }
}

// The thumbnail worker's stop flag reaches the decode: a folder change
// (AbortAndWait) returns while the decode in progress still had rows left,
// rather than after it.
TEST(DecodeStop, ThumbnailWorkerAbortDoesNotWaitForTheDecode) {
  test::TTempDir dir;
  constexpr int kW = 16000, kH = 2000;  // a decode of a tenth of a second or more
  test::WriteFile(dir / "big.bmp", FullRleBmp(kW, kH));
  TQueueDispatcher queue;
  TFindFile find(queue);
  find.Location = dir.Path().string() + "/";
  find.Mask = "*.bmp";
  TThumbnailMaker maker;
  std::atomic<bool> started{false}, stopped{false};
  std::atomic<int> rowsLeft{-1};
  constexpr TColor32 kSentinel = 0x12345678u;
  maker.LoadFull = [&](const std::string& path, TBitmap32& bitmap, const TDecodeOptions& options) {
    bitmap.SetSize(kW, kH);
    for (int y = 0; y < kH; ++y) std::fill_n(bitmap.ScanLine(y), kW, kSentinel);
    started = true;
    try {
      LoadPicture(path, bitmap, options);
    } catch (const EDecodeStopped&) {
      int left = 0;
      for (int y = 0; y < kH; ++y) left += bitmap.ScanLine(y)[kW / 2] == kSentinel;
      rowsLeft = left;
      stopped = true;
      throw;
    }
  };
  find.OnWorkerMatch = [&](TFileDetails& d, const std::atomic<bool>& stop) {
    TBitmap32 thumb;
    try {
      maker.Make(d.Path(), thumb, &stop);
    } catch (const EImageError&) {
    }
    return true;
  };
  find.Execute();
  ASSERT_TRUE(test::WaitUntil([&started] { return started.load(); }));
  find.AbortAndWait();
  EXPECT_TRUE(stopped);
  EXPECT_GT(rowsLeft.load(), 0);
}

// A thread stack of a terabyte cannot be mapped, so no worker thread starts:
// the EXIF listing runs on the calling thread instead of ending the process.
TEST(CliThreads, ExifListsEveryFileWhenNoThreadCanStart) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer lays out its shadow memory at start-up and cannot with
  // such a stack limit: the tool, not the program, would fail.
  GTEST_SKIP() << "the stack limit leaves ThreadSanitizer no room for its shadow memory";
#endif
  test::TTempDir dir;
  const std::string path = (dir / "plain.bmp").string();
  test::WriteFile(path, test::MakeBmp(4, 3, test::TBmpOptions{test::TBmpKind::kRgb, 24}));
  const std::vector<std::string> args(1 + 4 * std::max(2u, std::thread::hardware_concurrency()) * 32,
                                      path);
  std::vector<std::string> withCommand = args;
  withCommand[0] = "exif";
  const TChild exif = RunCli(withCommand, dir, 0, rlim_t(1) << 40);
  EXPECT_EQ(exif.status, 0) << exif.err;
  size_t listed = 0;
  for (size_t at = 0; (at = exif.out.find("== " + path + "\n", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, args.size() - 1);
}

TEST(IncompletePictures, InfoAndConvertWarnOnStandardError) {
  test::TTempDir dir;
  const test::TBmpOptions o{test::TBmpKind::kRgb, 24};
  const std::string whole = test::MakeBmp(40, 30, o);
  const std::string cut = (dir / "cut.bmp").string(), good = (dir / "good.bmp").string();
  test::WriteFile(cut, whole.substr(0, whole.size() - 120 * 10));
  test::WriteFile(good, whole);

  // Without --check only the headers are read: no warning.
  EXPECT_EQ(RunCli({"info", cut, good}, dir).err, "");
  const TChild info = RunCli({"info", "--check", cut, good}, dir);
  EXPECT_EQ(info.status, 0);
  // The size the headers state; the warning names the file cut short only.
  EXPECT_NE(info.out.find(cut + "\tStandard Windows Bitmap\tBMP\t40\t30\n"), std::string::npos) << info.out;
  EXPECT_EQ(info.err, "lumaro-cli info: warning: \"" + cut +
                          "\": the picture is incomplete (the file ends or breaks before its last "
                          "row; the rest is blank)\n");

  const std::string out = (dir / "out.png").string();
  const TChild convert = RunCli({"convert", cut, out}, dir);
  EXPECT_EQ(convert.status, 0);
  EXPECT_NE(convert.err.find("lumaro-cli convert: warning: \"" + cut + "\": the picture is incomplete"),
            std::string::npos)
      << convert.err;
  TBitmap32 b;
  LoadPicture(out, b);
  EXPECT_EQ(b.Height(), 20);  // the rows the file held
  EXPECT_EQ(RunCli({"convert", good, out}, dir).err, "");
}

// A convert whose write fails part-way, as on a full disk, leaves the old
// target byte for byte and no temporary file, for every writer.
// (A JPEG goes to a pixmap as it decodes, so its write fails mid-decode.)
TEST(ConvertWrite, FailedWriteLeavesTheOldTarget) {
  test::TTempDir dir;
  const TBitmap32 photo = test::PhotoLikeBitmap(300, 200);
  test::WriteFile(dir / "in.png", test::MakePngFromBitmap(photo));
  test::WriteFile(dir / "in.jpg", test::MakeJpeg(photo, 90));
  const std::pair<const char*, const char*> cases[] = {
      {"in.png", "old.bmp"}, {"in.png", "old.png"}, {"in.png", "old.ppm"}, {"in.jpg", "old.ppm"}};
  for (const auto& [source, name] : cases) {
    SCOPED_TRACE(std::string(source) + " to " + name);
    const std::string target = (dir / name).string();
    const std::string old = "the old content, which must survive";
    test::WriteFile(target, old);
    const TChild convert = RunCli({"convert", (dir / source).string(), target}, dir, 4096);
    EXPECT_NE(convert.status, 0);
    EXPECT_NE(convert.err.find("File too large"), std::string::npos) << convert.err;
    EXPECT_EQ(test::ReadFile(target), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.jpg", "in.png", name})) << "temporary left behind";
    fs::remove(target);
  }
}

}  // namespace decode_limits_test
}  // namespace
}  // namespace lumaro
