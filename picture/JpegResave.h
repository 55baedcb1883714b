#pragma once
// Saving as JPEG a picture that was opened from a JPEG. Turned or flipped
// only, it is written by turning the file's own blocks (JpegTransform.h), so
// that nothing of its quality is lost; changed otherwise, it is encoded anew
// but keeps the source's EXIF block, made to fit the upright picture. When
// the source no longer matches the picture (another size, not a JPEG, gone),
// the picture is simply encoded.
#include <string>

#include "picture/Orientation.h"
#include "picture/TBitmap32.h"
#include "picture/formats/JpegTransform.h"

namespace lumaro {

// What to do when the lossless turn would move a ragged edge.
enum class TRaggedEdge { Reencode, Trim };

// When the save would take the lossless way and the edge is ragged, the
// columns and rows a trim cuts off (Ragged() true); otherwise nothing to ask.
TJpegTurnEdge RaggedEdgeOfJpegSave(const TBitmap32& bitmap, const TTurnRecord& from);

// The lossless way alone, for a caller that has not decoded the picture:
// the JPEG source turned by turn, written to path. False, with nothing
// written, when it cannot be taken: no JPEG, a ragged edge that ragged says
// not to trim (edge tells what a trim would cut), a file the transform
// refuses. Throws EFileError when the write fails.
bool WriteJpegTurned(const std::string& source, const std::string& path, TTurn turn, TRaggedEdge ragged,
                     TJpegTurnEdge& edge);

// Writes bitmap to path as a JPEG, the lossless way when it can (see above).
// Throws EImageError or EFileError; a failure leaves path as it was.
TTurnRecord::TWritten WriteJpegFrom(const TBitmap32& bitmap, const std::string& path, const TTurnRecord& from,
                                    TRaggedEdge ragged);

}  // namespace lumaro
