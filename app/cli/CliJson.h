#pragma once
// The --json form of the listing commands: one JSON array on standard output
// with an object per file, each written as soon as its file is done.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace lumaro::cli {

// Members stay in the order they are set, so the text reads like the plain form.
using TJson = nlohmann::ordered_json;

// The value as compact JSON text. Bytes that are not UTF-8 (a file's own
// texts may hold anything) become U+FFFD rather than failing the run.
std::string JsonText(const TJson& value);

// Writes "[", the items one a line separated by commas, and "]".
class TJsonList {
 public:
  explicit TJsonList(std::FILE* out) : Out(out) {}
  void Add(const std::string& itemText);
  // Closes the array; an empty list gives "[]".
  void Finish();

 private:
  std::FILE* Out;
  bool First = true;
};

}  // namespace lumaro::cli
