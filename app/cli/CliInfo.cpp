#include <cstdio>

#include "app/cli/CliCommands.h"

namespace lumaro::cli {

int RunInfo(const TArgs&) {
  std::fprintf(stderr, "lumaro-cli info: not available in this build\n");
  return 2;
}

}  // namespace lumaro::cli
