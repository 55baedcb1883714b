// lumaro-cli exif FILE...: every kept EXIF entry of each file, in the order of
// the EXIF dialog's tabs and lists, then the comment and the thumbnail size.
#include <cstdio>
#include <exception>
#include <string>

#include "app/cli/CliCommands.h"
#include "exif/EXIF_Intf.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro::cli {

namespace {

// Backslash, tab, line feed and carriage return would break the line format.
void AppendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

using TCountFn = int (TEXIF::*)() const;
using TGetFn = TTagEntry (TEXIF::*)(uint16_t) const;

struct TTab {
  const char* Title;
  TCountFn Count;
  TGetFn Get;
  std::string (*Text)(const TEXIF&, const TTagEntry&);
};

constexpr TTab kTabs[] = {
    {"IFD 0", &TEXIF::IFD0Count, &TEXIF::GetIFD0Entry,
     [](const TEXIF&, const TTagEntry& e) { return IFDValueText(e); }},
    {"EXIF Sub IFD", &TEXIF::EXIFCount, &TEXIF::GetEXIFEntry,
     [](const TEXIF&, const TTagEntry& e) { return EXIFValueText(e); }},
    {"EXIF Interoperability IFD", &TEXIF::InteropCount, &TEXIF::GetInteropEntry,
     [](const TEXIF&, const TTagEntry& e) { return InteropValueText(e); }},
    {"Maker Note", &TEXIF::MakerNoteCount, &TEXIF::GetMakerNoteEntry,
     [](const TEXIF& x, const TTagEntry& e) { return MakerNoteValueText(x.MakerType(), e); }},
    {"IFD 1", &TEXIF::IFD1Count, &TEXIF::GetIFD1Entry,
     [](const TEXIF&, const TTagEntry& e) { return IFDValueText(e); }},
    {"GPS", &TEXIF::GPSCount, &TEXIF::GetGPSEntry,
     [](const TEXIF&, const TTagEntry& e) { return GPSValueText(e); }},
};

void AppendEntries(const TEXIF& exif, std::string& out) {
  for (const TTab& tab : kTabs) {
    const int count = (exif.*tab.Count)();
    for (int i = 0; i < count; ++i) {
      const TTagEntry e = (exif.*tab.Get)(uint16_t(i));
      out += tab.Title;
      out += "\t0x";
      out += FormatHex(e.Tag, 1);
      out += '\t';
      AppendEscaped(out, e.Name);
      out += '\t';
      AppendEscaped(out, tab.Text(exif, e));
      out += '\n';
    }
  }
  if (!exif.Comment().empty()) {
    out += "Comment\t";
    AppendEscaped(out, exif.Comment());
    out += '\n';
  }
  if (exif.HasThumbnail()) {
    out += "Thumbnail\t" + std::to_string(exif.ThumbnailWidth()) + "x" +
           std::to_string(exif.ThumbnailHeight()) + "\n";
  }
}

}  // namespace

int RunExif(const TArgs& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli exif FILE...\n");
    return 2;
  }
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  int status = 0;
  TEXIF exif;  // one reader for all files: its buffers serve every file
  exif.SetThumbnailMode(TEXIF::TThumbnailMode::SizeOnly);  // only its size is shown
  std::string out;
  for (const std::string& path : args) {
    out.clear();
    out += "== ";
    AppendEscaped(out, path);
    out += '\n';
    try {
      if (exif.LoadFromFile(path)) {
        AppendEntries(exif, out);
      } else {
        out += "Error\tEXIF: cannot open \"";
        AppendEscaped(out, path);
        out += "\": No such file or directory\n";
        status = 1;
      }
    } catch (const std::exception& e) {
      out += "Error\t";
      AppendEscaped(out, e.what());
      out += '\n';
      status = 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
  return status;
}

}  // namespace lumaro::cli
