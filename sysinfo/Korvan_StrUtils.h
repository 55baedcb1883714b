#pragma once
// Text helpers of the routine library: the user's decimal separator, number
// formatting in the style of the format strings the program's texts use, and
// the conversions between the one-byte texts found in files and UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

// The decimal separator numbers are shown with. Process-wide; '.' until the
// user interface sets it from the locale (tests pin it).
char32_t DecimalSeparator();
void SetDecimalSeparator(char32_t separator);

// "%1.<decimals>f": fixed notation, at least one digit before the separator,
// ties rounded away from zero, the user's decimal separator. Infinities and
// NaN come out as "INF", "-INF" and "NAN".
std::string FormatFixed(double value, int decimals);

// The value cut toward zero, clamped to the 64-bit range; NaN gives 0.
int64_t TruncToInt64(double value);
// The value rounded half away from zero, clamped likewise.
int64_t RoundToInt64(double value);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t c);

bool IsValidUtf8(std::string_view bytes);
std::string Windows1252ToUtf8(std::string_view bytes);
// Bytes read from a file: kept when they are valid UTF-8, else taken as
// Windows-1252.
std::string FileTextToUtf8(std::string_view bytes);

// The first maxChars characters of a UTF-8 text; never splits a character.
std::string Utf8Left(std::string_view text, size_t maxChars);

// Removes leading and trailing characters of code 0 to 32.
std::string_view TrimControls(std::string_view text);

// "%X" with at least minDigits digits.
std::string FormatHex(uint64_t value, int minDigits);

// Appends text with backslash, tab, line feed and carriage return written as
// \\, \t, \n and \r, so that it keeps to one field of a tab-separated line.
void AppendLineEscaped(std::string& out, std::string_view text);

}  // namespace lumaro
