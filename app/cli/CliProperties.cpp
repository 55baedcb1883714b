// lumaro-cli properties FILE...: the property tree of each picture as the
// viewer's side panel shows it, in the built-in language: per section a line
// "[Name]", then its rows as Copy Section puts them on the clipboard.
#include <cstdio>
#include <exception>
#include <string>

#include "app/LangFile.h"
#include "app/cli/CliCommands.h"
#include "exif/EXIF_Intf.h"
#include "info/InfoRows.h"
#include "picture/ImageFormats.h"
#include "picture/TBitmap32.h"

namespace lumaro::cli {

int RunProperties(const TArgs& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli properties FILE...\n");
    return 2;
  }
  const TTranslator builtIn;
  int status = 0;
  for (const std::string& path : args) {
    try {
      // The Dimensions row tells the picture's size as loaded, as the viewer does.
      TBitmap32 bitmap;
      const TDecodeResult decoded = LoadPicture(path, bitmap);
      TEXIF reader;
      reader.LoadFromFile(path);
      TInfoRows rows;
      BuildInfoRows(reader, {path, bitmap.Width(), bitmap.Height(), decoded.DecodedAs}, rows);
      if (args.size() > 1) std::printf("%s:\n", path.c_str());
      const std::string text = InfoRowsText(rows, [&](std::string_view name) { return builtIn.Const(name); });
      std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lumaro-cli properties: %s: %s\n", path.c_str(), e.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace lumaro::cli
