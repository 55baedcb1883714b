#pragma once
// Pieces shared by the value-text functions: enumeration tables as data and
// the generic text of an entry by its field type.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "exif/EXIF_Intf.h"
#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {

struct TValueText {
  int64_t Value;
  std::string_view Text;
};

// The texts of one tag's values.
struct TTagTexts {
  uint16_t Tag;
  std::span<const TValueText> Texts;
};

// The text listed for value n, or nullptr.
const std::string_view* FindValueText(std::span<const TValueText> texts, int64_t n);
// The row for tag, or nullptr.
const TTagTexts* FindTagTexts(std::span<const TTagTexts> table, uint16_t tag);

// "%1.0f%s", "%s", "%1.4f (%s)%s" or "%f%s" by the entry's DataType; gps puts
// a blank between the rational's bracket and the unit.
std::string GenericValueText(const TTagEntry& entry, bool gps = false);
std::string UnknownValueText(int64_t n);  // "unknown(%d)"

// Values[0] cut toward zero: the key of every enumeration.
inline int64_t EnumKey(const TTagEntry& entry) { return TruncToInt64(entry.Values[0]); }

}  // namespace lumaro
