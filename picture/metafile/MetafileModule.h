#pragma once
// The metafile module's entry: plays a WMF or EMF job onto its canvas with
// QPainter. The viewer installs it with SetMetafileRenderer(RenderMetafileJob);
// lumaro-cli finds it in the shared library through the C symbol below.
#include "picture/formats/MetafileHook.h"

// The module hides everything else.
#define LUMARO_METAFILE_API __attribute__((visibility("default")))

namespace lumaro::metafile {

// Makes the Qt application the module draws text with, when the host has
// none; must be called on the main thread (drawing on another thread first
// fails with an error instead). Returns an empty text, else why not.
LUMARO_METAFILE_API std::string StartMetafileModule();

// Returns an empty text on success, else the error; never throws.
LUMARO_METAFILE_API std::string RenderMetafileJob(const TMetafileJob& job);

}  // namespace lumaro::metafile

// The renderer, for hosts that open the module with dlopen.
extern "C" LUMARO_METAFILE_API lumaro::TMetafileRenderer LumaroMetafileRenderer();
// StartMetafileModule for such hosts: nullptr, else why it failed (valid
// until the next call).
extern "C" LUMARO_METAFILE_API const char* LumaroMetafileStart();
