#pragma once
// The formats the viewer can open: one table of extensions in registration
// order, each with its file-type description and the factory of its reader.
// The folder-search mask, the file-type rows of the preferences and the choice
// of reader on open all come from that table; the names of the "Image format"
// row come from a table of their own.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"
#include "picture/formats/PictureReader.h"

namespace lumaro {

struct TFormatEntry {
  std::string_view extension;    // lower case, no dot
  std::string_view description;  // e.g. "Truevision images"
  TReaderFactory factory;
};

// All entries in registration order: the classic 40, then WebP, AVIF, HEIF,
// JPEG XL and the camera RAW extensions.
std::span<const TFormatEntry> RegisteredFormats();

// One row of the file-type list: a description and the first extension
// registered under it (upper case). Sorted by description without regard to
// case, each description once.
struct TFileTypeRow {
  std::string description;
  std::string extension;
};
std::vector<TFileTypeRow> FileTypeRows();

// The name shown for a file's format ("JPEG Image"), from its extension; empty
// when the extension has no name.
std::string GetFormatName(std::string_view fileName);

// "*.bmp;*.ico;..." for the folder searches: every registered extension but
// jpeg and tiff, each pattern ending in ';'.
std::string BuildSearchMask();

// The reader registered for the file's extension (case-insensitive), or
// nullptr. The content of the file plays no part.
const TPictureReader* FindReader(std::string_view path);

// Whether the reader of the file's extension may hand it to the metafile
// module: Windows metafiles, and EPS files whose preview is one. By name only.
bool MayUseMetafileModule(std::string_view path);

// Reads path into bitmap with the reader of its extension; throws EImageError
// (EDecodeStopped when options.Stop was set meanwhile).
TDecodeResult LoadPicture(const std::string& path, TBitmap32& bitmap,
                          const TDecodeOptions& options = {});

// Reads path into packed rows where its reader can write them (JPEG but
// CMYK) and returns true with decoded set; returns false,
// having read no pixels, for every other file. Throws as LoadPicture does.
bool LoadPicturePacked(const std::string& path, TPackedBitmap& packed, TDecodeResult& decoded,
                       const TDecodeOptions& options = {});
// LoadPicturePacked a band of rows at a time into sink, as they decode (JPEG
// but CMYK); false, with sink untouched, for every other file.
bool LoadPicturePackedRows(const std::string& path, TPackedRowSink& sink, TDecodeResult& decoded,
                           const TDecodeOptions& options = {});

// The picture's size from its headers, with the reader of its extension;
// no pixels are decoded. Throws EImageError.
TPictureSize QueryPictureSize(const std::string& path);

}  // namespace lumaro
