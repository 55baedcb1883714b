// lumaro-cli properties [--json] FILE...: the property tree of each picture as
// the viewer's side panel shows it, in the built-in language: per section a
// line "[Name]", then its rows as Copy Section puts them on the clipboard.
#include <cstdio>
#include <exception>
#include <string>

#include "app/LangFile.h"
#include "app/cli/CliCommands.h"
#include "app/cli/CliJson.h"
#include "app/cli/CliProgress.h"
#include "exif/EXIF_Intf.h"
#include "info/InfoRows.h"
#include "picture/ImageFormats.h"
#include "picture/TBitmap32.h"

namespace lumaro::cli {

namespace {

// {"file", "sections": [{"name", "rows": [{"name", "value"}]}]}, the names as
// the plain form shows them.
TJson RowsJson(const TInfoRows& rows, const TTranslator& words) {
  TJson sections = TJson::array();
  for (int s = 0; s < kInfoSectionCount; ++s) {
    TJson list = TJson::array();
    for (const TInfoNode& node : rows[s])
      list.push_back(TJson{{"name", node.CaptionIsKey ? words.Const(node.Caption) : node.Caption},
                           {"value", node.Value}});
    sections.push_back(TJson{{"name", words.Const(kInfoSectionCaptions[s])}, {"rows", std::move(list)}});
  }
  return sections;
}

}  // namespace

int RunProperties(const TArgs& allArgs) {
  const TCliArgs split = SplitArgs(allArgs, {"--json"});
  const TArgs& args = split.Files;
  const bool json = split.Has("--json");
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli properties [--json] FILE...\n");
    return 2;
  }
  const TTranslator builtIn;
  int status = 0;
  TCliProgress progress("properties", args.size());
  TJsonList list(stdout);
  for (const std::string& path : args) {
    TJson item;
    item["file"] = path;
    try {
      // The Dimensions row tells the picture's size as loaded, as the viewer does.
      TBitmap32 bitmap;
      const TDecodeResult decoded = LoadPicture(path, bitmap);
      TEXIF reader;
      reader.LoadFromFile(path);
      TInfoRows rows;
      BuildInfoRows(reader, {path, bitmap.Width(), bitmap.Height(), decoded.DecodedAs}, rows);
      progress.Step();
      if (json) {
        item["sections"] = RowsJson(rows, builtIn);
        list.Add(JsonText(item));
      } else {
        std::string text = args.size() > 1 ? path + ":\n" : std::string();
        text += InfoRowsText(rows, [&](std::string_view name) { return builtIn.Const(name); });
        progress.Out(text);
      }
    } catch (const std::exception& e) {
      progress.Step();
      status = 1;
      if (json) {
        item["error"] = e.what();
        list.Add(JsonText(item));
      } else {
        progress.Clear();
        std::fprintf(stderr, "lumaro-cli properties: %s: %s\n", path.c_str(), e.what());
      }
    }
  }
  if (json) list.Finish();
  return status;
}

}  // namespace lumaro::cli
