#include <cstdio>

#include "app/cli/CliCommands.h"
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
// the viewer; one cut short gets a warning on standard error. Exit status 1
// when any file failed.
int RunInfo(const TArgs& allArgs) {
  bool check = false;
  TArgs args;
  for (const std::string& a : allArgs) {
    if (a == "--check")
      check = true;
    else
      args.push_back(a);
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli info [--check] FILE...\n");
    return 2;
  }
  int status = 0;
  TBitmap32 bitmap;  // reused: its memory stays between files
  for (const std::string& path : args) {
    try {
      const TPictureReader* reader = FindReader(path);
      const TPictureSize size = QueryPictureSize(path);
      const bool incomplete = check && LoadPicture(path, bitmap).Incomplete;
      TAnimationFacts facts;
      const bool animated = QueryAnimation(path, facts);
      std::printf("%s\t%s\t%s\t%d\t%d", path.c_str(), GetFormatName(path).c_str(), reader->Name().c_str(),
                  size.Width, size.Height);
      if (animated)
        std::printf("\t%d\t%lld", facts.FrameCount, static_cast<long long>(facts.TotalMs));
      std::printf("\n");
      if (incomplete) WarnIncomplete("info", path);
    } catch (const std::exception& e) {
      std::printf("%s\tERROR\t%s\n", path.c_str(), e.what());
      status = 1;
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace lumaro::cli
