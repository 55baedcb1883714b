// Language files: which count, their order and names, and the lookups of
// the translator.
#include <gtest/gtest.h>

#include "app/LangFile.h"
#include "app/TranslationCodes.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace langfile_test {

using test::TTempDir;

TEST(LangFile, OnlyFilesWithAForeignLangIdCount) {
  TTempDir dir;
  test::WriteFile(dir / "b-de.lng", "LANGID=1031\n[Constants]\nlc_Images=Bilder\n");
  test::WriteFile(dir / "a-cs.lng", "; Czech\nLANGID=1029\n[Main]\n101=Soubor\n[Constants]\nlc_Images=obrázků\n");
  test::WriteFile(dir / "c-en.lng", "LANGID=1033\n");
  test::WriteFile(dir / "d-zero.lng", "LANGID=0\n");
  test::WriteFile(dir / "e-none.lng", "[Main]\n1=x\n");
  test::WriteFile(dir / "f-binary.lng", std::string("LANGID=1036\n\0\0", 14));
  test::WriteFile(dir / "g.txt", "LANGID=1036\n");
  std::filesystem::create_directory(dir / "sub.lng");
  std::filesystem::create_directory(dir / "sub");
  test::WriteFile(dir / "sub" / "h.lng", "LANGID=1036\n");

  const auto files = FindLanguageFiles({dir.Path().string(), (dir / "missing").string()});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].LangId, 1029);
  EXPECT_EQ(files[1].LangId, 1031);

  TTranslator t;
  t.SetLanguageFiles(files);
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.Name(0), "English");
  EXPECT_EQ(t.Name(1), "Čeština");
  EXPECT_EQ(t.Name(2), "Deutsch");

  EXPECT_EQ(t.Const("lc_Images"), "images");
  t.Switch(1);
  EXPECT_EQ(t.Const("lc_Images"), "obrázků");
  // A text the file leaves out stays built in; an unknown name is itself.
  EXPECT_EQ(t.Const("lc_Size"), "Size");
  EXPECT_EQ(t.Const("lc_Nothing"), "lc_Nothing");
  EXPECT_EQ(t.Text("Main", 101, "File"), "Soubor");
  EXPECT_EQ(t.Text("Main", 106, "Edit"), "Edit");
  t.Switch(2);
  EXPECT_EQ(t.Text("Main", 101, "File"), "File");
  // A stored number without its file: the built-in language.
  t.Switch(7);
  EXPECT_EQ(t.Current(), 0);
  EXPECT_EQ(t.Const("lc_Images"), "images");
  t.Switch(-1);
  EXPECT_EQ(t.Current(), 0);
}

TEST(LangFile, NamesOfLanguageIdentifiers) {
  EXPECT_EQ(LangIdLocale(1029), "cs-CZ");
  EXPECT_EQ(LangIdNativeName(1036), "Français");
  EXPECT_EQ(LangIdLocale(4242), "");
  EXPECT_EQ(LangIdNativeName(4242), "Language 4242");
}

// The codes Qt's own translations are looked up by: language and region
// first where the region is known, the language alone where only that is;
// nothing for English and for values that name no language.
TEST(LangFile, TranslationCodesOfLanguageIdentifiers) {
  using TCodes = std::vector<std::string>;
  const struct {
    int LangId;
    TCodes Codes;
  } cases[] = {
      {1029, {"cs_CZ", "cs"}},
      {1031, {"de_DE", "de"}},
      {3079, {"de_AT", "de"}},
      {0x10407, {"de_DE", "de"}},  // German with another sort order
      {0x1407, {"de"}},            // German of a region the locale table lacks
      {0x0007, {"de"}},            // German of no region
      {2052, {"zh_CN", "zh"}},
      {1028, {"zh_TW", "zh"}},
      {1046, {"pt_BR", "pt"}},
      {2068, {"nn"}},  // Nynorsk, not the Bokmål its primary language gives
      {1033, {}},
      {2057, {}},  // English of another region needs no translation either
      {0, {}},
      {-1029, {}},
      {0x100405, {}},  // reserved bits set
      {0x7FFFFFFF, {}},
      {0x0400, {}},  // no primary language
      {0x007F, {}},  // the invariant language
      {4242, {}},    // a primary language unknown here
  };
  for (const auto& c : cases) EXPECT_EQ(LangIdTranslationCodes(c.LangId), c.Codes) << c.LangId;
}

// The language files the build puts beside the program give every text of the
// main window, every constant and the dialog's texts.
TEST(LangFile, ShippedLanguagesAreComplete) {
  const auto files = FindLanguageFiles({test::CliPath().parent_path().string()});
  ASSERT_EQ(files.size(), 2u);
  for (const TLanguageFile& f : files) {
    for (size_t i = 0; i < kMainTextCount; ++i) {
      if (kMainTexts[i].Number == 1) continue;  // the program's name stays
      EXPECT_TRUE(f.Texts.Read("Main", std::to_string(kMainTexts[i].Number))) << f.Path << " " << kMainTexts[i].Number;
    }
    for (const TLangConst& c : kLangConsts) EXPECT_TRUE(f.Texts.Read("Constants", c.Name)) << f.Path << " " << c.Name;
    for (int n = 1; n <= 13; ++n) EXPECT_TRUE(f.Texts.Read("EXIF", std::to_string(n))) << f.Path << " EXIF " << n;
  }
}

}  // namespace langfile_test
}  // namespace
}  // namespace lumaro
