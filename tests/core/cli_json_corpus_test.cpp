// lumaro-cli's --json forms against the plain forms over the sample corpus
// (skipped when it is absent).
#include <gtest/gtest.h>

#include "support/CliJsonText.h"
#include "support/TestPaths.h"

namespace lumaro {
namespace {
namespace cli_json_corpus_test {

using namespace lumaro::test;

// Each form gets all the samples in a single run, and the JSON is turned back into plain text, so
// one string comparison covers the entire listing.
TEST(CliJsonCorpus, EveryListingAgreesWithItsPlainForm) {
  const auto samples = SamplesDir();
  if (samples.empty()) GTEST_SKIP() << "sample corpus not present";
  std::string args;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
    if (!entry.is_regular_file() || entry.path().filename() == "MANIFEST.tsv") continue;
    // The leading space lets the list follow either the command or --json directly; the quotes
    // keep a path with spaces one shell word, but a path must not itself hold a single quote.
    args += " '" + entry.path().string() + "'";
    ++files;
  }
  // At least 11 files are needed, so a nearly empty folder cannot pass.
  ASSERT_GT(files, 10);
  const struct {
    const char* Command;
    TCliListing Listing;
  } listings[] = {{"exif", TCliListing::Exif}, {"info", TCliListing::Info},
                  {"properties", TCliListing::Properties}};
  for (const auto& c : listings) {
    SCOPED_TRACE(c.Command);
    std::string plain, json;
    const std::string cli = CliPath().string() + " " + c.Command;
    const int plainStatus = RunCommand(cli + args + " 2>/dev/null", plain);
    const int jsonStatus = RunCommand(cli + " --json" + args + " 2>/dev/null", json);
    // Only equality is asked, not zero: a sample that fails must fail in both forms.
    EXPECT_EQ(jsonStatus, plainStatus);
    EXPECT_EQ(PlainFromJson(c.Listing, json, files > 1), plain);
  }
}

}  // namespace cli_json_corpus_test
}  // namespace
}  // namespace lumaro
