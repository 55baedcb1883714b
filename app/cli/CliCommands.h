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
int RunProperties(const TArgs& args);

// Lets the readers find the metafile module when a metafile is opened.
void InstallMetafileLoader();
int RunHistogram(const TArgs& args);

// The line on standard error for a picture whose file ends or breaks before
// its last row: "lumaro-cli COMMAND: warning: "PATH": the picture is incomplete ...".
void WarnIncomplete(const char* command, const std::string& path);

}  // namespace lumaro::cli
