// lumaro-cli draws metafiles with the metafile module, which links Qt. It is
// opened from the tool's own folder the first time a metafile is read, so
// every other command starts without loading Qt.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "app/cli/CliCommands.h"
#include "view/formats/MetafileHook.h"

namespace lumaro::cli {

namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  const std::string exe(path, size_t(n));
  const size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

TMetafileRenderer LoadMetafileModule(std::string& error) {
  const std::string path = ProgramFolder() + "/liblumaro_metafile.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    error = "the metafile module cannot be loaded (" + std::string(why ? why : path) + ")";
    return nullptr;
  }
  using TEntry = TMetafileRenderer (*)();
  const auto entry = reinterpret_cast<TEntry>(dlsym(module, "LumaroMetafileRenderer"));
  if (!entry) {
    error = "the metafile module " + path + " has no renderer";
    return nullptr;
  }
  return entry();  // the module stays loaded for the rest of the run
}

}  // namespace

void InstallMetafileLoader() { SetMetafileLoader(LoadMetafileModule); }

}  // namespace lumaro::cli
