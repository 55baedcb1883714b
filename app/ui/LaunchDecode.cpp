/*
 * Resolves the first launch parameter to a picture path and starts decoding it on a new prefetch
 * that the caller must take over; further parameters are ignored.
 */
#include "app/ui/LaunchDecode.h"

#include <QFile>

#include "browse/LaunchPicture.h"
#include "picture/ImageFormats.h"

namespace lumaro {

TNeighbourPrefetch* StartLaunchDecode(const QStringList& params) {
  if (params.isEmpty()) return nullptr;
  const std::string path = LaunchPicture(QFile::encodeName(params.first()).toStdString(), BuildSearchMask());
  if (path.empty()) return nullptr;
  auto* prefetch = new TNeighbourPrefetch(nullptr);
  prefetch->Cache.Prefetch({path}, true);
  return prefetch;
}

}  // namespace lumaro
