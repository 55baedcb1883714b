#pragma once
// The plain output of lumaro-cli's listing commands made again from their
// --json output, so that a test can hold the two forms against each other.
#include <string>

namespace lumaro::test {

enum class TCliListing { Exif, Info, Properties };

// The plain text the command prints for the JSON array json (which must
// parse; a parse error throws). Files that failed are written as the plain
// form writes them on standard output; properties writes those only on
// standard error, so they give nothing here. fileHeaders: properties names
// each file when it was given several.
std::string PlainFromJson(TCliListing command, const std::string& json, bool fileHeaders);

}  // namespace lumaro::test
