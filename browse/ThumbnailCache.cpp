#include "browse/ThumbnailCache.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "base/ByteReader.h"
#include "base/FileIO.h"
#include "browse/Md5.h"
#include "browse/ThumbnailMaker.h"
#include "picture/formats/PngReader.h"

namespace lumaro {

namespace {

// A thumbnail is at most 256 x 256 x 4 bytes plus chunks; anything much
// larger in the cache is not one of ours to read.
constexpr uint64_t kThumbnailFileCap = uint64_t(8) << 20;
constexpr char kSoftware[] = "Lumaro " LUMARO_VERSION;

using TTextChunks = std::map<std::string, std::string>;

// What the cache records of a file to tell whether a thumbnail is current.
struct TFileFacts {
  std::string Uri;
  std::string MTime;  // whole seconds, as decimal text
  std::string Size;
};

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

bool StatFile(const std::string& path, TFileFacts& facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  facts.Uri = FileUri(path);
  facts.MTime = std::to_string(int64_t(st.st_mtim.tv_sec));
  facts.Size = std::to_string(uint64_t(st.st_size));
  return true;
}

bool InsideCache(const std::string& absolute) {
  const std::string root = SharedThumbnailRoot();
  return !root.empty() && absolute.compare(0, root.size() + 1, root + "/") == 0;
}

// Makes the cache folder that holds a thumbnail (each missing folder above
// it too) and tightens the cache's own folders, from its root down, to mode
// 0700: thumbnails show what the user's files hold, so nobody else may list
// or read them, whoever made a folder before us.
bool MakePrivateFolders(const std::string& path) {
  try {
    CreateFolders(path, 0700);
  } catch (const std::exception&) {
    return false;
  }
  const std::string root = SharedThumbnailRoot();
  if (root.empty() || path.compare(0, root.size(), root) != 0 ||
      (path.size() > root.size() && path[root.size()] != '/'))
    return true;
  for (size_t end = root.size();;) {
    const std::string folder = path.substr(0, end);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) != 0700)
      ::chmod(folder.c_str(), 0700);
    if (end >= path.size()) break;
    end = std::min(path.find('/', end + 1), path.size());
  }
  return true;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The tEXt chunks of a PNG, keyword to text. Throws EImageError on a
// malformed chunk list.
TTextChunks ReadTextChunks(TByteSpan bytes) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  TByteReader in(bytes, "PNG");
  const TByteSpan signature = in.Take(8);
  if (!std::equal(signature.begin(), signature.end(), kSignature)) in.Fail("not a PNG file");
  TTextChunks text;
  while (in.Remaining() > 0) {
    const uint32_t length = in.U32BE();
    const TByteSpan type = in.Take(4);
    const TByteSpan data = in.Take(length);
    in.Skip(4);  // CRC: libpng checks it when the pixels are decoded
    const std::string name(type.begin(), type.end());
    if (name == "IEND") break;
    if (name != "tEXt") continue;
    const auto zero = std::find(data.begin(), data.end(), uint8_t(0));
    if (zero == data.end()) continue;
    text.emplace(std::string(data.begin(), zero), std::string(zero + 1, data.end()));
  }
  return text;
}

bool MatchesFile(const TTextChunks& text, const TFileFacts& facts) {
  const auto uri = text.find("Thumb::URI");
  const auto mtime = text.find("Thumb::MTime");
  if (uri == text.end() || mtime == text.end()) return false;
  if (uri->second != facts.Uri || mtime->second != facts.MTime) return false;
  // Optional in the cache's rules, but a file rewritten within one second
  // usually changes its size.
  const auto size = text.find("Thumb::Size");
  return size == text.end() || size->second == facts.Size;
}

struct TPngBuffer {
  std::vector<uint8_t> bytes;
  std::string error;
};

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  static_cast<TPngBuffer*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngAppend(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<TPngBuffer*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + size);
}

void PngFlush(png_structp) {}

bool HasAlpha(const TBitmap32& bitmap) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    const TColor32* row = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x)
      if (AlphaOf(row[x]) != 255) return true;
  }
  return false;
}

// libpng long-jumps out on errors, so nothing with a destructor may live in
// this frame between setjmp and the end.
bool EncodeRows(png_structp png, png_infop info, const TBitmap32& bitmap, bool alpha,
                std::vector<png_text>& text) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, png_get_error_ptr(png), PngAppend, PngFlush);
  png_set_IHDR(png, info, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_text(png, info, text.data(), int(text.size()));
  png_write_info(png, info);
  png_set_bgr(png);
  if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < bitmap.Height(); ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(bitmap.ScanLine(y)));
  png_write_end(png, info);
  return true;
}

// An 8-bit PNG of bitmap with the given tEXt chunks, in memory.
bool EncodePng(const TBitmap32& bitmap, const std::vector<std::pair<std::string, std::string>>& pairs,
               std::vector<uint8_t>& out) {
  TPngBuffer buffer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &buffer, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_text> text(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = const_cast<char*>(pairs[i].first.c_str());
    text[i].text = const_cast<char*>(pairs[i].second.c_str());
    text[i].text_length = pairs[i].second.size();
  }
  const bool ok = info && EncodeRows(png, info, bitmap, HasAlpha(bitmap), text);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (ok) out = std::move(buffer.bytes);
  return ok;
}

bool WritePrivateFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  try {
    if (!MakePrivateFolders(FolderOf(path))) return false;
    WriteFileAtomic(path, [&](int fd) {
      // Before the content goes in, so the file is never readable by others.
      if (::fchmod(fd, 0600) != 0) throw EFileError("cannot write \"" + path + "\"", errno);
      WriteAll(fd, bytes.data(), bytes.size(), path);
    });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::pair<std::string, std::string>> FactsText(const TFileFacts& facts) {
  return {{"Thumb::URI", facts.Uri},
          {"Thumb::MTime", facts.MTime},
          {"Thumb::Size", facts.Size},
          {"Software", kSoftware}};
}

// Our own key in failure records; the fail folder is ours alone.
constexpr char kErrorKey[] = "Lumaro::Error";

// Reads the PNG at cachePath when it belongs to the file described by facts.
// A thumbnail of at most side x side pixels is decoded; anything else is no
// entry of ours, and its header is read before any pixel memory is taken.
bool ReadMatchingPng(const std::string& cachePath, const TFileFacts& facts, int side, TBitmap32* out,
                     std::string* error = nullptr, TTextChunks* chunks = nullptr) {
  try {
    const std::vector<uint8_t> bytes = ReadWholeFile(cachePath, kThumbnailFileCap);
    if (!ThumbnailPngFits(bytes, side)) return false;
    const TTextChunks text = ReadTextChunks(bytes);
    if (!MatchesFile(text, facts)) return false;
    if (chunks) *chunks = text;
    if (error) {
      const auto it = text.find(kErrorKey);
      *error = it == text.end() ? std::string() : it->second;
    }
    if (out) DecodePng(bytes, *out);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The picture's size from Thumb::Image::Width and Height, when both are
// plain positive numbers; w and h stay as they are otherwise.
void ReadImageSize(const TTextChunks& text, int& w, int& h) {
  const auto number = [&](const char* key) {
    const auto it = text.find(key);
    if (it == text.end() || it->second.empty() || it->second.size() > 9) return 0;
    int v = 0;
    for (const char c : it->second) {
      if (c < '0' || c > '9') return 0;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const int width = number("Thumb::Image::Width"), height = number("Thumb::Image::Height");
  if (width > 0 && height > 0) {
    w = width;
    h = height;
  }
}

}  // namespace

bool ThumbnailPngFits(std::span<const uint8_t> bytes, int side) {
  static const uint8_t kHead[16] = {137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Signature, then IHDR first with its 13 bytes: width and height (big-endian).
  if (bytes.size() < 33 || !std::equal(kHead, kHead + 16, bytes.begin())) return false;
  const auto be32 = [&](size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const uint32_t width = be32(16), height = be32(20);
  return width >= 1 && height >= 1 && width <= uint32_t(side) && height <= uint32_t(side);
}

std::string SharedThumbnailRoot() {
  // Relative values are invalid by the base-directory rules and ignored.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string root;
  if (cache && cache[0] == '/') {
    root = cache;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    root = std::string(home) + "/.cache";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/thumbnails";
}

std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  static const std::string kKept = "-._~!$&'()*+,=:@/";
  std::string uri = "file://";
  for (const char c : AbsolutePath(path)) {
    const auto b = uint8_t(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                       kKept.find(c) != std::string::npos;
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[b >> 4];
      uri += kHex[b & 15];
    }
  }
  return uri;
}

TSharedSize SharedSizeForBox(int box) {
  return box > kSharedThumbnailSize ? TSharedSize::Large : TSharedSize::Normal;
}

int SharedSide(TSharedSize size) {
  return size == TSharedSize::Large ? kLargeSharedThumbnailSize : kSharedThumbnailSize;
}

std::string SharedThumbnailPath(const std::string& path, TSharedSize size) {
  const std::string root = SharedThumbnailRoot();
  if (root.empty()) return {};
  const char* folder = size == TSharedSize::Large ? "/large/" : "/normal/";
  return root + folder + Md5Hex(FileUri(path)) + ".png";
}

bool RemoveSharedThumbnails(const std::string& path) {
  const std::string absolute = AbsolutePath(path);
  bool gone = true;
  for (const TSharedSize size : {TSharedSize::Normal, TSharedSize::Large}) {
    const std::string cachePath = SharedThumbnailPath(absolute, size);
    if (!cachePath.empty() && ::unlink(cachePath.c_str()) != 0 && errno != ENOENT) gone = false;
  }
  return gone;
}

std::string ThumbnailFailurePath(const std::string& path) {
  const std::string root = SharedThumbnailRoot();
  return root.empty() ? std::string()
                      : root + "/fail/lumaro-" LUMARO_VERSION "/" + Md5Hex(FileUri(path)) + ".png";
}

bool LoadCachedThumbnail(const std::string& path, TBitmap32& out, int* pictureWidth,
                         int* pictureHeight, TSharedSize size) {
  const std::string absolute = AbsolutePath(path);
  TFileFacts facts;
  if (InsideCache(absolute) || !StatFile(absolute, facts)) return false;
  const std::string cachePath = SharedThumbnailPath(absolute, size);
  if (cachePath.empty()) return false;
  TBitmap32 picture;
  TTextChunks text;
  if (!ReadMatchingPng(cachePath, facts, SharedSide(size), &picture, nullptr, &text)) return false;
  int w = picture.Width(), h = picture.Height();
  ReadImageSize(text, w, h);
  if (pictureWidth) *pictureWidth = w;
  if (pictureHeight) *pictureHeight = h;
  out.Swap(picture);
  out.Changed();
  return true;
}

bool StoreThumbnail(const std::string& path, const TBitmap32& picture, int pictureWidth,
                    int pictureHeight, TSharedSize size) {
  const std::string absolute = AbsolutePath(path);
  TFileFacts facts;
  if (picture.Empty() || InsideCache(absolute) || !StatFile(absolute, facts)) return false;
  const std::string cachePath = SharedThumbnailPath(absolute, size);
  if (cachePath.empty()) return false;

  const int side = SharedSide(size);
  const TBitmap32* thumb = &picture;
  TBitmap32 reduced;
  auto text = FactsText(facts);
  const int w = picture.Width(), h = picture.Height();
  if (pictureWidth > 0 && pictureHeight > 0 && (pictureWidth != w || pictureHeight != h)) {
    text.emplace_back("Thumb::Image::Width", std::to_string(pictureWidth));
    text.emplace_back("Thumb::Image::Height", std::to_string(pictureHeight));
  }
  if (w > side || h > side) {
    // The longer side becomes the bound; the other keeps the aspect, at least 1.
    const int longer = std::max(w, h);
    const auto scaled = [&](int length) {
      return std::max(1, int((int64_t(length) * side + longer / 2) / longer));
    };
    std::vector<float> tmp;
    ReduceToBox(picture, TArea{0, 0, w, h}, scaled(w), scaled(h), reduced, tmp);
    thumb = &reduced;
    // Readers use the picture's size to show it without opening the file.
    if (pictureWidth <= 0 || pictureHeight <= 0) {
      text.emplace_back("Thumb::Image::Width", std::to_string(w));
      text.emplace_back("Thumb::Image::Height", std::to_string(h));
    }
  }
  std::vector<uint8_t> bytes;
  return EncodePng(*thumb, text, bytes) && WritePrivateFile(cachePath, bytes);
}

bool StoreFailure(const std::string& path, const std::string& message) {
  const std::string absolute = AbsolutePath(path);
  TFileFacts facts;
  if (InsideCache(absolute) || !StatFile(absolute, facts)) return false;
  const std::string failPath = ThumbnailFailurePath(absolute);
  if (failPath.empty()) return false;
  // The record is an empty picture whose chunks say which file, as of when.
  TBitmap32 empty(1, 1);
  empty.Clear(Color32(0, 0, 0, 0));
  std::vector<uint8_t> bytes;
  auto text = FactsText(facts);
  // tEXt holds Latin-1 without NUL; a message is plain text, cut at a NUL.
  if (!message.empty()) text.emplace_back(kErrorKey, message.substr(0, message.find('\0')));
  return EncodePng(empty, text, bytes) && WritePrivateFile(failPath, bytes);
}

bool HasFailure(const std::string& path, std::string* message) {
  const std::string absolute = AbsolutePath(path);
  TFileFacts facts;
  if (!StatFile(absolute, facts)) return false;
  const std::string failPath = ThumbnailFailurePath(absolute);
  return !failPath.empty() && ReadMatchingPng(failPath, facts, 1, nullptr, message);
}

}  // namespace lumaro
