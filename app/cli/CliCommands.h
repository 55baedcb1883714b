#pragma once
// The subcommands of lumaro-cli. Each takes the arguments after its name,
// writes to standard output, and returns the process exit status.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace lumaro::cli {

using TArgs = std::vector<std::string>;

// A command's files and the options it takes. An option counts wherever it
// stands before a "--"; every argument after "--" is a file.
struct TCliArgs {
  TArgs Files;
  TArgs Options;
  bool Has(std::string_view option) const;
};
TCliArgs SplitArgs(const TArgs& args, std::initializer_list<std::string_view> options);

int RunExif(const TArgs& args);
int RunInfo(const TArgs& args);
int RunConvert(const TArgs& args);
int RunThumbnail(const TArgs& args);
int RunProperties(const TArgs& args);

// Lets the readers find the metafile module when a metafile is opened.
void InstallMetafileLoader();
int RunHistogram(const TArgs& args);

// The line on standard error for a picture whose file ends or breaks before
// its last row: "lumaro-cli COMMAND: warning: "PATH": the picture is incomplete ...".
void WarnIncomplete(const char* command, const std::string& path);

}  // namespace lumaro::cli
