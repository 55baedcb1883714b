#pragma once
// Writes the working bitmap as a binary pixmap (P6, maxval 255); alpha is
// dropped.
#include <functional>
#include <string>

#include "picture/TBitmap32.h"

namespace lumaro {

class TPackedRowSink;

// Throws EImageError("PPM: <reason>"). The file is replaced only when
// written whole (WriteFileAtomic): on failure the old one stays as it was.
void WritePpm(const TBitmap32& bitmap, const std::string& path);
// The same from packed rows (blue, green, red) as they come: produce hands
// them to the sink it is given (see TPackedRowSink), so that the picture is
// never held whole, and the file is on its way to the disk while they are
// made. When produce returns false without having begun, nothing is written
// and false returned. Whatever produce throws, or rows short of the height
// it began with, leave path as it was.
bool WritePpmRows(const std::string& path, const std::function<bool(TPackedRowSink&)>& produce);

}  // namespace lumaro
