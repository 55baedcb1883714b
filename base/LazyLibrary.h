#pragma once
// A shared library opened the first time one of its functions is needed
// rather than when the program starts. The codec libraries of the newer
// formats, with the dozens of libraries they pull in and set up, took most of
// a start-up of lumaro-cli although most runs read no such file.
//
// The library is named by its soname and found as the dynamic loader finds
// the libraries a program is linked with (the system's library folders, the
// loader's cache, LD_LIBRARY_PATH); never relative to the current folder.
#include <mutex>
#include <string>

namespace lumaro {

class TLazyLibrary {
 public:
  // format names the files the library reads, for the messages; soname is
  // the file the loader looks for.
  TLazyLibrary(const char* format, const char* soname) : format_(format), soname_(soname) {}
  TLazyLibrary(const TLazyLibrary&) = delete;
  TLazyLibrary& operator=(const TLazyLibrary&) = delete;

  // The address of the function called name, loading the library the first
  // time; throws EImageError naming the format and the reason when the
  // library or the function is not there. Safe from any thread.
  void* Symbol(const char* name);

 private:
  const char* format_;
  const char* soname_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace lumaro

// The library function fn, with its own type, from lib (a TLazyLibrary):
// LUMARO_LAZY(Heif(), heif_context_alloc)(). Each call site looks it up once;
// a lookup that failed is tried again at the next call.
#define LUMARO_LAZY(lib, fn)                                                  \
  ([]() {                                                                     \
    static const auto f = reinterpret_cast<decltype(&fn)>((lib).Symbol(#fn)); \
    return f;                                                                 \
  }())
