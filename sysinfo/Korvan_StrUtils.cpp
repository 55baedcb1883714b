/*
 * Text and number helpers with one piece of shared state, the decimal separator, which FormatFixed
 * reads once per call. Two paths run through the rest. FileTextToUtf8 checks bytes with
 * IsValidUtf8 and falls back to Windows1252ToUtf8, which builds its output through AppendUtf8. The
 * same sequence checker serves validation and Utf8Left, so both agree on where a character ends.
 */
#include "sysinfo/Korvan_StrUtils.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

namespace lumaro {

namespace {

// Relaxed order is enough because no other data is published together with this value.
std::atomic<char32_t> gDecimalSeparator{U'.'};

// Windows-1252 code points of the bytes 0x80 to 0x9F; 0 marks the five
// bytes the code page leaves undefined (they map to the C1 controls).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Length of the UTF-8 sequence that starts at text[i], 0 when it is not a
// well-formed one (overlong forms, surrogates and values above U+10FFFF
// included).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  // b does no bounds check of its own, so bytes after the first must pass cont before b looks at
  // their value.
  const auto b = [&](size_t k) { return uint8_t(text[i + k]); };
  const uint8_t c = b(0);
  if (c < 0x80) return 1;
  const size_t left = text.size() - i;
  const auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  // The lead bytes 0xC0 and 0xC1 fall through to 0, since they could only start overlong forms: C1
  // BF would spell U+007F in two bytes.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;
    // ED A0 80 would decode to U+D800, the first surrogate.
    if (c == 0xED && b(1) >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;
    if (c == 0xF4 && b(1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

char32_t DecimalSeparator() { return gDecimalSeparator.load(std::memory_order_relaxed); }

void SetDecimalSeparator(char32_t separator) {
  gDecimalSeparator.store(separator, std::memory_order_relaxed);
}

std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  // The largest double has 309 digits before the point; with a sign, the point and 18 decimals
  // that makes 329 characters.
  char buf[400];
  char* end = nullptr;
  // Exact ties go away from zero, as the program's format strings always did;
  // the library would round them to even.
  static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                      1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
  const double scaled = value * kPow10[decimals];
  // From 2^52 up a double has no fraction, so no tie is possible. With two decimals, 0.125 scales
  // to 12.5 and becomes 13, printed as 0.13; for -12.5 floor already gives -13, the value away
  // from zero.
  if (std::fabs(scaled) < 4503599627370496.0 && scaled - std::floor(scaled) == 0.5) {
    const double away = scaled > 0 ? std::floor(scaled) + 1 : std::floor(scaled);
    end = std::to_chars(buf, buf + sizeof buf, away / kPow10[decimals], std::chars_format::fixed,
                        decimals)
              .ptr;
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "INF";
    end = r.ptr;
  }
  std::string_view digits(buf, size_t(end - buf));
  if (!digits.empty() && digits[0] == '-' &&
      digits.find_first_not_of("-0.") == std::string_view::npos)
    digits.remove_prefix(1);  // no "-0.00"
  std::string out;
  out.reserve(digits.size() + 3);
  const char32_t sep = DecimalSeparator();
  for (char ch : digits) {
    if (ch == '.')
      AppendUtf8(out, sep);
    else
      out.push_back(ch);
  }
  return out;
}

int64_t TruncToInt64(double value) {
  if (std::isnan(value)) return 0;
  // The literal rounds to 2^63 as a double, so >= catches the first value that no longer fits.
  // Casting such a value would be undefined behaviour.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

int64_t RoundToInt64(double value) {
  if (std::isnan(value)) return 0;
  return TruncToInt64(value < 0 ? value - 0.5 : value + 0.5);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Example: U+20AC gives E2 82 AC, from its top 4, middle 6 and low 6 bits.
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    // A value past the Unicode range becomes the replacement character; the recursion ends at once
    // in the three-byte branch.
    AppendUtf8(out, 0xFFFD);
  }
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const uint8_t b = uint8_t(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else if (b < 0xA0) {
      const char16_t c = kCp1252High[b - 0x80];
      // An undefined byte such as 0x81 keeps its own number and becomes U+0081.
      AppendUtf8(out, c ? char32_t(c) : char32_t(b));
    } else {
      AppendUtf8(out, b);  // 0xA0 to 0xFF equal their code points
    }
  }
  return out;
}

std::string FileTextToUtf8(std::string_view bytes) {
  // The choice covers the whole text: one malformed sequence makes every byte count as
  // Windows-1252. Plain ASCII comes out the same either way.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

std::string Utf8Left(std::string_view text, size_t maxChars) {
  size_t i = 0;
  for (size_t chars = 0; i < text.size() && chars < maxChars; ++chars) {
    const size_t n = Utf8SequenceLength(text, i);
    i += n ? n : 1;  // a stray byte counts as one character
  }
  return std::string(text.substr(0, i));
}

// The result is a view into the caller's storage and lives no longer than it. The unsigned casts
// matter where char is signed: without them UTF-8 bytes from 0x80 up would be negative and get
// trimmed.
std::string_view TrimControls(std::string_view text) {
  while (!text.empty() && uint8_t(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && uint8_t(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::string FormatHex(uint64_t value, int minDigits) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::string digits(buf, r.ptr);
  for (char& c : digits) c = char(c >= 'a' ? c - 'a' + 'A' : c);
  // Pads but never cuts: 10 with minDigits 4 gives 000A, while a longer number keeps all its
  // digits.
  if (int(digits.size()) < minDigits) digits.insert(0, size_t(minDigits) - digits.size(), '0');
  return digits;
}

void AppendLineEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      // The backslash is escaped too, so that a literal backslash followed by t stays distinct
      // from an escaped tab.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

}  // namespace lumaro
