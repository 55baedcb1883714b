#include "picture/metafile/MetafileModule.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <unistd.h>

#include <mutex>
#include <new>

#include "picture/metafile/Players.h"

namespace lumaro::metafile {

namespace {

bool OnMainThread() { return gettid() == getpid(); }

// Fonts need a QGuiApplication. A host without any Qt application (the
// command-line tool, the tests) gets an off-screen one, made once, on the
// main thread: Qt allows no other. A host with a non-GUI application draws
// metafiles without their text. Returns an empty text, else why not.
std::string EnsureGuiApplication() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (QCoreApplication::instance()) return {};
  if (!OnMainThread())
    return "the metafile module must be started on the program's main thread before drawing elsewhere";
  // Qt's start-up chatter (runtime folder, fonts) means nothing to a host
  // that only wants pictures.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int argc = 3;
  static char name[] = "lumaro-metafile", option[] = "-platform", platform[] = "offscreen";
  static char* argv[] = {name, option, platform, nullptr};
  new QGuiApplication(argc, argv);  // lives as long as the process
  return {};
}

}  // namespace

bool TextAvailable() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QColor ColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

bool DibIsBottomUp(TByteSpan dib) {
  if (dib.size() < 12) return true;
  const uint32_t size = dib[0] | (dib[1] << 8) | (uint32_t(dib[2]) << 16) | (uint32_t(dib[3]) << 24);
  if (size == 12) return true;
  const int32_t height = int32_t(dib[8] | (dib[9] << 8) | (uint32_t(dib[10]) << 16) | (uint32_t(dib[11]) << 24));
  return height > 0;
}

std::string StartMetafileModule() { return EnsureGuiApplication(); }

std::string RenderMetafileJob(const TMetafileJob& job) {
  const char* format = job.kind == TMetafileKind::Emf ? "EMF" : "WMF";
  try {
    const std::string notStarted = EnsureGuiApplication();
    if (!notStarted.empty()) return std::string(format) + ": " + notStarted;
    // Drawn straight into the caller's pixels, which start opaque white.
    QImage canvas(reinterpret_cast<uchar*>(job.pixels), job.width, job.height, qsizetype(job.width) * 4,
                  QImage::Format_ARGB32_Premultiplied);
    {
      QPainter painter(&canvas);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setRenderHint(QPainter::TextAntialiasing, true);
      TGdiCanvas gdi(painter, job, job.kind == TMetafileKind::Wmf);
      try {
        if (job.kind == TMetafileKind::Emf)
          PlayEmf(gdi);
        else
          PlayWmf(gdi);
      } catch (const EPlaybackEnded& e) {
        if (e.Stopped()) return std::string(format) + ": stopped";
        // The work budget is spent: what was drawn until now is the picture.
      }
      if (gdi.Incomplete() && job.incomplete) *job.incomplete = true;
    }
    // Raster operations may touch alpha; a metafile on white is opaque.
    for (size_t i = 0, n = size_t(job.width) * size_t(job.height); i < n; ++i) job.pixels[i] |= 0xFF000000u;
    return {};
  } catch (const EImageError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return std::string(format) + ": out of memory";
  } catch (const std::exception& e) {
    return std::string(format) + ": " + e.what();
  }
}

}  // namespace lumaro::metafile

extern "C" lumaro::TMetafileRenderer LumaroMetafileRenderer() { return lumaro::metafile::RenderMetafileJob; }

extern "C" const char* LumaroMetafileStart() {
  static std::string error;
  error = lumaro::metafile::StartMetafileModule();
  return error.empty() ? nullptr : error.c_str();
}
