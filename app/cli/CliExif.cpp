// lumaro-cli exif [--json] FILE...: every kept EXIF entry of each file, in the order of
// the EXIF dialog's tabs and lists, then the comment and the thumbnail size.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli/CliCommands.h"
#include "app/cli/CliJson.h"
#include "app/cli/CliProgress.h"
#include "exif/EXIF_Intf.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro::cli {

namespace {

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
constexpr size_t kTabCount = std::size(kTabs);

struct TEntry {
  uint16_t Tag;
  std::string Name;
  std::string Value;
};

// What one file says, kept apart from how it is written, so that the plain
// and the JSON form cannot tell different stories.
struct TExifFacts {
  std::array<std::vector<TEntry>, kTabCount> Tabs;
  std::string Comment;
  bool HasThumbnail = false;
  int ThumbnailWidth = 0;
  int ThumbnailHeight = 0;
  std::string Error;  // the file failed when not empty
};

void ReadFacts(TEXIF& exif, const std::string& path, TExifFacts& facts) {
  facts = {};
  try {
    if (!exif.LoadFromFile(path)) {
      facts.Error = "EXIF: cannot open \"" + path + "\": No such file or directory";
      return;
    }
    for (size_t t = 0; t < kTabCount; ++t) {
      const TTab& tab = kTabs[t];
      const int count = (exif.*tab.Count)();
      for (int i = 0; i < count; ++i) {
        const TTagEntry e = (exif.*tab.Get)(uint16_t(i));
        facts.Tabs[t].push_back({e.Tag, e.Name, tab.Text(exif, e)});
      }
    }
    facts.Comment = exif.Comment();
    facts.HasThumbnail = exif.HasThumbnail();
    if (facts.HasThumbnail) {
      facts.ThumbnailWidth = exif.ThumbnailWidth();
      facts.ThumbnailHeight = exif.ThumbnailHeight();
    }
  } catch (const std::exception& e) {
    facts.Error = e.what();  // the entries read before the fault stay
  }
}

// "== PATH", then a line per entry "TAB\t0xTAG\tNAME\tVALUE", the comment and
// the thumbnail size, and the Error line of a file that failed.
std::string FactsText(const std::string& path, const TExifFacts& facts) {
  std::string out = "== ";
  AppendLineEscaped(out, path);
  out += '\n';
  for (size_t t = 0; t < kTabCount; ++t) {
    for (const TEntry& e : facts.Tabs[t]) {
      out += kTabs[t].Title;
      out += "\t0x";
      out += FormatHex(e.Tag, 1);
      out += '\t';
      AppendLineEscaped(out, e.Name);
      out += '\t';
      AppendLineEscaped(out, e.Value);
      out += '\n';
    }
  }
  if (!facts.Comment.empty()) {
    out += "Comment\t";
    AppendLineEscaped(out, facts.Comment);
    out += '\n';
  }
  if (facts.HasThumbnail) {
    out += "Thumbnail\t" + std::to_string(facts.ThumbnailWidth) + "x" +
           std::to_string(facts.ThumbnailHeight) + "\n";
  }
  if (!facts.Error.empty()) {
    out += "Error\t";
    AppendLineEscaped(out, facts.Error);
    out += '\n';
  }
  return out;
}

// {"file", "directories": [{"name", "tags": [{"number", "name", "value"}]}],
// "comment", "thumbnail": {"width", "height"} or null}; a file that failed has
// the entries read before the fault and "error" instead of the last two.
std::string FactsJson(const std::string& path, const TExifFacts& facts) {
  TJson item;
  item["file"] = path;
  TJson directories = TJson::array();
  for (size_t t = 0; t < kTabCount; ++t) {
    TJson tags = TJson::array();
    for (const TEntry& e : facts.Tabs[t])
      tags.push_back(TJson{{"number", e.Tag}, {"name", e.Name}, {"value", e.Value}});
    directories.push_back(TJson{{"name", kTabs[t].Title}, {"tags", std::move(tags)}});
  }
  item["directories"] = std::move(directories);
  if (!facts.Error.empty()) {
    item["error"] = facts.Error;
    return JsonText(item);
  }
  item["comment"] = facts.Comment;
  item["thumbnail"] = facts.HasThumbnail
                          ? TJson{{"width", facts.ThumbnailWidth}, {"height", facts.ThumbnailHeight}}
                          : TJson(nullptr);
  return JsonText(item);
}

// Files are independent, so a long list is shared out among the cores in
// blocks; each block is written in argument order once it is done.
constexpr size_t kBlock = 1024;

}  // namespace

int RunExif(const TArgs& allArgs) {
  const TCliArgs split = SplitArgs(allArgs, {"--json"});
  const TArgs& args = split.Files;
  const bool json = split.Has("--json");
  if (args.empty()) {
    std::fprintf(stderr, "usage: lumaro-cli exif [--json] FILE...\n");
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
  TCliProgress progress("exif", args.size());
  TJsonList list(stdout);
  int status = 0;
  for (size_t first = 0; first < args.size(); first += kBlock) {
    const size_t count = std::min(kBlock, args.size() - first);
    std::atomic<size_t> next{0};  // files differ in cost: each worker takes the next one
    auto work = [&](size_t w) {
      TExifFacts facts;
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        const std::string& path = args[first + i];
        ReadFacts(readers[w], path, facts);
        failed[i] = !facts.Error.empty();
        texts[i] = json ? FactsJson(path, facts) : FactsText(path, facts);
        progress.Step();
      }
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
      if (json)
        list.Add(texts[i]);
      else
        progress.Out(texts[i]);
      if (failed[i]) status = 1;
    }
  }
  if (json) list.Finish();
  std::fflush(stdout);
  return status;
}

}  // namespace lumaro::cli
