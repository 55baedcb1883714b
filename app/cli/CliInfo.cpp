#include <cstdio>

#include "app/cli/CliCommands.h"
#include "view/ImageFormats.h"

namespace lumaro::cli {

// One line per file: PATH, format name, reader, width, height; or PATH, ERROR
// and the reader's message. Exit status 1 when any file failed.
int RunInfo(const TArgs& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli info FILE...\n");
    return 2;
  }
  int status = 0;
  TBitmap32 bitmap;  // reused: its memory stays between files
  for (const std::string& path : args) {
    try {
      const TPictureReader* reader = FindReader(path);
      LoadPicture(path, bitmap);
      std::printf("%s\t%s\t%s\t%d\t%d\n", path.c_str(), GetFormatName(path).c_str(),
                  reader->Name().c_str(), bitmap.Width(), bitmap.Height());
    } catch (const std::exception& e) {
      std::printf("%s\tERROR\t%s\n", path.c_str(), e.what());
      status = 1;
    }
    std::fflush(stdout);
  }
  return status;
}

}  // namespace lumaro::cli
