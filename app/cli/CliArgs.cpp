/*
 * Sorts a subcommand's arguments into options and files, keeping the order within each. An
 * argument that is not a listed option counts as a file, even one that starts with dashes.
 */
#include <algorithm>

#include "app/cli/CliCommands.h"

namespace lumaro::cli {

bool TCliArgs::Has(std::string_view option) const {
  return std::find(Options.begin(), Options.end(), option) != Options.end();
}

TCliArgs SplitArgs(const TArgs& args, std::initializer_list<std::string_view> options) {
  TCliArgs split;
  bool filesOnly = false;
  for (const std::string& a : args) {
    // Only the first "--" is dropped; a second one is a file.
    if (!filesOnly && a == "--")
      filesOnly = true;
    else if (!filesOnly && std::find(options.begin(), options.end(), a) != options.end())
      split.Options.push_back(a);
    else
      split.Files.push_back(a);
  }
  return split;
}

}  // namespace lumaro::cli
