#pragma once
// The subcommands of lumaro-cli. Each takes the arguments after its name,
// writes to standard output, and returns the process exit status.
#include <string>
#include <vector>

namespace lumaro::cli {

using TArgs = std::vector<std::string>;

int RunExif(const TArgs& args);
int RunInfo(const TArgs& args);
int RunConvert(const TArgs& args);
int RunThumbnail(const TArgs& args);
int RunHistogram(const TArgs& args);

}  // namespace lumaro::cli
