// Saving: the encoder list and the save dialog's texts, the renaming on a
// filter change, and the files each filter writes, read back by our readers
// and, where installed, by imagemagick's identify.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/FileIO.h"
#include "picture/ImageEncoders.h"
#include "picture/ImageFormats.h"
#include "picture/ImageOps.h"
#include "picture/PackedBitmap.h"
#include "picture/formats/BmpWriter.h"
#include "picture/formats/PnmWriter.h"
#include "tests/support/FileRights.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {
namespace save_encoders_test {

// Built by coordinates, so a shifted, mirrored or transposed row shows up as a wrong pixel when a
// file is read back.
TBitmap32 Pattern(int w, int h) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, test::PatternColor(x, y));
  return b;
}

// Smooth ramps, so that lossy encoders can be held to a small error, with
// more colours than one GIF palette holds.
TBitmap32 Ramps(int w, int h) {
  // Red and green run from 0 to 255 over the width and height, so both sizes must be at least 2 or
  // the division is by zero. Blue reaches (46 + 32) * 2 = 156 in the 47 x 33 picture used below;
  // once x + y passes 127 it would wrap to 0 and put a hard edge in the ramp.
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, Color32(uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) * 2)));
  return b;
}

// Clockwise quarter turn, as the rotate command leaves the working bitmap.
TBitmap32 RotatedRight(const TBitmap32& src) {
  // Width and height change places. For a 47 x 33 source the result is 33 x 47: its top-left pixel
  // comes from source (0, 32), the bottom-left corner, and its top-right pixel (32, 0) from source
  // (0, 0).
  TBitmap32 dst(src.Height(), src.Width());
  for (int y = 0; y < dst.Height(); ++y)
    for (int x = 0; x < dst.Width(); ++x) dst.SetPixel(x, y, src.Pixel(y, src.Height() - 1 - x));
  return dst;
}

// Reads four bytes, lowest first. Each goes through uint8_t because a signed char of 0x80 or more
// would otherwise extend its sign over the higher bytes. Nothing checks the range, so callers
// assert the file size before they read.
uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// Averages the absolute difference over red, green and blue; alpha is left out. The count comes
// from a, so b must have at least as many pixels and a must not be empty. One pixel off by 10 in
// red and 2 in blue gives 12 / 3 = 4.
double MeanChannelError(const TBitmap32& a, const TBitmap32& b) {
  double sum = 0;
  for (size_t i = 0; i < a.PixelCount(); ++i) {
    const TColor32 p = a.Bits()[i], q = b.Bits()[i];
    sum += std::abs(RedOf(p) - RedOf(q)) + std::abs(GreenOf(p) - GreenOf(q)) + std::abs(BlueOf(p) - BlueOf(q));
  }
  return sum / (3.0 * double(a.PixelCount()));
}

// The shell's own lookup exits with 0 only when it finds the program, so nothing is run and
// nothing is printed.
bool HaveIdentify() { return std::system("command -v identify >/dev/null 2>&1") == 0; }

// Bare names in a set, so a comparison doesn't depend on the order in which the directory is
// listed.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(SaveEncoders, ListsInOrderWithMimeTypesAndFilterText) {
  const std::vector<std::string> lines = ListImageEncoders();
  const std::vector<std::string> expected = {"BMP = *.BMP;*.DIB;*.RLE", "JPEG = *.JPG;*.JPEG;*.JPE;*.JFIF",
                                             "GIF = *.GIF", "TIFF = *.TIF;*.TIFF", "PNG = *.PNG"};
  EXPECT_EQ(lines, expected);
  const std::vector<std::string> types = {"image/bmp", "image/jpeg", "image/gif", "image/tiff", "image/png"};
  EXPECT_EQ(ListEncoderMimeTypes(), types);
  EXPECT_EQ(FindEncoderByMimeType("image/gif")->description, "GIF");
  EXPECT_EQ(FindEncoderByMimeType("image/GIF"), nullptr);  // case matters
  // Each line yields a description with its patterns in brackets and then the patterns again, both
  // with a leading space, and a bar closes every part, the last one included.
  EXPECT_EQ(BuildSaveFilterText({lines[0], lines[2]}),
            "BMP ( *.BMP;*.DIB;*.RLE)| *.BMP;*.DIB;*.RLE|GIF ( *.GIF)| *.GIF|");

  // Extensions match whatever their case, unlike the MIME types above.
  EXPECT_EQ(FindEncoderForFile("/a/b.JFIF")->mimeType, "image/jpeg");
  EXPECT_EQ(FindEncoderForFile("x.tiff")->mimeType, "image/tiff");
  EXPECT_EQ(FindEncoderForFile("x.rle")->mimeType, "image/bmp");
  EXPECT_EQ(FindEncoderForFile("x.ppm"), nullptr);
  // The dot sits in the folder's name, so the file itself has no extension and no encoder is
  // found.
  EXPECT_EQ(FindEncoderForFile("dir.jpg/name"), nullptr);
}

TEST(SaveEncoders, FilterChangeRenamesTheFile) {
  const std::vector<std::string> lines = ListImageEncoders();
  // bmp -> jpg -> gif, each step from the name the box holds.
  std::string name = "IMG_0042.bmp";
  // The new extension is the first pattern of the line without its star, in lower case:
  // "*.JPG;*.JPEG;..." gives ".jpg".
  name = RenameForFilter(name, lines[1]);
  EXPECT_EQ(name, "IMG_0042.jpg");
  name = RenameForFilter(name, lines[2]);
  EXPECT_EQ(name, "IMG_0042.gif");

  struct Case {
    std::string name, line, expected;
  };
  // Dropping one leading character turns "*.TIF" into ".tif". The same drop on ";*.X" leaves
  // "*.x", which is how a star gets into the expected name of the ODD case.
  const Case cases[] = {
      {"/home/u/pics/IMG_0042.bmp", lines[3], "IMG_0042.tif"},  // the folder goes
      {"holiday.2009.bmp", lines[4], "holiday.2009.png"},         // only the last extension
      {"noext", lines[1], "noext.jpg"},
      {"IMG_0042.bmp", "EMPTY = ", "IMG_0042"},                   // empty pattern list
      {"IMG_0042.bmp", "ODD = ;*.X", "IMG_0042*.x"},              // a ';' first: all but one char
      {"IMG_0042.bmp", "  GIF =   *.GIF  ", "IMG_0042.gif"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenameForFilter(c.name, c.line), c.expected) << c.name << " " << c.line;
}

TEST(SaveEncoders, FilterOneWritesRotatedPictureAsTopDown32BitBmp) {
  test::TTempDir dir;
  // The sides differ, 33 wide and 47 high after the turn, so a header or a loop that mixes up
  // width and height can't pass.
  const TBitmap32 picture = RotatedRight(Pattern(47, 33));
  const std::string path = (dir / "turned.jpg").string();  // filter 1 wins over the name
  SavePicture(picture, path, 1);

  const std::string bytes = test::ReadFile(path);
  // 14 bytes of file header and 40 of info header make the 54. A row of 33 * 4 = 132 bytes is
  // already a multiple of four, so there is no padding. The size is asserted because the reads
  // below index the bytes unchecked.
  ASSERT_EQ(bytes.size(), 54u + 33u * 47u * 4u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bytes, 14), 40u);                 // plain info header
  EXPECT_EQ(int32_t(Le32(bytes, 18)), 33);         // width
  // A negative height is how a BMP says that its top row is stored first.
  EXPECT_EQ(int32_t(Le32(bytes, 22)), -47);        // top-down
  EXPECT_EQ(Le32(bytes, 28) & 0xFFFF, 32u);        // bits per pixel
  EXPECT_EQ(Le32(bytes, 30), 0u);                  // uncompressed
  EXPECT_EQ(Le32(bytes, 54), picture.Pixel(0, 0));  // first pixel is the top-left one

  // The name now agrees with the BMP content before the file is loaded; from here on the old path
  // no longer exists.
  fs::rename(path, dir / "turned.bmp");
  TBitmap32 back;
  LoadPicture((dir / "turned.bmp").string(), back);
  ASSERT_EQ(back.Width(), 33);
  ASSERT_EQ(back.Height(), 47);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(back.Pixel(x, y), picture.Pixel(x, y)) << x << "," << y;
}

// The one BMP writer in each layout: the header it chooses, the rows in their
// order with their padding, and the pixels read back, alpha where the layout
// keeps it.
TEST(SaveEncoders, BmpWriterLayoutsReadBack) {
  test::TTempDir dir;
  // 13 * 3 = 39 bytes, which the 24-bit layout pads to 40.
  const TBitmap32 opaque = Pattern(13, 6);  // 13 pixels of 24 bits: a padded row
  // Differs from the opaque picture in a single pixel, and that one alpha of 128 is enough to make
  // the bottom-up 32-bit layout take the 108-byte header instead of the 40-byte one.
  TBitmap32 seeThrough = opaque;
  seeThrough.SetPixel(2, 1, Color32(10, 20, 30, 128));
  // The cases hold references, so both pictures must outlive the table. The strides are 13 * 4 =
  // 52 bytes for 32 bits and 40 for 24 bits.
  const struct {
    const char* name;
    const TBitmap32& picture;
    TBmpLayout layout;
    uint32_t infoSize;
    uint32_t stride;
    TColor32 alphaKept;  // the alpha bits that read back
  } cases[] = {
      {"bottom-up 32 with alpha", seeThrough, {32, false}, 108, 52, 0xFF000000u},
      {"bottom-up 32 opaque", opaque, {32, false}, 40, 52, 0xFF000000u},
      {"bottom-up 24", seeThrough, {24, false}, 40, 40, 0},
      {"top-down 32", seeThrough, {32, true}, 40, 52, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / "layout.bmp").string();
    WriteBmp(c.picture, path, c.layout);
    const std::string bytes = test::ReadFile(path);
    // For the first case this is 14 + 108 + 52 * 6 = 434 bytes, for the 24-bit one 14 + 40 + 40 *
    // 6 = 294.
    ASSERT_EQ(bytes.size(), 14 + c.infoSize + c.stride * 6);
    EXPECT_EQ(Le32(bytes, 14), c.infoSize);
    EXPECT_EQ(int32_t(Le32(bytes, 22)), c.layout.TopDown ? -6 : 6);
    EXPECT_EQ(Le32(bytes, 28) & 0xFFFF, uint32_t(c.layout.BitsPerPixel));
    // Row 1 is the second row stored from the top, the fifth from the bottom.
    const size_t row1 = 14 + c.infoSize + c.stride * (c.layout.TopDown ? 1 : 4);
    // Pixel (2, 1) is the half-transparent one. Its whole word is expected in the file even in the
    // top-down layout, where alpha isn't compared after reading back. At 24 bits there is no
    // fourth byte to look at.
    if (c.layout.BitsPerPixel == 32) {
      EXPECT_EQ(Le32(bytes, row1 + 2 * 4), c.picture.Pixel(2, 1));
    }
    TBitmap32 back;
    LoadPicture(path, back);
    ASSERT_EQ(back.Width(), 13);
    ASSERT_EQ(back.Height(), 6);
    // The mask is 0xFFFFFFFF where alpha must survive and 0x00FFFFFF where only the colour counts.
    const TColor32 compared = 0x00FFFFFFu | c.alphaKept;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(back.Pixel(x, y) & compared, c.picture.Pixel(x, y) & compared) << x << "," << y;
  }
}

TEST(SaveEncoders, EveryFilterWritesAFileOurReadersAndIdentifyOpen) {
  test::TTempDir dir;
  const TBitmap32 picture = Ramps(47, 33);
  struct Case {
    int filter;
    const char* name;
    const char* magick;
    double tolerance;  // mean error per channel
  };
  // The lossless formats must come back without any error. JPEG gets a little room for its
  // compression, and GIF more, because the ramps have to be reduced to a palette.
  const Case cases[] = {
      {1, "out.bmp", "BMP3", 0}, {2, "out.jpg", "JPEG", 3}, {3, "out.gif", "GIF", 8},
      {4, "out.tif", "TIFF", 0}, {5, "out.png", "PNG", 0},
  };
  const bool identify = HaveIdentify();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    SavePicture(picture, path, c.filter);
    TBitmap32 back;
    LoadPicture(path, back);
    ASSERT_EQ(back.Width(), 47);
    ASSERT_EQ(back.Height(), 33);
    EXPECT_LE(MeanChannelError(picture, back), c.tolerance);
    // Our own reader has already checked this file, so a machine without identify still covers
    // every format.
    if (!identify) continue;
    std::string out;
    // The error output is merged in, so even a warning from identify would make the exact
    // comparison below fail. The format ends without a newline for the same reason.
    ASSERT_EQ(test::RunCommand("identify -format '%m %w %h' '" + path + "' 2>&1", out), 0) << out;
    EXPECT_EQ(out, std::string(c.magick) + " 47 33");
  }
  // Comes after the loop, so the checks above have run and a failure among them still counts.
  if (!identify) GTEST_SKIP() << "identify (imagemagick) is not installed; our readers checked the files";
}

TEST(SaveEncoders, GifKeepsFewColoursExactlyAndTransparency) {
  test::TTempDir dir;
  TBitmap32 picture(19, 7);
  // Sixteen colours and one transparent entry fit a GIF palette, so no colour has to be
  // approximated and the comparison can be exact.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 19; ++x) picture.SetPixel(x, y, test::PaletteColor(test::PatternIndex(x, y, 16)));
  picture.SetPixel(3, 2, Color32(1, 2, 3, 0));
  const std::string path = (dir / "few.gif").string();
  SavePicture(picture, path, 3);
  TBitmap32 back;
  LoadPicture(path, back);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 19; ++x) {
      // Of the transparent pixel only the alpha is checked, not the colour hidden under it. For
      // the others alpha is masked out and the colour must match exactly.
      if (x == 3 && y == 2)
        EXPECT_EQ(AlphaOf(back.Pixel(x, y)), 0);
      else
        EXPECT_EQ(back.Pixel(x, y) | 0xFF000000u, picture.Pixel(x, y) | 0xFF000000u) << x << "," << y;
    }
}

// Invert turns alpha over too, so an opaque photo ends with alpha 0 in every
// pixel; the view ignores alpha and shows the colour negative. The formats
// that could keep alpha must write that negative, not an invisible file.
TEST(SaveEncoders, InvertedPictureSavesOpaqueAsTheViewShowsIt) {
  test::TTempDir dir;
  TBitmap32 picture(13, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 13; ++x) picture.SetPixel(x, y, test::PaletteColor(test::PatternIndex(x, y, 12)));
  Invert(picture);
  // The test means nothing unless the inversion really left alpha at 0, so that is settled before
  // anything is saved.
  ASSERT_EQ(AlphaOf(picture.Pixel(0, 0)), 0);
  const struct {
    const char* name;
    int filter;
  } cases[] = {{"neg.gif", 3}, {"neg.tif", 4}, {"neg.png", 5}};
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    SavePicture(picture, path, c.filter);
    TBitmap32 back;
    LoadPicture(path, back);
    ASSERT_EQ(back.Width(), 13) << c.name;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(back.Pixel(x, y), picture.Pixel(x, y) | 0xFF000000u) << c.name << " " << x << "," << y;
  }
  // The working bitmap keeps its own alpha: a second Invert restores it.
  EXPECT_EQ(AlphaOf(picture.Pixel(0, 0)), 0);
}

TEST(SaveEncoders, TwoSavesUseTwoTemporaryNamesAndLeaveNone) {
  test::TTempDir dir;
  const TBitmap32 picture = Pattern(31, 17);
  // Non-blocking, so that the read loop below ends once the queued events are used up instead of
  // waiting for more.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The watch must stand before the first save. It reports only files created in the folder; one
  // renamed into place is a move and doesn't appear, so the list holds just the temporary names.
  ASSERT_GE(inotify_add_watch(fd, dir.Path().c_str(), IN_CREATE), 0);
  const std::string path = (dir / "twice.png").string();
  SavePicture(picture, (dir / "twice.jpg").string(), 2);
  // The second save replaces an existing file, and must pick a fresh temporary name all the same.
  SavePicture(picture, (dir / "twice.jpg").string(), 2);

  std::vector<std::string> created;
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->len) created.emplace_back(e->name);
      // Events vary in length: len counts the name together with its padding zeros, so the next
      // event starts after the fixed part plus len. The name above is taken as a C string and
      // stops at the first zero.
      p += sizeof(inotify_event) + e->len;
    }
  ::close(fd);
  // Exactly one file is created for each save.
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0], created[1]);
  for (const std::string& name : created) EXPECT_NE(name, "twice.jpg");
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"twice.jpg"});
}

// A pixmap written as its rows come is replaced only when they all came.
TEST(SaveEncoders, PixmapOfRowsAsTheyComeIsWrittenWholeOrNotAtAll) {
  test::TTempDir dir;
  const std::string path = (dir / "rows.ppm").string();
  const std::string old = "the old pixmap";
  // The writer may keep a band's memory: each call gets bands of its own.
  const auto give = [&](int bands) {
    // The number picks the outcome: 1 delivers two of the three announced rows, 2 delivers all of
    // them, and 3 fails after the first band. It is captured by value because the returned
    // function outlives this call.
    return [bands](TPackedRowSink& sink) {
      TPackedBitmap two, one;
      two.SetSize(2, 2);
      one.SetSize(2, 1);
      // Fills both rows from the first one's pointer: 2 pixels * 3 bytes * 2 rows = 12 bytes, one
      // row directly behind the other.
      for (int i = 0; i < 12; ++i) two.ScanLine(0)[i] = uint8_t(i);       // blue, green, red
      for (int i = 0; i < 6; ++i) one.ScanLine(0)[i] = uint8_t(100 + i);  // red, green, blue
      sink.Begin(2, 3);
      sink.Rows(two, TPackedOrder::kBgr);
      if (bands == 2) sink.Rows(one, TPackedOrder::kRgb);
      if (bands == 3) throw EImageError("JPEG: broken after two rows");
      return true;
    };
  };
  test::WriteFile(path, old);
  EXPECT_FALSE(WritePpmRows(path, [](TPackedRowSink&) { return false; }));  // declined
  EXPECT_THROW(WritePpmRows(path, give(1)), EImageError);                    // a row short
  EXPECT_THROW(WritePpmRows(path, give(3)), EImageError);                    // the producer failed
  // After a refusal, a short delivery and an exception the old content is untouched, and the
  // folder holds no leftover temporary file.
  EXPECT_EQ(test::ReadFile(path), old);
  EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"rows.ppm"});
  ASSERT_TRUE(WritePpmRows(path, give(2)));
  // The first band comes in as blue, green, red, so bytes 0 1 2 are written as 2 1 0 and 9 10 11
  // as 11 10 9 (octal 13 12 11). The second band is already in file order and stays 100 to 105
  // (octal 144 to 151). The explicit lengths are needed because a zero byte would end the literal
  // early.
  EXPECT_EQ(test::ReadFile(path), std::string("P6\n2 3\n255\n") +
                                      std::string("\2\1\0\5\4\3\10\7\6\13\12\11", 12) +
                                      std::string("\144\145\146\147\150\151", 6));
}

TEST(SaveEncoders, FailedSaveKeepsTheOldFileAndNamesFileAndReason) {
  test::TTempDir dir;
  const fs::path folder = dir / "locked";
  fs::create_directory(folder);
  const std::string path = (folder / "old.jpg").string();
  test::WriteFile(path, "the old file's bytes");
  ::chmod(folder.c_str(), 0555);
  {
    test::TWithoutFileOverride asUser;
    // Some processes may write in spite of the folder's mode, and then no save would fail. The
    // folder gets its write permission back before the skip, so that it can be cleared away.
    if (test::CanCreateFileIn(folder)) {
      ::chmod(folder.c_str(), 0755);
      GTEST_SKIP() << "this process can write into a read-only folder";
    }
    for (int filter = 1; filter <= 5; ++filter) {
      // Caught by hand because the message is checked as well: it has to name the target path, not
      // a temporary one, and give the system's reason.
      try {
        SavePicture(Pattern(5, 5), path, filter);
        ADD_FAILURE() << "filter " << filter << " reported success";
      } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
      }
    }
  }
  ::chmod(folder.c_str(), 0755);
  // Read after the permissions are restored: the five failed saves changed neither the file nor
  // the list of files beside it.
  EXPECT_EQ(test::ReadFile(path), "the old file's bytes");
  EXPECT_EQ(Entries(folder), std::set<std::string>{"old.jpg"});
}

TEST(SaveEncoders, BadRequestsFailCleanly) {
  test::TTempDir dir;
  // Filters count from 1 to 5, so 0 and 6 are the nearest values outside on either side.
  EXPECT_THROW(SavePicture(Pattern(2, 2), (dir / "x.bmp").string(), 0), EImageError);
  EXPECT_THROW(SavePicture(Pattern(2, 2), (dir / "x.bmp").string(), 6), EImageError);
  for (int filter = 1; filter <= 5; ++filter) {
    // An empty picture is an image error, while a missing parent folder is a file error; each
    // encoder must keep the two apart.
    EXPECT_THROW(SavePicture(TBitmap32(), (dir / "empty").string(), filter), EImageError) << filter;
    EXPECT_THROW(SavePicture(Pattern(2, 2), (dir / "no" / "such.bmp").string(), filter), EFileError) << filter;
  }
  // No refused request may leave a file behind or create the missing folder.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(SaveEncoders, CliConvertWritesEveryFormatByExtension) {
  test::TTempDir dir;
  const std::string in = (dir / "in.png").string();
  test::WriteFile(in, test::MakePngFromBitmap(Pattern(23, 11)));
  for (const char* name : {"a.bmp", "a.jpeg", "a.gif", "a.tiff", "a.png"}) {
    std::string out;
    const std::string path = (dir / name).string();
    // The paths go to the shell unquoted, so this relies on a temporary folder without spaces in
    // its name.
    ASSERT_EQ(test::RunCommand(test::CliPath().string() + " convert " + in + " " + path + " 2>&1", out), 0)
        << out;
    TBitmap32 back;
    LoadPicture(path, back);
    EXPECT_EQ(back.Width(), 23) << name;
    EXPECT_EQ(back.Height(), 11) << name;
  }
  // A JPEG to a pixmap goes through packed rows, with or without a picture
  // command the pixels read back the same as the JPEG's decode.
  const std::string jpeg = (dir / "in.jpg").string();
  test::WriteFile(jpeg, test::MakeJpeg(test::PhotoLikeBitmap(37, 21), 90));
  TBitmap32 decoded;
  LoadPicture(jpeg, decoded);
  // Two vertical flips cancel out, so both runs must give the same pixels, although the second one
  // asks for picture commands on the way.
  for (const char* op : {"", "--flip-vertical --flip-vertical"}) {
    std::string out;
    const std::string ppm = (dir / "a.ppm").string();
    ASSERT_EQ(test::RunCommand(test::CliPath().string() + " convert " + op + " " + jpeg + " " + ppm + " 2>&1", out), 0)
        << out;
    TBitmap32 back;
    LoadPicture(ppm, back);
    ASSERT_EQ(back.Width(), 37) << op;
    // Compares all four bytes of each pixel, alpha included, with the direct decode of the JPEG.
    EXPECT_EQ(std::memcmp(back.Bits(), decoded.Bits(), decoded.PixelCount() * 4), 0) << op;
  }
  std::string out;
  // An output extension without a writer must give exactly 2, not just some failure.
  EXPECT_EQ(test::RunCommand(test::CliPath().string() + " convert " + in + " " + (dir / "a.xyz").string() + " 2>&1",
                             out),
            2);
}

}  // namespace save_encoders_test
}  // namespace
