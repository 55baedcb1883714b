// libFuzzer entry over the EXIF reader: the whole parse of one file's bytes
// (the same parse LoadFromFile runs), then every value text.
#include <cstddef>
#include <cstdint>

#include "exif/EXIF_Intf.h"

namespace {

lumaro::TEXIF& Reader() {
  // Reused like the viewer's reader; a cap keeps a "thumbnail" that is a
  // huge picture from costing seconds per input.
  static lumaro::TEXIF* exif = [] {
    auto* x = new lumaro::TEXIF;
    x->SetThumbnailPixelLimit(1 << 20);
    return x;
  }();
  return *exif;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumaro::TEXIF& exif = Reader();
  // Under the RAW extensions' rules: they add the TIFF-shaped and Fujifilm
  // layouts to the containers every file is tried for.
  exif.LoadFromMemory(data, size, true);
  size_t total = 0;
  for (int i = 0; i < exif.IFD0Count(); ++i)
    total += lumaro::IFDValueText(exif.GetIFD0Entry(uint16_t(i))).size();
  for (int i = 0; i < exif.EXIFCount(); ++i)
    total += lumaro::EXIFValueText(exif.GetEXIFEntry(uint16_t(i))).size();
  for (int i = 0; i < exif.InteropCount(); ++i)
    total += lumaro::InteropValueText(exif.GetInteropEntry(uint16_t(i))).size();
  for (int i = 0; i < exif.MakerNoteCount(); ++i)
    total += lumaro::MakerNoteValueText(exif.MakerType(), exif.GetMakerNoteEntry(uint16_t(i))).size();
  for (int i = 0; i < exif.IFD1Count(); ++i)
    total += lumaro::IFDValueText(exif.GetIFD1Entry(uint16_t(i))).size();
  for (int i = 0; i < exif.GPSCount(); ++i)
    total += lumaro::GPSValueText(exif.GetGPSEntry(uint16_t(i))).size();
  total += exif.Comment().size();
  return total == size_t(-1) ? 1 : 0;
}
