// lumaro-cli's progress line: on standard error when it is a terminal, never
// on a line with results, and nothing at all when it is a pipe or a file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "support/ExifBuilder.h"
#include "support/ImageFixtures.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace cli_progress_test {

using namespace lumaro::test;

struct TTerminalRun {
  int Status = -1;
  std::string Terminal;  // what the terminal received
};

// Runs lumaro-cli with standard error on a new pseudo-terminal, and standard
// output on it too or into outFile.
TTerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& outFile,
                           bool stdoutOnTerminal) {
  TTerminalRun run;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  std::vector<std::string> argv = {CliPath().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(master);
    const int out = stdoutOnTerminal ? slave : ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(slave, STDERR_FILENO);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(slave);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child's side is closed
    run.Terminal.append(buffer, size_t(n));
  }
  ::close(master);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  return run;
}

// The terminal's text without the progress line's drawing and clearing.
std::string WithoutProgress(const std::string& terminal) {
  static const std::regex progress("\r(lumaro-cli [a-z]+: [^\r\n\x1b]*)?\x1b\\[K");
  return std::regex_replace(terminal, progress, "");
}

class CliProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const auto path = dir / ("p" + std::to_string(i) + ".png");
      WriteFile(path, MakeBlankPng(4 + i, 3));
      files.push_back(path.string());
    }
  }
  TTempDir dir;
  std::vector<std::string> files;
};

TEST_F(CliProgress, DrawnOnATerminalAndTakenAwayAtTheEnd) {
  std::vector<std::string> args = {"exif"};
  args.insert(args.end(), files.begin(), files.end());
  const TTerminalRun run = RunOnTerminal(args, dir / "out.txt", false);
  ASSERT_EQ(run.Status, 0) << run.Terminal;
  EXPECT_NE(run.Terminal.find("\rlumaro-cli exif: 1/3 files"), std::string::npos) << run.Terminal;
  EXPECT_EQ(WithoutProgress(run.Terminal), "");  // the line is taken away
  std::string plain;
  RunCommand(CliPath().string() + " exif '" + files[0] + "' '" + files[1] + "' '" + files[2] + "'", plain);
  EXPECT_EQ(ReadFile(dir / "out.txt"), plain);

  // The thumbnail command counts the folder first, for the time left.
  const TTerminalRun thumbs = RunOnTerminal({"thumbnail", dir.Path().string(), (dir / "t").string()},
                                            dir / "thumbs.txt", false);
  ASSERT_EQ(thumbs.Status, 0) << thumbs.Terminal;
  EXPECT_NE(thumbs.Terminal.find("lumaro-cli thumbnail: 1/3 files"), std::string::npos) << thumbs.Terminal;
}

// With the results on the same terminal, each result line starts where the
// progress line was taken away: none shares a line with it.
TEST_F(CliProgress, ResultsOnTheSameTerminalGetLinesOfTheirOwn) {
  for (const char* command : {"info", "exif", "properties"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command};
    args.insert(args.end(), files.begin(), files.end());
    const TTerminalRun run = RunOnTerminal(args, {}, true);
    ASSERT_EQ(run.Status, 0) << run.Terminal;
    std::string plain;
    RunCommand(CliPath().string() + " " + command + " '" + files[0] + "' '" + files[1] + "' '" + files[2] + "'",
               plain);
    // The terminal turns each line feed into CR LF.
    EXPECT_EQ(WithoutProgress(run.Terminal), std::regex_replace(plain, std::regex("\n"), "\r\n"));
    EXPECT_NE(run.Terminal.find("\rlumaro-cli "), std::string::npos);
  }
}

TEST_F(CliProgress, NothingWhenStandardErrorIsNotATerminal) {
  for (const char* command : {"info", "exif", "properties"}) {
    std::string out;
    RunCommand(CliPath().string() + " " + command + " '" + files[0] + "' '" + files[1] + "' 2>&1", out);
    EXPECT_EQ(out.find("lumaro-cli"), std::string::npos) << command << ": " << out;
  }
  std::string out;
  RunCommand(CliPath().string() + " thumbnail '" + dir.Path().string() + "' '" + (dir / "t").string() + "' 2>&1",
             out);
  EXPECT_EQ(out.find("lumaro-cli"), std::string::npos) << out;
}

}  // namespace cli_progress_test
}  // namespace
}  // namespace lumaro
