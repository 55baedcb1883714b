// lumaro-cli exif FILE...: every kept EXIF entry of each file, in the order of
// the EXIF dialog's tabs and lists, then the comment and the thumbnail size.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// One file's lines, or its Error line; false when the file failed.
bool DescribeFile(TEXIF& exif, const std::string& path, std::string& out) {
  out.clear();
  out += "== ";
  AppendEscaped(out, path);
  out += '\n';
  try {
    if (exif.LoadFromFile(path)) {
      AppendEntries(exif, out);
      return true;
    }
    out += "Error\tEXIF: cannot open \"";
    AppendEscaped(out, path);
    out += "\": No such file or directory\n";
  } catch (const std::exception& e) {
    out += "Error\t";
    AppendEscaped(out, e.what());
    out += '\n';
  }
  return false;
}

// Files are independent, so a long list is shared out among the cores in
// blocks; each block is written in argument order once it is done.
constexpr size_t kBlock = 1024;

}  // namespace

int RunExif(const TArgs& args) {
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli exif FILE...\n");
    return 2;
  }
  static char outBuffer[1 << 16];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  const size_t workers =
      std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(1, args.size() / 32));
  // One reader per worker for all its files: its buffers serve every file.
  std::vector<TEXIF> readers(workers);
  for (TEXIF& r : readers) r.SetThumbnailMode(TEXIF::TThumbnailMode::SizeOnly);
  std::vector<std::string> texts(std::min(kBlock, args.size()));
  std::vector<char> failed(texts.size());
  int status = 0;
  for (size_t first = 0; first < args.size(); first += kBlock) {
    const size_t count = std::min(kBlock, args.size() - first);
    std::atomic<size_t> next{0};  // files differ in cost: each worker takes the next one
    auto work = [&](size_t w) {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
        failed[i] = !DescribeFile(readers[w], args[first + i], texts[i]);
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
      try {
        threads.emplace_back(work, w);
      } catch (const std::system_error&) {
        break;  // no thread to be had (limits, memory): the ones running share the rest
      }
    }
    work(0);
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < count; ++i) {
      std::fwrite(texts[i].data(), 1, texts[i].size(), stdout);
      if (failed[i]) status = 1;
    }
  }
  std::fflush(stdout);
  return status;
}

}  // namespace lumaro::cli
