// lumaro-cli draws metafiles with the metafile module, which links Qt. It is
// opened from the tool's own folder the first time a metafile is read, so
// every other command starts without loading Qt. Only from that folder, by
// its full path: never from the current folder, nor wherever the dynamic
// loader would search for a bare name.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "app/cli/CliCommands.h"
#include "picture/formats/MetafileHook.h"

namespace lumaro::cli {

namespace {

// The folder of the running program, as an absolute path; empty when the
// system cannot tell.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0 || size_t(n) >= sizeof path - 1 || path[0] != '/') return {};
  const std::string exe(path, size_t(n));
  return exe.substr(0, exe.find_last_of('/'));
}

TMetafileRenderer LoadMetafileModule(std::string& error) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) {
    error = "the metafile module cannot be found: the program's own folder is unknown (/proc/self/exe)";
    return nullptr;
  }
  const std::string path = folder + "/liblumaro_metafile.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    error = "the metafile module cannot be loaded (" + std::string(why ? why : path) + ")";
    return nullptr;
  }
  using TEntry = TMetafileRenderer (*)();
  using TStart = const char* (*)();
  const auto entry = reinterpret_cast<TEntry>(dlsym(module, "LumaroMetafileRenderer"));
  const auto start = reinterpret_cast<TStart>(dlsym(module, "LumaroMetafileStart"));
  if (!entry || !start) {
    error = "the metafile module " + path + " has no renderer";
    return nullptr;
  }
  // Makes the module's Qt application when this is the main thread; on
  // another, drawing fails with the reason unless a command started the
  // module up front (see PrepareMetafileRenderer).
  start();
  return entry();  // the module stays loaded for the rest of the run
}

}  // namespace

void InstallMetafileLoader() { SetMetafileLoader(LoadMetafileModule); }

}  // namespace lumaro::cli
