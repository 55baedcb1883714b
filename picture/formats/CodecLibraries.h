#pragma once
// The codec libraries of HEIF, AVIF and JPEG XL, opened the first time a
// file of theirs is read (see TLazyLibrary). Their readers call them through
// these: LUMARO_HEIF(heif_context_alloc)().
#include "base/LazyLibrary.h"

namespace lumaro {

TLazyLibrary& HeifLibrary();
TLazyLibrary& AvifLibrary();
TLazyLibrary& JxlLibrary();
TLazyLibrary& JxlThreadsLibrary();

}  // namespace lumaro

#define LUMARO_HEIF(fn) LUMARO_LAZY(::lumaro::HeifLibrary(), fn)
#define LUMARO_AVIF(fn) LUMARO_LAZY(::lumaro::AvifLibrary(), fn)
#define LUMARO_JXL(fn) LUMARO_LAZY(::lumaro::JxlLibrary(), fn)
#define LUMARO_JXL_THREADS(fn) LUMARO_LAZY(::lumaro::JxlThreadsLibrary(), fn)
