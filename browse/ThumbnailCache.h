#pragma once
// The desktop's shared thumbnail cache in its two sizes, "normal" (at most
// 128 x 128) and "large" (at most 256 x 256): $XDG_CACHE_HOME/thumbnails/normal
// and .../large (else under ~/.cache/thumbnails), one PNG per picture file
// named by the MD5 of the file's URI. Each PNG carries
// the file's URI and modification time in tEXt chunks (Thumb::URI,
// Thumb::MTime, also Thumb::Size and Software); a thumbnail whose time or
// size no longer match the file is stale and ignored. Files that cannot be
// read are recorded under fail/lumaro-<version>/ so that they are not tried
// again until they change.
//
// File managers and other viewers read and write the same folders, so a
// folder seen by any of them gets its tiles without a decode. Everything is
// written atomically, mode 0600, in folders of mode 0700; two programs
// writing one thumbnail at once leave one whole file.
//
// All functions are safe on any thread; none throws. Paths may be relative
// (they are made absolute against the working folder).
#include <cstdint>
#include <span>
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

constexpr int kSharedThumbnailSize = 128;
constexpr int kLargeSharedThumbnailSize = 256;

// The cache's folder sizes; each has its own folder and its own bound.
enum class TSharedSize { Normal, Large };

// The size that serves a tile box of box device pixels: normal up to its 128
// pixels, large above (a screen of device pixel ratio 2 has a box of 200).
// A smaller thumbnail is never enlarged for a larger box: it would be blurred.
TSharedSize SharedSizeForBox(int box);
// The bound of the size's thumbnails, 128 or 256.
int SharedSide(TSharedSize size);

// True when bytes begin as a PNG of at most side x side pixels (at least
// 1 x 1) should: the signature, then the IHDR chunk of 13 bytes. A cached
// file is checked so before it is decoded: the folders are shared with other
// programs, and a tiny file can claim a huge picture.
bool ThumbnailPngFits(std::span<const uint8_t> bytes, int side);

// The cache's root folder ("<cache>/thumbnails"), without a trailing '/';
// empty when neither XDG_CACHE_HOME nor HOME gives one.
std::string SharedThumbnailRoot();

// "file://" and the absolute path, each byte outside letters, digits and
// "-._~!$&'()*+,=:@/" written as %XX (upper-case hex), the way the desktop's
// file managers spell it, so that every program computes the same name.
std::string FileUri(const std::string& path);

// Where the thumbnail of the size and the failure record of path live.
std::string SharedThumbnailPath(const std::string& path, TSharedSize size = TSharedSize::Normal);
std::string ThumbnailFailurePath(const std::string& path);

// The cached thumbnail of path of the size (at most its side) into out. False
// when there is none, when it is larger than the size allows, when it is stale (other modification time or size) or
// belongs to another URI, or when it cannot be read. pictureWidth and
// pictureHeight, when given, get the picture's own size: Thumb::Image::Width
// and Height when the entry has them, else the thumbnail's (a picture that
// small is stored as it is).
bool LoadCachedThumbnail(const std::string& path, TBitmap32& out, int* pictureWidth = nullptr,
                         int* pictureHeight = nullptr, TSharedSize size = TSharedSize::Normal);

// Stores the thumbnail of path in the size's folder: picture is the decoded
// picture or any reduction of it; a side over the size's bound (128 or 256)
// is reduced to fit a square of that bound, aspect kept
// (a smaller picture is stored as it is). pictureWidth and pictureHeight give
// the picture's own size when picture is a reduction of it (0: picture is the
// whole picture). Replaces a stale entry. False when nothing could be written
// (no cache folder, read-only disk, the file gone), or for files inside the
// cache itself, which are never thumbnailed.
bool StoreThumbnail(const std::string& path, const TBitmap32& picture, int pictureWidth = 0,
                    int pictureHeight = 0, TSharedSize size = TSharedSize::Normal);

// Removes the thumbnails of path in both sizes (the file went to the trash:
// its entries would only wait there for a file of the same name). True when
// none is left behind.
bool RemoveSharedThumbnails(const std::string& path);

// Records that path cannot be read, as of its current modification time,
// with the reader's message (kept in the record, so that a tile can say why
// without trying again).
bool StoreFailure(const std::string& path, const std::string& message = {});
// True when a failure is recorded for path and the file has not changed
// since; message, when given, gets the recorded text.
bool HasFailure(const std::string& path, std::string* message = nullptr);

}  // namespace lumaro
