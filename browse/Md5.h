#pragma once
// MD5 (RFC 1321): only for names that other programs compute the same way,
// such as the shared thumbnail cache's file names. Not for security.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro {

std::array<uint8_t, 16> Md5(std::string_view data);

// The digest as 32 lower-case hex digits.
std::string Md5Hex(std::string_view data);

}  // namespace lumaro
