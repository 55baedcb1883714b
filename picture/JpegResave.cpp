#include "picture/JpegResave.h"

#include <memory>

#include "base/FileBytes.h"
#include "base/FileIO.h"
#include "picture/formats/JpegExif.h"
#include "picture/formats/JpegWriter.h"

namespace lumaro {

namespace {

// The source file's bytes while they still describe the picture: a JPEG that,
// turned as the record says, has the picture's size. Null otherwise.
struct TSource {
  std::unique_ptr<TFileView> File;
  TJpegTurnEdge Edge;
};

TSource OpenSource(const TBitmap32& bitmap, const TTurnRecord& from) {
  TSource s;
  if (from.Source().empty()) return s;
  try {
    auto file = std::make_unique<TFileView>(from.Source(), "JPEG");
    s.Edge = JpegTurnEdge(file->Bytes(), from.Total());
    if (s.Edge.Width == bitmap.Width() && s.Edge.Height == bitmap.Height()) s.File = std::move(file);
  } catch (const EImageError&) {
    // Unreadable or no JPEG: the picture is encoded as any other.
  }
  return s;
}

// The lossless turn written to path, unless the edge or the transform stops it.
bool TryTurn(TByteSpan source, const TJpegTurnEdge& edge, TTurn turn, TRaggedEdge ragged, const std::string& path,
             bool& trimmed) {
  trimmed = edge.Ragged();
  if (trimmed && ragged != TRaggedEdge::Trim) return false;
  TTurnedJpeg turned;
  try {
    turned = TurnJpeg(source, turn, trimmed);
  } catch (const EImageError&) {
    return false;  // a file the transform cannot take is still one the encoder can
  }
  WriteFileAtomic(path, turned.Bytes());
  return true;
}

}  // namespace

bool WriteJpegTurned(const std::string& source, const std::string& path, TTurn turn, TRaggedEdge ragged,
                     TJpegTurnEdge& edge) {
  edge = {};
  std::unique_ptr<TFileView> file;
  try {
    file = std::make_unique<TFileView>(source, "JPEG");
    edge = JpegTurnEdge(file->Bytes(), turn);
  } catch (const EImageError&) {
    return false;
  }
  bool trimmed = false;
  return TryTurn(file->Bytes(), edge, turn, ragged, path, trimmed);
}

TJpegTurnEdge RaggedEdgeOfJpegSave(const TBitmap32& bitmap, const TTurnRecord& from) {
  if (!from.OnlyTurned()) return {};
  const TSource s = OpenSource(bitmap, from);
  return s.File ? s.Edge : TJpegTurnEdge{};
}

TTurnRecord::TWritten WriteJpegFrom(const TBitmap32& bitmap, const std::string& path, const TTurnRecord& from,
                                    TRaggedEdge ragged) {
  const TSource s = OpenSource(bitmap, from);
  if (!s.File) {
    WriteJpeg(bitmap, path);
    return TTurnRecord::TWritten::Encoded;
  }
  const TByteSpan source = s.File->Bytes();
  bool trimmed = false;
  if (from.OnlyTurned() && TryTurn(source, s.Edge, from.Total(), ragged, path, trimmed))
    return trimmed ? TTurnRecord::TWritten::LosslessTrimmed : TTurnRecord::TWritten::Lossless;
  WriteJpeg(bitmap, path, kJpegDefaultQuality, UprightExifPayload(source, bitmap.Width(), bitmap.Height()));
  return TTurnRecord::TWritten::Encoded;
}

}  // namespace lumaro
