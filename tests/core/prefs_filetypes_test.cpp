// The file-type rows of the Preferences dialog, taken from the registry's
// filter text.
#include <gtest/gtest.h>

#include "prefs/FileTypes.h"
#include "tests/support/FileTypeRows.h"

using namespace lumaro;

// The 31 rows of the classic formats, with the five rows of the newer photo
// formats (AVIF, camera RAW, HEIF, JPEG XL, WebP) sorted in among them.
TEST(FileTypes, RowsFromTheRegistryFilter) {
  const std::vector<TFileTypeRow> rows = FileTypeRowsFromFilter(FileTypeFilterText());
  const std::vector<std::pair<std::string, std::string>>& expected = test::ExpectedFileTypeRows();
  ASSERT_EQ(rows.size(), expected.size());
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
