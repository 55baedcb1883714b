#include "base/LazyLibrary.h"

#include <dlfcn.h>

#include "base/ImageError.h"

namespace lumaro {

void* TLazyLibrary::Symbol(const char* name) {
  std::call_once(once_, [this] {
    // Local: the library's symbols stay its own, and a second copy that a
    // test program links directly is the same object, found by its soname.
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string(format_) + ": the library " + soname_ + " cannot be loaded (" +
               (why ? why : "no reason given") + ")";
    }
  });
  if (!handle_) throw EImageError(error_);
  void* f = dlsym(handle_, name);
  if (!f) throw EImageError(std::string(format_) + ": the library " + soname_ + " has no function " + name);
  return f;
}

}  // namespace lumaro
