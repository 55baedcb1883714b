/*
 * Turns compile-time macros into paths, makes and removes scratch folders, moves whole files to
 * and from strings, and runs shell commands while collecting their output.
 */
#include "TestPaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace lumaro::test {

std::filesystem::path SamplesDir() {
  std::filesystem::path p = LUMARO_SAMPLES_DIR;
  std::error_code ec;
  return std::filesystem::is_directory(p, ec) ? p : std::filesystem::path();
}

std::filesystem::path FuzzSeedsDir() { return LUMARO_FUZZ_SEEDS_DIR; }

std::filesystem::path CliPath() { return LUMARO_CLI_PATH; }

TTempDir::TTempDir() {
  std::random_device rd;
  for (;;) {
    path_ = std::filesystem::temp_directory_path() / ("lumaro-test-" + std::to_string(rd()));
    // False means that the name is already taken, so another random one is tried; any other
    // failure throws and ends the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int RunCommand(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = pclose(p);
  // A command ended by a signal has no exit status and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace lumaro::test
