#include <cstdio>

#include "app/cli/CliCommands.h"

namespace lumaro::cli {

int RunExif(const TArgs&) {
  std::fprintf(stderr, "lumaro-cli exif: not available in this build\n");
  return 2;
}

}  // namespace lumaro::cli
