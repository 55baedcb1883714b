// Libraries opened on first use: a function comes back with its own type and
// works; a library or a function that is not there is a picture error that
// names the format and the reason, again at the next call, never a crash.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "base/ImageError.h"
#include "base/LazyLibrary.h"

namespace lumaro {
namespace {
namespace lazy_library_test {

TLazyLibrary& Zlib() {
  static TLazyLibrary library("ZIP", "libz.so.1");
  return library;
}

TLazyLibrary& Missing() {
  static TLazyLibrary library("TEST", "liblumaro-no-such-library.so.7");
  return library;
}

std::string ErrorOf(TLazyLibrary& library, const char* name) {
  try {
    library.Symbol(name);
  } catch (const EImageError& e) {
    return e.what();
  }
  return {};
}

TEST(LazyLibrary, OpensOnFirstUseAndReportsWhatIsMissing) {
  EXPECT_STREQ(LUMARO_LAZY(Zlib(), zlibVersion)(), zlibVersion());
  EXPECT_EQ(LUMARO_LAZY(Zlib(), crc32)(0, reinterpret_cast<const Bytef*>("abc"), 3),
            crc32(0, reinterpret_cast<const Bytef*>("abc"), 3));

  const std::string noFunction = ErrorOf(Zlib(), "lumaro_no_such_function");
  EXPECT_EQ(noFunction, "ZIP: the library libz.so.1 has no function lumaro_no_such_function");

  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::string noLibrary = ErrorOf(Missing(), "anything");
    EXPECT_TRUE(noLibrary.starts_with("TEST: the library liblumaro-no-such-library.so.7 cannot be loaded ("))
        << noLibrary;
  }
  EXPECT_THROW(LUMARO_LAZY(Missing(), zlibVersion)(), EImageError);
}

}  // namespace lazy_library_test
}  // namespace
}  // namespace lumaro
