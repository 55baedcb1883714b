#pragma once
// The order in which a folder's entries are listed: by name, letter case
// ignored, as users know it from their file managers. Names are compared by
// the bytes of their upper-cased UTF-8 form; names that tie there (they
// differ in case only) by their own bytes, so the order is total.
#include <string>
#include <string_view>

namespace lumaro {

// The name with every letter upper-cased (Unicode simple case mapping where
// the C library has it, else ASCII). Bytes that are not valid UTF-8 stay
// as they are.
std::string Utf8Upper(std::string_view name);

// True when a comes before b in listing order.
bool NameBefore(std::string_view a, std::string_view aUpper, std::string_view b,
                std::string_view bUpper);

}  // namespace lumaro
