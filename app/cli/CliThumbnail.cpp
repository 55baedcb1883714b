// lumaro-cli thumbnail DIR OUTDIR: the strip's thumbnails of a folder, made by
// the same search and maker as the viewer's, written as PNG files named after
// the pictures ("a.jpg" gives "a.jpg.png", so "a.jpg" and "a.png" do not
// collide). One line per listed file, in listing order.
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/cli/CliCommands.h"
#include "app/cli/CliProgress.h"
#include "base/Dispatcher.h"
#include "browse/TFindFile.h"
#include "browse/ThumbnailMaker.h"
#include "picture/ImageFormats.h"
#include "picture/formats/MetafileHook.h"
#include "picture/formats/PngWriter.h"

namespace lumaro::cli {

namespace {

struct TCliThumb {
  TBitmap32 Bitmap;
  std::string Error;
};

// Names only, as the search lists them (one folder, no subfolders).
bool FolderMayUseMetafileModule(const std::string& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (MayUseMetafileModule(it->path().filename().string())) return true;
  return false;
}

// The pictures the search will list, for the time left: the same walk, without
// the thumbnails. Counted only when progress is shown.
size_t CountPictures(const std::string& folder, const std::string& mask) {
  size_t count = 0;
  const std::atomic<bool> stop{false};
  try {
    SearchFolder(folder, mask, false, stop, [&count](TFileDetails&&) { ++count; });
  } catch (const std::exception&) {
    return 0;  // the search itself reports the fault
  }
  return count;
}

}  // namespace

int RunThumbnail(const TArgs& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: lumaro-cli thumbnail DIR OUTDIR\n");
    return 2;
  }
  const std::filesystem::path outDir = args[1];
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (!std::filesystem::is_directory(outDir)) {
    std::fprintf(stderr, "lumaro-cli thumbnail: cannot make \"%s\"\n", outDir.c_str());
    return 1;
  }
  // Metafiles are drawn on the search's worker, and the module's Qt
  // application can only be made on this, the main thread: load it first
  // when the folder holds a type it may draw. Loading Qt costs more than most
  // folders' thumbnails, so a folder without one never loads it, and a
  // metafile that appears there meanwhile fails with the reason. Without the
  // module, metafiles fail one by one with the reason.
  if (FolderMayUseMetafileModule(args[0]))
    PrepareMetafileRenderer();
  else
    SetMetafileLoader(nullptr);
  TQueueDispatcher queue;
  TFindFile find(queue);
  find.Mask = BuildSearchMask();
  find.Location = args[0];
  find.Priority = TSearchPriority::Normal;
  TThumbnailMaker maker;
  find.OnWorkerMatch = [&maker](TFileDetails& d, const std::atomic<bool>&) {
    TCliThumb thumb;
    try {
      maker.Make(d.Path(), thumb.Bitmap);
    } catch (const std::exception& e) {
      thumb.Error = e.what();
    }
    d.Data = std::move(thumb);
    return true;
  };
  int failures = 0;
  TCliProgress progress("thumbnail", 0);
  if (progress.Active()) progress.SetTotal(CountPictures(find.Location, find.Mask));
  find.OnFileMatch = [&](TFileDetails& d) {
    auto& thumb = std::any_cast<TCliThumb&>(d.Data);
    if (thumb.Error.empty()) {
      try {
        WritePng(thumb.Bitmap, (outDir / (d.Name + ".png")).string());
      } catch (const std::exception& e) {
        thumb.Error = e.what();
      }
    }
    progress.Step();
    if (thumb.Error.empty()) {
      progress.Out(d.Name + "\t" + std::to_string(thumb.Bitmap.Width()) + "x" +
                   std::to_string(thumb.Bitmap.Height()) + "\n");
    } else {
      progress.Out(d.Name + "\tERROR\t" + thumb.Error + "\n");
      ++failures;
    }
  };
  bool finished = false;
  find.OnSearchFinish = [&] { finished = true; };
  find.Execute();
  queue.RunUntil([&] { return finished; }, 24 * 3600 * 1000);
  std::fflush(stdout);
  return failures ? 1 : 0;
}

}  // namespace lumaro::cli
