#include "picture/formats/CodecLibraries.h"

// The sonames come from the build, read from the libraries it compiled against.
namespace lumaro {

TLazyLibrary& HeifLibrary() {
  static TLazyLibrary library("HEIF", LUMARO_SONAME_HEIF);
  return library;
}

TLazyLibrary& AvifLibrary() {
  static TLazyLibrary library("AVIF", LUMARO_SONAME_AVIF);
  return library;
}

TLazyLibrary& JxlLibrary() {
  static TLazyLibrary library("JPEG XL", LUMARO_SONAME_JXL);
  return library;
}

TLazyLibrary& JxlThreadsLibrary() {
  static TLazyLibrary library("JPEG XL", LUMARO_SONAME_JXL_THREADS);
  return library;
}

}  // namespace lumaro
