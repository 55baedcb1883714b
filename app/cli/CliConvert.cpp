#include <cstdio>

#include "app/cli/CliCommands.h"

namespace lumaro::cli {

int RunConvert(const TArgs&) {
  std::fprintf(stderr, "lumaro-cli convert: not available in this build\n");
  return 2;
}

}  // namespace lumaro::cli
