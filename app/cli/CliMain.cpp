// lumaro-cli: the viewer's readers and tools from the command line. Links the
// core library only, so that it starts in a few milliseconds.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/cli/CliCommands.h"
#include "sysinfo/Korvan_Routines.h"

namespace {

// One row of the command table. main matches name exactly, PrintHelp shows usage and summary, and
// run gets the arguments after the command's name and returns the exit status.
struct TCommand {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const lumaro::cli::TArgs&);
};

// Help and dispatch both read this table, so a new row is enough to add a command; help lists the
// rows in this order.
constexpr TCommand kCommands[] = {
    {"exif", "exif [--json] FILE...",
     "list the EXIF entries, comment and thumbnail size of pictures; --json writes them as a JSON "
     "array with an object per file",
     lumaro::cli::RunExif},
    {"info", "info [--check] [--json] FILE...",
     "show format, reader and size of pictures from their headers; --check decodes them too "
     "(an error for pixels that cannot be read, a warning for a picture cut short); an animation "
     "adds its frame count and the milliseconds one play takes; --json writes a JSON array",
     lumaro::cli::RunInfo},
    {"convert", "convert [OPS] [--trim] IN OUT",
     "decode IN, apply OPS in order (--rotate-left --rotate-right --flip-horizontal --flip-vertical "
     "--invert --grayscale --equalize) and write it as OUT (format by OUT's extension); a JPEG only "
     "turned or flipped into a JPEG is turned losslessly, keeping its EXIF block, and --trim cuts off "
     "the partial blocks of an edge that would otherwise make it re-encode",
     lumaro::cli::RunConvert},
    {"thumbnail", "thumbnail DIR OUTDIR", "make the thumbnails of a folder as PNG files",
     lumaro::cli::RunThumbnail},
    {"properties", "properties [--json] FILE...",
     "print the property tree of pictures; --json writes it as a JSON array", lumaro::cli::RunProperties},
    {"histogram", "histogram FILE", "print the luminance, red, green and blue counts of a picture",
     lumaro::cli::RunHistogram},
};

void PrintHelp() {
  std::printf(
      "Usage: lumaro-cli COMMAND [ARGS...]\n"
      "       lumaro-cli --version | --help\n\n"
      "exif, info and properties take every argument after \"--\" as a file. Commands over\n"
      "many files show their progress on standard error when it is a terminal.\n\n"
      "Commands:\n");
  // The usage is padded to 22 columns but not cut: "properties [--json] FILE..." has 27 characters
  // and pushes its summary to the right.
  for (const TCommand& c : kCommands) std::printf("  %-22s %s\n", c.usage, c.summary);
}

}  // namespace

// Exit status: 2 for a missing or unknown command, 1 when an exception ends the command, otherwise
// whatever the command returns.
int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp();
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--version" || first == "-V") {
    std::printf("lumaro-cli %s\n", lumaro::AppVersionText().c_str());
    return 0;
  }
  if (first == "--help" || first == "-h") {
    PrintHelp();
    return 0;
  }
  // Must come before the command runs: thumbnail may replace this loader with
  // SetMetafileLoader(nullptr), and installing it later would undo that.
  lumaro::cli::InstallMetafileLoader();
  for (const TCommand& c : kCommands) {
    if (first != c.name) continue;
    // Skips the program and command names: "lumaro-cli info a.jpg" passes just "a.jpg". With
    // nothing after the command the range is empty, and the command answers for that itself.
    lumaro::cli::TArgs args(argv + 2, argv + argc);
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lumaro-cli %s: %s\n", c.name, e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "lumaro-cli: unknown command \"%s\" (try --help)\n", first.c_str());
  return 2;
}
