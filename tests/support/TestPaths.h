#pragma once
// Where tests find things: the optional sample corpus beside the project, the
// committed fixtures, a scratch folder of their own, and the command-line tool.
#include <filesystem>
#include <string>

namespace lumaro::test {

// The public sample corpus; empty when it is not present (tests that use it skip).
std::filesystem::path SamplesDir();
std::filesystem::path CliPath();
// The fuzzers' committed seed inputs, one folder per fuzzer.
std::filesystem::path FuzzSeedsDir();

// A fresh empty folder under the system's temporary folder, removed when the
// object goes.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// Runs a command line through the shell, returning its exit status and
// standard output.
int RunCommand(const std::string& command, std::string& output);

}  // namespace lumaro::test
