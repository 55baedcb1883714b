#pragma once
// The file-type list of the Preferences dialog as it must read, written out
// once for the tests of the registry's rows and of the dialog's own
// derivation from the filter text.
#include <string>
#include <utility>
#include <vector>

namespace lumaro::test {

// (extension, description) in the order shown: the 31 rows of the classic
// formats, with the five rows of the newer photo formats (AVIF, camera RAW,
// HEIF, JPEG XL, WebP) sorted in among them by description.
const std::vector<std::pair<std::string, std::string>>& ExpectedFileTypeRows();

}  // namespace lumaro::test
