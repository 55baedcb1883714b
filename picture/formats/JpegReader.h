#pragma once
// JPEG decoding with libjpeg-turbo straight into the 32-bit working layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/PackedBitmap.h"
#include "picture/TBitmap32.h"
#include "picture/formats/PictureReader.h"

namespace lumaro {

// Decodes a whole JPEG stream into out (reusing out's memory when it fits).
// scaleDenom 1, 2, 4 or 8 asks the decoder for a DCT-scaled picture of
// ceil(W / scaleDenom) x ceil(H / scaleDenom). Greyscale, YCbCr, RGB, CMYK
// and YCCK (Adobe, inverted or not) all come out as opaque RGB.
// Throws EImageError("JPEG: <reason>") on failure.
TDecodeResult DecodeJpeg(const uint8_t* data, size_t size, TBitmap32& out, int scaleDenom = 1,
                         const TDecodeOptions& options = {});

// DecodeJpeg of the file at path, read a chunk at a time instead of whole.
TDecodeResult DecodeJpegFile(const std::string& path, TBitmap32& out, int scaleDenom = 1,
                             const TDecodeOptions& options = {});

// Decodes the JPEG file at path into packed rows (blue, green, red; brought
// to sRGB through an embedded profile as DecodeJpeg does), reading it a chunk
// at a time, and returns true with result set. Returns false, and decodes
// nothing, for a CMYK picture, which DecodeJpeg takes. Throws EImageError as
// DecodeJpeg does.
bool DecodeJpegPacked(const std::string& path, TPackedBitmap& out, TDecodeResult& result,
                      const TDecodeOptions& options = {});

// DecodeJpegPacked a band of rows at a time into sink, as they decode: the
// picture is never held whole. Returns false, with sink untouched, for a
// CMYK picture. A decode cut short by its budget gives the rows it has (the
// height sink.Begin is told). Whatever sink throws ends the decode.
bool DecodeJpegPackedRows(const std::string& path, TPackedRowSink& sink, TDecodeResult& result,
                          const TDecodeOptions& options = {});

// Reads only the frame header: the picture's width and height.
// Throws EImageError on failure.
void ReadJpegSize(const uint8_t* data, size_t size, int& width, int& height);

// The registry's reader for jfif, jpg, jpe and jpeg: a truncated stream shows
// what was decoded, the rest grey as the library fills it.
std::unique_ptr<TPictureReader> MakeJpegReader(std::string_view description);

}  // namespace lumaro
