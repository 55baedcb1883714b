// The shared thumbnail cache: names, the URI rule, freshness against the
// file, failure records, and files made by other programs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>

#include "browse/Md5.h"
#include "browse/ThumbnailCache.h"
#include "picture/formats/PngReader.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"

namespace lumaro::test {
namespace {
namespace thumbcache_test {

namespace fs = std::filesystem;

// Points XDG_CACHE_HOME at a scratch folder for the test and restores it after.
class TThumbCacheTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. The old value is copied into a string because setenv may
  // invalidate the pointer that getenv returned.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
    // Kept apart from the saved text, so that a variable set to an empty string is put back as
    // empty and not removed.
    hadValue_ = std::getenv("XDG_CACHE_HOME") != nullptr;
    ::setenv("XDG_CACHE_HOME", (Dir / "cache").c_str(), 1);
    // The cache folder itself is not made here; storing has to create it along with the folders
    // below.
    fs::create_directory(Dir / "pics");
  }
  // Runs even when an ASSERT ended the test early, so the variable does not leak into later tests,
  // including after a test that pointed it elsewhere itself.
  void TearDown() override {
    if (hadValue_) ::setenv("XDG_CACHE_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
  }

  // Writes a small real BMP and returns its path. The tests hand their own bitmap to
  // StoreThumbnail, so this file mainly supplies the name, time and size that an entry is checked
  // against.
  std::string Picture(const std::string& name, int w = 8, int h = 6) {
    const fs::path path = Dir / "pics" / name;
    WriteFile(path, MakeBmp(w, h, {}));
    return path.string();
  }

  // Belongs to a fixture object that is new for each test, so no test sees entries stored by
  // another.
  TTempDir Dir;

 private:
  std::string saved_;
  bool hadValue_ = false;
};

// With one colour throughout, scaling does not change the pixels, so a test can check a single
// pixel of a reduced picture against the original colour.
TBitmap32 Solid(int w, int h, TColor32 color) {
  TBitmap32 b(w, h);
  b.Clear(color);
  return b;
}

// Moves the file's modification time by seconds.
void Touch(const std::string& path, int seconds) {
  struct stat st {};
  // An ASSERT leaves just this helper, not the calling test; it also needs a function returning
  // void.
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  // The cache records whole seconds, so a smaller shift could go unseen. The tests move the time
  // backwards as well as forwards: an entry is fresh when the times are equal, not when it is
  // newer than the file.
  times[1].tv_sec += seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Whole seconds as decimal text, the form in which Thumb::MTime is stored.
std::string MTimeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return std::to_string(int64_t(st.st_mtim.tv_sec));
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Drops the file type bits, so that files and folders can both be compared with a plain
  // permission number.
  return st.st_mode & 0777;
}

// Searches by length, so zero bytes inside the part are matched too. Callers must build such a
// part with an explicit length, or it ends at the first zero byte.
bool Contains(const std::string& bytes, const std::string& part) {
  return bytes.find(part) != std::string::npos;
}

// Builds one PNG text chunk: length, type, key, zero byte, value, checksum. The length leaves out
// the four letters of the type, while the checksum covers them. For the key Thumb::URI and a value
// of 20 bytes the length is 10 + 1 + 20 = 31.
std::string TextChunk(const std::string& key, const std::string& value) {
  const std::string body = "tEXt" + key + std::string(1, '\0') + value;
  const uint32_t length = uint32_t(body.size() - 4);
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  std::string chunk;
  // PNG numbers have the highest byte first; the conversion to char keeps the low eight bits of
  // each shift, so 31 is written as 0, 0, 0, 31.
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(length >> shift);
  chunk += body;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(crc >> shift);
  return chunk;
}

// MD5 appends one marker byte and an eight-byte length. With 55 bytes of text that fills one
// 64-byte block exactly, while 64 and 80 bytes need a second block.
TEST(Md5Test, KnownDigests) {
  // Lengths around the one- and two-block tails (55, 56, 64) included.
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"1234567890123456789012345678901234567890123456789012345", "c9ccf168914a1bcfc3229f1948e67da0"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(Md5Hex(text), digest) << text.size();
}

TEST(ThumbUriTest, OddNamesAreEscapedAsTheDesktopDoes) {
  // The thumbnail's file name is the digest of this URI, so one character escaped differently
  // would hide the entry from other programs. Bytes outside ASCII are escaped one by one with
  // upper-case digits, and "." and ".." steps are resolved first.
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/a b.jpg", "file:///tmp/a%20b.jpg"},
      {"/x/#1;%.png", "file:///x/%231%3B%25.png"},
      {"/x/\xC3\xA9t\xC3\xA9.jpg", "file:///x/%C3%A9t%C3%A9.jpg"},
      {"/x/a+b(1)~_-,!$&'*=:@.jpg", "file:///x/a+b(1)~_-,!$&'*=:@.jpg"},
      {"/x/[a]{b}^`|\"<>?\\.jpg", "file:///x/%5Ba%5D%7Bb%7D%5E%60%7C%22%3C%3E%3F%5C.jpg"},
      {"/x/tab\there", "file:///x/tab%09here"},
      {"/x/./y/../z.png", "file:///x/z.png"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(FileUri(path), uri) << path;
}

TEST_F(TThumbCacheTest, StoredThumbnailIsFoundByItsStandardName) {
  const std::string file = Picture("odd name #1.bmp");
  ASSERT_TRUE(StoreThumbnail(file, Solid(300, 200, Color32(10, 200, 30))));

  // The name as any other program computes it, by a digest we did not write.
  std::string digest;
  // printf adds no newline, which would change the digest, and the URI is an argument, so its
  // percent signs are not read as formats. FileUri leaves an apostrophe unescaped, so the
  // picture's path must not hold one inside these quotes.
  ASSERT_EQ(RunCommand("printf %s '" + FileUri(file) + "' | md5sum", digest), 0);
  // md5sum prints 32 hexadecimal digits and then a file name, which is cut off here.
  const fs::path expected = Dir / "cache" / "thumbnails" / "normal" / (digest.substr(0, 32) + ".png");
  EXPECT_EQ(SharedThumbnailPath(file), expected.string());
  ASSERT_TRUE(fs::exists(expected));

  const std::string bytes = ReadFile(expected);
  // The length 11 counts the ten characters of the key and the zero byte after it, which ties the
  // value to its key. The other lengths below are counted the same way.
  EXPECT_TRUE(Contains(bytes, std::string("Thumb::URI\0", 11) + FileUri(file)));
  EXPECT_TRUE(Contains(bytes, std::string("Thumb::MTime\0", 13) + MTimeOf(file)));
  EXPECT_TRUE(Contains(bytes, std::string("Thumb::Size\0", 12) + std::to_string(fs::file_size(file))));
  EXPECT_TRUE(Contains(bytes, std::string("Software\0Lumaro ", 16)));
  // Private: thumbnails show what the user's files hold.
  EXPECT_EQ(ModeOf(expected), 0600u);
  for (const char* folder : {"thumbnails", "thumbnails/normal"}) EXPECT_EQ(ModeOf(Dir / "cache" / folder), 0700u);
  // Only the thumbnail: no temporary left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(expected.parent_path()), fs::directory_iterator()), 1);

  TBitmap32 thumb;
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb));
  EXPECT_EQ(thumb.Width(), 128);
  // The longer side is brought to 128 and the other follows: 200 * 128 / 300 is 85.3, rounded to
  // 85.
  EXPECT_EQ(thumb.Height(), 85);
  EXPECT_EQ(thumb.Pixel(64, 40), Color32(10, 200, 30));
}

TEST_F(TThumbCacheTest, SizesOfStoredThumbnails) {
  struct TCase {
    int w, h, thumbW, thumbH;
  };
  // Small pictures are not enlarged. For 200 x 1000 the width is 25.6, rounded to 26; for 4000 x 1
  // the height would round to 0 and is held at 1.
  const TCase cases[] = {{40, 30, 40, 30}, {128, 128, 128, 128}, {200, 1000, 26, 128}, {4000, 1, 128, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const std::string file = Picture("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".bmp");
    ASSERT_TRUE(StoreThumbnail(file, Solid(c.w, c.h, Color32(1, 2, 3, 128))));
    TBitmap32 thumb;
    ASSERT_TRUE(LoadCachedThumbnail(file, thumb));
    EXPECT_EQ(thumb.Width(), c.thumbW);
    EXPECT_EQ(thumb.Height(), c.thumbH);
    EXPECT_EQ(thumb.Pixel(0, 0), Color32(1, 2, 3, 128));  // alpha kept
  }
}

TEST_F(TThumbCacheTest, StaleThumbnailIsIgnoredAndReplaced) {
  const std::string file = Picture("a.bmp");
  ASSERT_TRUE(StoreThumbnail(file, Solid(20, 10, Color32(255, 0, 0))));
  Touch(file, -100);  // the file changed after the thumbnail was made
  TBitmap32 thumb;
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb));
  EXPECT_TRUE(thumb.Empty());

  // The URI has not changed, so this goes to the same file name and takes the stale entry's place.
  ASSERT_TRUE(StoreThumbnail(file, Solid(20, 10, Color32(0, 0, 255))));
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb));
  EXPECT_EQ(thumb.Pixel(0, 0), Color32(0, 0, 255));
  EXPECT_TRUE(Contains(ReadFile(SharedThumbnailPath(file)), std::string("Thumb::MTime\0", 13) + MTimeOf(file)));

  // Same time, other size: rewritten within the second the thumbnail was made.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // One pixel wider than before, so the file grows. With the time then set back, the recorded
  // Thumb::Size is what gives the change away.
  WriteFile(file, MakeBmp(9, 6, {}));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // Makes sure that the time really matches again; otherwise the refusal below could come from the
  // time and prove nothing about the size.
  ASSERT_EQ(MTimeOf(file), std::to_string(int64_t(before.st_mtim.tv_sec)));
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb));
}

TEST_F(TThumbCacheTest, ThumbnailOfAnotherProgramIsRead) {
  const std::string file = Picture("b.bmp");
  // 16 x 12, unlike the 8 x 6 file, so the width checked below shows that the pixels came from the
  // cached entry.
  TBitmap32 picture = Solid(16, 12, Color32(9, 8, 7));
  std::string png = MakePngFromBitmap(picture);
  // tEXt chunks after the header chunk (8-byte signature + 25-byte IHDR).
  const auto withText = [&](const std::string& uri, const std::string& mtime) {
    return png.substr(0, 33) + TextChunk("Thumb::URI", uri) + TextChunk("Thumb::MTime", mtime) + png.substr(33);
  };
  const fs::path cached = SharedThumbnailPath(file);
  // Nothing has been stored yet in this test, so the folder for the hand-made entry must be
  // created first.
  fs::create_directories(cached.parent_path());

  // Has no Thumb::Size, which must not count against it: the URI and the time are enough for an
  // entry to be accepted.
  WriteFile(cached, withText(FileUri(file), MTimeOf(file)));
  TBitmap32 thumb;
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb));
  EXPECT_EQ(thumb.Width(), 16);
  EXPECT_EQ(thumb.Pixel(3, 3), Color32(9, 8, 7));

  // Entries that do not belong to the file, or are no thumbnails at all.
  const std::string broken[] = {
      withText(FileUri(file) + "x", MTimeOf(file)),
      withText(FileUri(file), MTimeOf(file) + "1"),
      png,
      withText(FileUri(file), MTimeOf(file)).substr(0, 60),
      "not a png at all",
      MakePngFromBitmap(Solid(200, 10, 0)),
  };
  // In turn: a wrong URI, a wrong time, no text chunks, a cut, no PNG, and a picture wider than
  // 128. The cut at 60 falls inside the first text chunk, whose value starts at byte 33 + 8 + 11 =
  // 52, so eight bytes of the URI remain.
  for (const std::string& bytes : broken) {
    WriteFile(cached, bytes);
    EXPECT_FALSE(LoadCachedThumbnail(file, thumb));
  }
}

// The header of a cached file is checked before any decode: the folders are
// shared, and a few bytes can claim a picture of gigabytes.
TEST(ThumbHeaderTest, OnlyAPngOfTheSizesBoundIsDecoded) {
  const std::string png = MakePngFromBitmap(Solid(16, 12, 0));
  // Width and height sit at bytes 16 and 20, after the signature (8), the chunk length (4) and the
  // type (4), highest byte first. Checksum and pixel data are left as they were, so a size that is
  // accepted shows that the check looks at neither.
  const auto withSize = [&](uint32_t w, uint32_t h) {
    std::string b = png;
    for (int i = 0; i < 4; ++i) {
      b[16 + i] = char(w >> (24 - 8 * i));
      b[20 + i] = char(h >> (24 - 8 * i));
    }
    return b;
  };
  std::string badSignature = png, notIhdr = png, longIhdr = png;
  // Each copy gets one wrong byte: byte 1 is the P of the signature, byte 12 the first letter of
  // the chunk type, and byte 11 the low byte of the chunk length, which must be 13.
  badSignature[1] = 'Q';
  notIhdr[12] = 'i';
  longIhdr[11] = 14;
  // The side is the bound for both directions, so 200 x 10 fits at 256. 0x80000000 would turn
  // negative as an int and pass a plain "at most 128" test. The 30-byte cut still holds both
  // sizes, but not the whole header chunk of 33 bytes, and is refused.
  const struct {
    const char* what;
    std::string bytes;
    int side;
    bool fits;
  } cases[] = {
      {"16 x 12", png, 128, true},
      {"128 x 128", withSize(128, 128), 128, true},
      {"200 x 10 in large", withSize(200, 10), 256, true},
      {"129 wide", withSize(129, 1), 128, false},
      {"129 high", withSize(1, 129), 128, false},
      {"huge", withSize(30000, 30000), 256, false},
      {"wraps as int", withSize(0x80000000u, 4), 128, false},
      {"no width", withSize(0, 5), 128, false},
      {"bad signature", badSignature, 128, false},
      {"IHDR not first", notIhdr, 128, false},
      {"IHDR of 14 bytes", longIhdr, 128, false},
      {"cut in IHDR", png.substr(0, 30), 128, false},
      {"empty", "", 128, false},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(ThumbnailPngFits({data, c.bytes.size()}, c.side), c.fits) << c.what;
  }
}

// Folders another program made readable for everybody are tightened when we
// store into them; only the cache's own folders, not the one above.
TEST_F(TThumbCacheTest, CacheFoldersAreMadeOrTightenedToPrivate) {
  const std::string file = Picture("p.bmp");
  const fs::path root = Dir / "cache" / "thumbnails";
  // Two folders exist beforehand and have to be tightened; the two under fail do not, and have to
  // be created private.
  fs::create_directories(root / "normal");
  // chmod sets the mode exactly, whatever the umask made of the new folders.
  for (const fs::path& folder : {Dir / "cache", root, root / "normal"}) ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(StoreThumbnail(file, Solid(4, 4, Color32(1, 2, 3))));
  ASSERT_TRUE(StoreFailure(file, "broken"));
  // This is the user's whole cache folder, which other programs use too, so its mode is left
  // alone.
  EXPECT_EQ(ModeOf(Dir / "cache"), 0755u);
  for (const fs::path& folder : {root, root / "normal", root / "fail", root / "fail" / ("lumaro-" LUMARO_VERSION)})
    EXPECT_EQ(ModeOf(folder), 0700u) << folder;
}

TEST(SharedSizeTest, BoxesOver128PixelsTakeTheLargeSize) {
  const std::pair<int, TSharedSize> cases[] = {{1, TSharedSize::Normal},   {100, TSharedSize::Normal},
                                               {128, TSharedSize::Normal}, {129, TSharedSize::Large},
                                               {200, TSharedSize::Large},  {300, TSharedSize::Large}};
  // The bound belongs to the smaller size: 128 is still Normal and 129 is Large. A box of 300 also
  // gets Large, although that side is 256.
  for (const auto& [box, size] : cases) EXPECT_EQ(SharedSizeForBox(box), size) << box;
  EXPECT_EQ(SharedSide(TSharedSize::Normal), 128);
  EXPECT_EQ(SharedSide(TSharedSize::Large), 256);
}

TEST_F(TThumbCacheTest, LargeThumbnailHasItsOwnFolderBoundAndFreshness) {
  const std::string file = Picture("large one.bmp");
  // With zeros passed for the picture's size, the bitmap's own 600 x 400 is what the load further
  // down reports.
  ASSERT_TRUE(StoreThumbnail(file, Solid(600, 400, Color32(200, 20, 40)), 0, 0, TSharedSize::Large));
  std::string digest;
  ASSERT_EQ(RunCommand("printf %s '" + FileUri(file) + "' | md5sum", digest), 0);
  const fs::path expected = Dir / "cache" / "thumbnails" / "large" / (digest.substr(0, 32) + ".png");
  EXPECT_EQ(SharedThumbnailPath(file, TSharedSize::Large), expected.string());
  ASSERT_TRUE(fs::exists(expected));
  EXPECT_EQ(ModeOf(expected), 0600u);
  EXPECT_EQ(ModeOf(expected.parent_path()), 0700u);
  const std::string bytes = ReadFile(expected);
  EXPECT_TRUE(Contains(bytes, std::string("Thumb::URI\0", 11) + FileUri(file)));
  EXPECT_TRUE(Contains(bytes, std::string("Thumb::MTime\0", 13) + MTimeOf(file)));

  TBitmap32 thumb;
  int w = 0, h = 0;
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb, &w, &h, TSharedSize::Large));
  EXPECT_EQ(thumb.Width(), 256);
  // 400 * 256 / 600 is 170.7, rounded to 171.
  EXPECT_EQ(thumb.Height(), 171);
  EXPECT_EQ(thumb.Pixel(128, 80), Color32(200, 20, 40));
  EXPECT_EQ(w, 600);
  EXPECT_EQ(h, 400);
  // The sizes do not stand in for each other.
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb));
  // Another colour for the normal size, so the pixel checked after the next loads tells which of
  // the two entries answered. Both have the same file name, in different folders.
  ASSERT_TRUE(StoreThumbnail(file, Solid(600, 400, Color32(1, 2, 3))));
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb));
  EXPECT_EQ(thumb.Width(), 128);
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb, nullptr, nullptr, TSharedSize::Large));
  EXPECT_EQ(thumb.Pixel(0, 0), Color32(200, 20, 40));

  // Stale once the file changes; storing again replaces it.
  Touch(file, -100);
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb, nullptr, nullptr, TSharedSize::Large));
  ASSERT_TRUE(StoreThumbnail(file, Solid(600, 400, Color32(0, 0, 255)), 0, 0, TSharedSize::Large));
  ASSERT_TRUE(LoadCachedThumbnail(file, thumb, nullptr, nullptr, TSharedSize::Large));
  EXPECT_EQ(thumb.Pixel(0, 0), Color32(0, 0, 255));
  EXPECT_TRUE(Contains(ReadFile(expected), std::string("Thumb::MTime\0", 13) + MTimeOf(file)));

  // A large entry past 256 pixels is no large thumbnail.
  std::string png = MakePngFromBitmap(Solid(300, 10, 0));
  // URI and time are right, so the width of 300 is what makes the load fail.
  WriteFile(expected, png.substr(0, 33) + TextChunk("Thumb::URI", FileUri(file)) +
                          TextChunk("Thumb::MTime", MTimeOf(file)) + png.substr(33));
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb, nullptr, nullptr, TSharedSize::Large));
}

TEST_F(TThumbCacheTest, FailureIsRecordedUntilTheFileChanges) {
  const std::string file = Picture("bad.bmp");
  const std::string other = Picture("good.bmp");
  // The namespace is needed: inside a fixture the plain name would find GoogleTest's own
  // HasFailure, which reports whether the test has failed.
  EXPECT_FALSE(lumaro::HasFailure(file));
  ASSERT_TRUE(StoreFailure(file, "BMP: the file ends early (truncated header)"));
  std::string message;
  EXPECT_TRUE(lumaro::HasFailure(file, &message));
  EXPECT_EQ(message, "BMP: the file ends early (truncated header)");
  EXPECT_FALSE(lumaro::HasFailure(other, &message));
  const fs::path record = ThumbnailFailurePath(file);
  // The version is part of the folder's name, so a program of another version looks elsewhere and
  // does not take over these failures.
  EXPECT_EQ(record.parent_path(), Dir / "cache" / "thumbnails" / "fail" / ("lumaro-" LUMARO_VERSION));
  EXPECT_TRUE(fs::exists(record));
  EXPECT_EQ(ModeOf(record), 0600u);
  EXPECT_EQ(ModeOf(record.parent_path()), 0700u);
  // A failure is no thumbnail.
  TBitmap32 thumb;
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb));

  // Here the time moves forward; like a thumbnail, the record holds just for the time it was made
  // with.
  Touch(file, 5);
  EXPECT_FALSE(lumaro::HasFailure(file));
}

TEST_F(TThumbCacheTest, NothingIsStoredWhereItCannotBe) {
  TBitmap32 thumb;
  const TBitmap32 picture = Solid(4, 4, 0);
  // A missing file, the cache's own files, an empty picture.
  EXPECT_FALSE(StoreThumbnail((Dir / "pics" / "missing.bmp").string(), picture));
  EXPECT_FALSE(StoreFailure((Dir / "pics" / "missing.bmp").string()));
  const std::string file = Picture("c.bmp");
  ASSERT_TRUE(StoreThumbnail(file, picture));
  // This file exists and the picture is good, so the refusal comes from where the file lies: the
  // cache makes no thumbnails of its own thumbnails.
  EXPECT_FALSE(StoreThumbnail(SharedThumbnailPath(file), picture));
  EXPECT_FALSE(StoreThumbnail(file, TBitmap32()));

  // A cache folder that cannot be made: the thumbnail is simply not kept.
  WriteFile(Dir / "blocked", "a file, not a folder");
  ::setenv("XDG_CACHE_HOME", (Dir / "blocked").c_str(), 1);
  // No folder can be made below a regular file, whoever runs the test, whereas permission bits
  // would not stop root.
  EXPECT_FALSE(StoreThumbnail(file, picture));
  // The thumbnail stored above lies under the previous root, so it is not found here.
  EXPECT_FALSE(LoadCachedThumbnail(file, thumb));
  // No cache at all without an absolute XDG_CACHE_HOME or HOME.
  ::setenv("XDG_CACHE_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  // The fixture restores XDG_CACHE_HOME but not HOME, so this test has to do it. The checks up to
  // that point are EXPECTs, since an ASSERT would return early and leave HOME unset for later
  // tests.
  const std::string savedHome = home ? home : "";
  ::unsetenv("HOME");
  // A relative path is ignored, and without HOME there is nothing to fall back on, so the root is
  // empty and storing fails.
  EXPECT_EQ(SharedThumbnailRoot(), "");
  EXPECT_FALSE(StoreThumbnail(file, picture));
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", "", 1);
  if (home) {
    // An empty XDG_CACHE_HOME counts as not set, so the root is taken from HOME.
    EXPECT_EQ(SharedThumbnailRoot(), savedHome + "/.cache/thumbnails");
  }
}

}  // namespace thumbcache_test
}  // namespace
}  // namespace lumaro::test
