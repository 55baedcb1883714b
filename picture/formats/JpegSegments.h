#pragma once
// The marker segments at the head of a JPEG stream, walked one way for the
// whole program: the EXIF reader and the thumbnail maker find the EXIF block
// with the same rules, so that they cannot disagree about a file. Where
// their jobs differ (the frame-size walk must step over fill bytes and stop
// at the scan), rules say so.
#include <cstdint>
#include <functional>

#include "base/ByteSource.h"

namespace lumaro {

struct TJpegSegment {
  uint8_t Marker = 0;
  uint64_t Body = 0;    // the first byte behind the length field
  uint32_t Length = 0;  // the length field: the body and the field's own two bytes
};

struct TJpegWalkRules {
  // A byte other than 0xFF where a marker belongs: true moves two bytes on and
  // looks again; false ends the walk.
  bool ResyncOnStrayBytes = true;
  // 0xFF fill bytes, RSTn and TEM carry no length and are stepped over; SOS
  // and EOI end the walk.
  bool StandaloneMarkers = false;
  // Only segments wholly inside the bytes are visited; one reaching past the
  // end ends the walk.
  bool WholeSegmentsOnly = false;
};

enum class TWalk { Next, Found, End };

// Walks the segments behind the SOI marker (at start: a JPEG stream may sit
// inside another file), calling visit for each until it
// returns Found or End; a length below 2 ends the walk. True when visit
// returned Found. The EXIF reader's rules are the defaults.
bool WalkJpegSegments(TByteSource& src, const TJpegWalkRules& rules,
                      const std::function<TWalk(const TJpegSegment&)>& visit, uint64_t start = 0);

// The EXIF block: the first APP1 segment whose signature reads "EXIF" in any
// letter case (cut at a NUL); base is the position of its TIFF header, behind
// two padding bytes. An APP1 segment shorter than 6 bytes ends the search.
// other sees every other segment first and may end the walk. False when there
// is none.
bool FindExifBlock(TByteSource& src, uint64_t& base,
                   const std::function<TWalk(const TJpegSegment&)>& other = {}, uint64_t start = 0);

}  // namespace lumaro
