#pragma once
// The formats a picture can be saved in, in the order the save dialog lists
// them, and the rules of the save dialog: its filter text, the new name when
// the user picks another filter, and the write itself.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/JpegResave.h"
#include "picture/Orientation.h"
#include "picture/TBitmap32.h"

namespace lumaro {

struct TImageEncoder {
  std::string_view description;  // "JPEG"
  std::string_view extensions;   // "*.JPG;*.JPEG;*.JPE;*.JFIF"
  std::string_view mimeType;     // "image/jpeg"
  // Writes the picture to path; throws EImageError or EFileError.
  void (*write)(const TBitmap32& bitmap, const std::string& path);
};

// BMP, JPEG, GIF, TIFF, PNG.
std::span<const TImageEncoder> ImageEncoders();

// One line per encoder, "description = extensions".
std::vector<std::string> ListImageEncoders();
// One MIME type per encoder, in the same order.
std::vector<std::string> ListEncoderMimeTypes();
// The encoder whose MIME type is exactly mimeType (case matters), or nullptr.
const TImageEncoder* FindEncoderByMimeType(std::string_view mimeType);

// The save dialog's filter: per line "before (after)|after|", where before
// and after are the parts of the line around its first '=' (blanks kept).
std::string BuildSaveFilterText(const std::vector<std::string>& encoderLines);

// The extension a filter gives a file name: the first pattern of the line's
// part after '=', trimmed and in lower case, without its leading '*'
// (".jpg" for "*.JPG;*.JPEG"); empty for an empty pattern list.
std::string FilterExtension(std::string_view encoderLine);

// fileName without its folder and with its extension replaced by
// FilterExtension(encoderLine); a name without extension gets it appended,
// and an empty extension takes the old one away.
std::string RenameForFilter(std::string_view fileName, std::string_view encoderLine);

// Writes bitmap with write as the view shows it. The view ignores alpha, and
// Invert turns alpha over too, so an inverted photo has alpha 0 in every
// pixel: a writer that keeps alpha would turn the negative on screen into an
// invisible file. A picture whose alpha was turned over (AlphaInverted) is
// therefore written from an opaque copy; any other keeps the alpha it came
// with (a transparent PNG stays transparent). The bitmap itself is left as it
// is, so that a second Invert still restores the original.
void WriteAsShown(void (*write)(const TBitmap32& bitmap, const std::string& path), const TBitmap32& bitmap,
                  const std::string& path);

// Saves bitmap to path as the save dialog's filter number filterIndex
// (counted from 1) says: filter 1 is always the uncompressed 32-bit top-down
// BMP; filter k > 1 is the encoder of MIME type k - 1 in
// ListEncoderMimeTypes. Every filter writes through WriteAsShown.
// Every encoder writes through WriteFileAtomic, so a failure leaves an
// existing file as it was. Throws EImageError or EFileError, whose texts name
// the file or the format and the reason.
void SavePicture(const TBitmap32& bitmap, const std::string& path, int filterIndex);
// The same for a picture opened from the file from names: as JPEG it is
// written through WriteJpegFrom (turned losslessly, or keeping the EXIF
// block), ragged telling what to do with a ragged edge. Returns how it was
// written, for the record's Saved.
TTurnRecord::TWritten SavePicture(const TBitmap32& bitmap, const std::string& path, int filterIndex,
                                  const TTurnRecord& from, TRaggedEdge ragged);

// The encoder of the save dialog's filter filterIndex; nullptr for filter 1,
// the uncompressed BMP. Throws EImageError for a number with no filter.
const TImageEncoder* EncoderOfFilter(int filterIndex);
bool IsJpegEncoder(const TImageEncoder* encoder);

// Writes bitmap to path with encoder, as SavePicture does with a filter's.
TTurnRecord::TWritten SaveWithEncoder(const TImageEncoder& encoder, const TBitmap32& bitmap, const std::string& path,
                                      const TTurnRecord& from, TRaggedEdge ragged);

// The encoder for a file name by its extension (case-insensitive), or nullptr.
const TImageEncoder* FindEncoderForFile(std::string_view path);

}  // namespace lumaro
