#pragma once
// What the AVIF still reader and the AVIF sequence source share: how the
// container is parsed and how a decoded image becomes the working bitmap.
#include <atomic>

#include <avif/avif.h>

#include "base/ByteReader.h"
#include "picture/TBitmap32.h"

namespace lumaro {

// Opens and parses the container; the decoder's image then holds the size,
// the profile and the transformations, but no pixels. Throws
// EImageError("AVIF: ...").
void AvifParse(avifDecoder* decoder, TByteSpan bytes);

// The decoded image into bitmap: converted to 8-bit B, G, R, A, its profile
// to sRGB, its rotation and mirroring applied. Does not call Changed(). The
// library converts the whole picture in one call; stop is checked after it,
// before the profile and the turn. Throws EDecodeStopped("AVIF: stopped").
void AvifImageToBitmap(const avifImage* image, TBitmap32& bitmap, const std::atomic<bool>* stop);

}  // namespace lumaro
