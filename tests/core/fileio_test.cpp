// The file layer: whole-file reads with their error texts, and the atomic
// writer's promise that a failed write leaves the old file and no temporary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/FileIO.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {
namespace fileio_test {

// Runs the file functions on real files and checks the bytes, permission bits, error texts and
// directory entries they leave. Each test works in a folder of its own, which SetUp empties and
// TearDown deletes. Put and Get set up and read back content, and Entries counts what is in the
// folder, which is how a temporary file left behind by the atomic writer shows up.
class FileIO : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart. A folder left by an earlier process with
    // the same id is removed before use.
    dir_ = fs::temp_directory_path() /
           ("lumaro-fileio-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Put(const std::string& path, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string& path) {
    const std::vector<uint8_t> b = ReadWholeFile(path);
    return std::string(b.begin(), b.end());
  }
  size_t Entries() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(FileIO, ReadErrorsNameTheCause) {
  fs::create_directory(Path("folder"));
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  Put(Path("big"), std::string(100, 'x'));
  struct Case {
    std::string name;
    uint64_t cap;
    int error;
    std::string text;
  };
  // An errno of 0 marks refusals that come from the reader's own rules and not from a system call.
  // The 100-byte file is refused at a cap of 99 and accepted at 100 below, so the cap itself is
  // still allowed.
  const Case cases[] = {
      {"missing", kDefaultReadCap, ENOENT, "No such file or directory"},
      {"folder", kDefaultReadCap, EISDIR, "Is a directory"},
      {"fifo", kDefaultReadCap, 0, "not a regular file"},
      {"big", 99, 0, "larger than 99 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReadWholeFile(Path(c.name), c.cap);
      ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Errno(), c.error);
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(Path(c.name)), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ReadWholeFile(Path("big"), 100).size(), 100u);
}

TEST_F(FileIO, AtomicWriteReplacesAndKeepsMode) {
  const std::string target = Path("settings.ini");
  const std::string text = "a\0b\r\n\xff";
  WriteFileAtomic(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(Get(target), text);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the new file must have mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // 0640 differs from what a usual mask gives a new file, so the check below shows that the mode
  // came from the file being replaced.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  WriteFileAtomic(target, [&](int fd) { WriteAll(fd, "new", 3, target); });
  EXPECT_EQ(Get(target), "new");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), 1u);
}

// Saving over a link writes through it: the link stays a link (a settings
// file kept in a synced folder), and its target gets the new bytes. The new
// file is this process's, so a set-user-ID bit of the old one is dropped.
TEST_F(FileIO, AtomicWriteFollowsLinksAndDropsSetIdBits) {
  fs::create_directory(dir_ / "real");
  const std::string target = Path("real/file"), link = Path("link"), chain = Path("chain");
  Put(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 04755), 0);
  // A relative target counts from the folder the link is in, not from the working folder.
  fs::create_symlink("real/file", link);
  fs::create_symlink(link, chain);
  const struct {
    const char* name;
    std::string path;
  } cases[] = {{"relative link", link}, {"link to a link", chain}};
  for (const auto& c : cases) {
    WriteFileAtomic(c.path, [&](int fd) { WriteAll(fd, c.name, std::strlen(c.name), c.path); });
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    EXPECT_TRUE(fs::is_symlink(chain)) << c.name;
    EXPECT_EQ(Get(target), c.name);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The wider mask 07777 takes in the set-ID bits: 04755 must have become 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << c.name;
    // Looks in the target's folder, since a temporary left beside the real file would not show
    // next to the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1) << c.name;
  }
  // A link whose target is not there yet: the target is made.
  fs::create_symlink("real/new", Path("dangling"));
  WriteFileAtomic(Path("dangling"), [&](int fd) { WriteAll(fd, "made", 4, target); });
  EXPECT_TRUE(fs::is_symlink(Path("dangling")));
  EXPECT_EQ(Get(Path("real/new")), "made");
}

TEST_F(FileIO, FailedWriteLeavesOldFileAndNoTemporary) {
  const std::string target = Path("photo.bmp");
  Put(target, "old content");
  EXPECT_THROW(WriteFileAtomic(target,
                               [&](int fd) {
                                 // Four bytes are already written when the exception comes, so the
                                 // old content survives only if they went to another file.
                                 WriteAll(fd, "half", 4, target);
                                 throw std::runtime_error("encoder failed");
                               }),
               std::runtime_error);
  EXPECT_EQ(Get(target), "old content");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileIO, FullDiskLeavesOldFileAndNoTemporary) {
  // A file-size limit makes write fail part-way with EFBIG, as a full disk
  // fails it with ENOSPC.
  const std::string target = Path("photo.png");
  Put(target, "old content");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets write return EFBIG, which the writer can
  // report.
  const auto previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards. The 100000 bytes written below are well past 4096.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<uint8_t> big(100000, 7);
  try {
    WriteFileAtomic(target, big);
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.Errno(), EFBIG);
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_EQ(Get(target), "old content");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileIO, MissingFolderIsAnError) {
  EXPECT_THROW(WriteFileAtomic(Path("no/such/file"), std::vector<uint8_t>{1}), EFileError);
}

TEST_F(FileIO, TempFilesAreNewAndPrivate) {
  // Same folder, prefix and suffix twice, so the names can differ only in the part the function
  // chooses.
  const std::string a = CreateTempFile(dir_.string(), "lm", ".bmp");
  const std::string b = CreateTempFile(dir_.string(), "lm", ".bmp");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.ends_with(".bmp"));
  struct stat st {};
  // A successful stat shows that the file was created and not just named.
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_FALSE(GetTempFolder().empty());
}

}  // namespace fileio_test
}  // namespace
