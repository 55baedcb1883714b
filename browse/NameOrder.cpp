#include "browse/NameOrder.h"

#include <locale.h>
#include <wctype.h>

#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro {

namespace {

// A fixed UTF-8 locale for the case mapping, so the order does not depend on
// the user's locale settings; null when the system has none.
locale_t CaseLocale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(0));
    return l;
  }();
  return locale;
}

// Decodes one code point at text[i]; 0 bytes used when the sequence is not
// valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c) {
  const auto b = [&](size_t k) { return uint8_t(text[i + k]); };
  const uint8_t lead = b(0);
  size_t n = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string Utf8Upper(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t locale = CaseLocale();
  for (size_t i = 0; i < name.size();) {
    const char ch = name[i];
    if (ch >= 'a' && ch <= 'z') {
      out += char(ch - 'a' + 'A');
      ++i;
      continue;
    }
    if (uint8_t(ch) < 0x80) {
      out += ch;
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t used = DecodeUtf8(name, i, c);
    if (!used) {
      out += ch;
      ++i;
      continue;
    }
    if (locale) c = char32_t(towupper_l(wint_t(c), locale));
    AppendUtf8(out, c);
    i += used;
  }
  return out;
}

bool NameBefore(std::string_view a, std::string_view aUpper, std::string_view b,
                std::string_view bUpper) {
  // string_view compares as unsigned bytes (char_traits<char>::compare is
  // memcmp), which is also UTF-8's code point order.
  if (const int c = aUpper.compare(bUpper); c != 0) return c < 0;
  return a.compare(b) < 0;
}

}  // namespace lumaro
