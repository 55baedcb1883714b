#include <cstdio>
#include <string>

#include "app/cli/CliCommands.h"
#include "app/cli/CliJson.h"
#include "app/cli/CliProgress.h"
#include "picture/ImageFormats.h"
#include "picture/formats/FrameSource.h"

namespace lumaro::cli {

void WarnIncomplete(const char* command, const std::string& path) {
  std::fprintf(stderr,
               "lumaro-cli %s: warning: \"%s\": the picture is incomplete (the file ends or "
               "breaks before its last row; the rest is blank)\n",
               command, path.c_str());
}

// One line per file: PATH, format name, reader, width, height (as the headers
// state them); or PATH, ERROR and the reader's message. Only the headers are
// read, so a huge picture answers at once. An animated picture has two more
// fields: its frame count and the milliseconds one play takes. With --check the picture is
// decoded too, so that a file whose pixels cannot be read fails here as in
// the viewer; one cut short gets a warning on standard error. With --json the
// same facts come as a JSON array of objects. Exit status 1 when any file
// failed.
int RunInfo(const TArgs& allArgs) {
  const TCliArgs split = SplitArgs(allArgs, {"--check", "--json"});
  const TArgs& args = split.Files;
  const bool check = split.Has("--check");
  const bool json = split.Has("--json");
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli info [--check] [--json] FILE...\n");
    return 2;
  }
  int status = 0;
  TBitmap32 bitmap;  // reused: its memory stays between files
  TCliProgress progress("info", args.size());
  TJsonList list(stdout);
  for (const std::string& path : args) {
    TJson item;
    item["file"] = path;
    std::string line;
    bool warn = false;
    try {
      const TPictureReader* reader = FindReader(path);
      const TPictureSize size = QueryPictureSize(path);
      const bool incomplete = check && LoadPicture(path, bitmap).Incomplete;
      TAnimationFacts facts;
      const bool animated = QueryAnimation(path, facts);
      const std::string format = GetFormatName(path);
      line = path + "\t" + format + "\t" + reader->Name() + "\t" + std::to_string(size.Width) + "\t" +
             std::to_string(size.Height);
      item["format"] = format;
      item["reader"] = reader->Name();
      item["width"] = size.Width;
      item["height"] = size.Height;
      if (animated) {
        line += "\t" + std::to_string(facts.FrameCount) + "\t" + std::to_string(facts.TotalMs);
        item["frames"] = facts.FrameCount;
        item["playMs"] = facts.TotalMs;
      }
      if (check) item["incomplete"] = incomplete;
      warn = incomplete;
    } catch (const std::exception& e) {
      line = path + "\tERROR\t" + e.what();
      item["error"] = e.what();
      status = 1;
    }
    progress.Step();
    if (json) {
      list.Add(JsonText(item));
    } else {
      progress.Out(line + "\n");
    }
    std::fflush(stdout);
    if (warn) {
      progress.Clear();
      WarnIncomplete("info", path);
    }
  }
  if (json) list.Finish();
  return status;
}

}  // namespace lumaro::cli
