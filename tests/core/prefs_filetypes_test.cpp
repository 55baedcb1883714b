// The file-type rows of the Preferences dialog, taken from the registry's
// filter text.
#include <gtest/gtest.h>

#include "prefs/FileTypes.h"

using namespace lumaro;

// The 31 rows of the classic formats, with the five rows of the newer photo
// formats (AVIF, camera RAW, HEIF, JPEG XL, WebP) sorted in among them.
TEST(FileTypes, RowsFromTheRegistryFilter) {
  const std::vector<TFileTypeRow> rows = FileTypeRowsFromFilter(FileTypeFilterText());
  const std::pair<const char*, const char*> expected[] = {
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
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].extension, expected[i].first) << i;
    EXPECT_EQ(rows[i].description, expected[i].second) << i;
  }
  // The registry's own derivation agrees.
  const std::vector<TFileTypeRow> registry = FileTypeRows();
  ASSERT_EQ(registry.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(registry[i].extension, rows[i].extension);
    EXPECT_EQ(registry[i].description, rows[i].description);
  }
  for (const char* shadowed : {"TGA", "VST", "VDA", "ICB", "PCC", "RLA", "RGB", "PDD", "PIC"})
    for (const TFileTypeRow& r : rows) EXPECT_NE(r.extension, shadowed);
}

TEST(FileTypes, TakingTheFilterApart) {
  const std::vector<TFileTypeRow> rows = FileTypeRowsFromFilter("Two words|*.ab|Upper|*.CD|odd");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].description, "Two words");
  EXPECT_EQ(rows[0].extension, "AB");
  EXPECT_EQ(rows[1].extension, "CD");
  EXPECT_TRUE(FileTypeRowsFromFilter("").empty());
}
