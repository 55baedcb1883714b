#pragma once
// The two record players. Each walks its records through a table of
// handlers, one per record type; records it does not know, and records too
// short for their type, are skipped.
#include <QImage>

#include "picture/metafile/GdiCanvas.h"

namespace lumaro::metafile {

// Throws EImageError("WMF: ...") when not one record could be played.
void PlayWmf(TGdiCanvas& canvas);
// Throws EImageError("EMF: ...") when not one record could be played.
void PlayEmf(TGdiCanvas& canvas);

// Whether the DIB's rows are stored bottom-up (source rectangles count from
// the bottom then).
bool DibIsBottomUp(TByteSpan dib);
QColor ColorRef(uint32_t c);
// The device-dependent bitmap of the old blit records, read from r; a null
// image when its header or bits are unusable or its pixels are more than
// the canvas's bitmap budget has left. Monochrome pixels take zero for 0
// bits and one for 1 bits.
QImage DecodeBitmap16(TGdiCanvas& canvas, TByteReader& r, QColor zero, QColor one);

}  // namespace lumaro::metafile
