#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lumaro {

// Reads a whole file in one go. Throws EImageError("<format>: cannot open
// \"<path>\": <reason>") when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path, const std::string& format);

}  // namespace lumaro
