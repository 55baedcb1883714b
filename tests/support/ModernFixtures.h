#pragma once
// Builders of WebP, AVIF, HEIC, JPEG XL and DNG files made with the libraries'
// own encoders (libtiff for the DNG), and of colour profiles, for the tests,
// the fuzz seeds and the benchmarks.
#include <cstdint>
#include <string>
#include <vector>

#include <lcms2.h>

#include "picture/TBitmap32.h"

namespace lumaro::test {

struct TModernOptions {
  bool lossless = true;
  int quality = 90;           // when lossy
  std::vector<uint8_t> icc;   // embedded when not empty
  int orientation = 1;        // EXIF style; where the format can carry it
  // A TIFF block ("II*\0..." or "MM\0*...") stored as the file's EXIF: the
  // WebP "EXIF" chunk, the HEIF/AVIF Exif item, the JPEG XL "Exif" box.
  std::string exif;
};

std::string MakeWebp(const TBitmap32& picture, const TModernOptions& options);
// Two frames on a canvas of the first frame's size, the second one inverted.
std::string MakeAnimatedWebp(const TBitmap32& first);
// Whole-canvas frames (lossless), frame i shown durationsMs[i]; loops 0 plays forever.
std::string MakeWebpAnimation(const std::vector<TBitmap32>& frames, const std::vector<int>& durationsMs, int loops);
// An image sequence of opaque frames, each shown durationMs (lossless).
std::string MakeAvifSequence(const std::vector<TBitmap32>& frames, int durationMs);
// An animation of whole-canvas frames (lossless), each shown durationMs.
std::string MakeJxlAnimation(const std::vector<TBitmap32>& frames, int durationMs, int loops);
// An animation of one frame: frame (lossless) at x, y (even) on a canvas of
// canvasWidth x canvasHeight, made chunk by chunk, so that a file of a few
// hundred bytes can claim a canvas of any size.
std::string MakeWebpOnCanvas(const TBitmap32& frame, int canvasWidth, int canvasHeight, int x, int y);
std::string MakeAvif(const TBitmap32& picture, const TModernOptions& options);
std::string MakeHeic(const TBitmap32& picture, const TModernOptions& options);
std::string MakeJxl(const TBitmap32& picture, const TModernOptions& options);

// A DNG in the cameras' layout: IFD0 a small uncompressed RGB thumbnail with
// the orientation, and sub-IFDs holding the raw mosaic and one IFD per JPEG
// preview (each a whole JPEG stream in one strip).
struct TDngOptions {
  int rawWidth = 64, rawHeight = 48;
  std::vector<std::string> previews;  // JPEG files
  int orientation = 1;
  // An EXIF directory (exposure 1/250 s, f/5.6) and a GPS directory
  // (N 48 deg 51' 30", E 2 deg 17' 40") written with libtiff's own calls.
  bool exifAndGps = false;
};
std::string MakeDng(const TDngOptions& options);

// An RGB profile with Adobe RGB (1998) primaries, D65 white and gamma 2.2.
std::vector<uint8_t> MakeAdobeLikeProfile();
// The profile's bytes; the profile is closed.
std::vector<uint8_t> SaveAndCloseProfile(cmsHPROFILE profile);
// An RGB matrix-shaper profile with curve on all three channels (freed here)
// and a description of its own, so that it is not taken for sRGB.
std::vector<uint8_t> MakeRgbProfile(const cmsCIExyYTRIPLE& primaries, double whiteTemp, cmsToneCurve* curve,
                                    const char* description);

}  // namespace lumaro::test
