#include <cstdio>

#include "app/cli/CliCommands.h"

namespace lumaro::cli {

int RunThumbnail(const TArgs&) {
  std::fprintf(stderr, "lumaro-cli thumbnail: not available in this build\n");
  return 2;
}

}  // namespace lumaro::cli
