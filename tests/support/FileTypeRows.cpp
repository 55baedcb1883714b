#include "tests/support/FileTypeRows.h"

namespace lumaro::test {

const std::vector<std::pair<std::string, std::string>>& ExpectedFileTypeRows() {
  static const std::vector<std::pair<std::string, std::string>> rows = {
      {"RPF", "Alias/Wavefront images"},
      {"CEL", "Autodesk images"},
      {"AVIF", "AVIF images"},
      {"CR2", "Camera RAW images"},
      {"GIF", "CompuServe images"},
      {"DIB", "Device independant Windows bitmaps"},
      {"CUT", "Dr. Halo images"},
      {"EPS", "Encapsulated Postscript images"},
      {"FAX", "GFI fax images"},
      {"HEIC", "HEIF images"},
      {"JFIF", "JFIF images"},
      {"JPE", "JPE images"},
      {"JPEG", "JPEG images"},
      {"JXL", "JPEG XL images"},
      {"JPG", "JPG images"},
      {"PCD", "Kodak Photo-CD images"},
      {"TIFF", "Macintosh TIFF images"},
      {"PSP", "Paintshop Pro images"},
      {"TIF", "PC TIF images"},
      {"PSD", "Photoshop images"},
      {"PBM", "Portable bitmap images"},
      {"PGM", "Portable gray map images"},
      {"PNG", "Portable network graphic images"},
      {"PPM", "Portable pixel map images"},
      {"RLE", "Run length encoded Windows bitmaps"},
      {"BW", "SGI black/white images"},
      {"SGI", "SGI true color images"},
      {"RGBA", "SGI true color images with alpha"},
      {"WIN", "Truevision images"},
      {"WEBP", "WebP images"},
      {"BMP", "Windows bitmaps"},
      {"EMF", "Windows enhanced meta files"},
      {"ICO", "Windows icons"},
      {"WMF", "Windows metafiles"},
      {"SCR", "Word 5.x screen capture images"},
      {"PCX", "ZSoft Paintbrush images"},
  };
  return rows;
}

}  // namespace lumaro::test
