/*
 * Builds the array text piece by piece: each item writes its own leading separator, so no caller
 * must know which is last.
 */
#include "app/cli/CliJson.h"

namespace lumaro::cli {

std::string JsonText(const TJson& value) {
  return value.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

void TJsonList::Add(const std::string& itemText) {
  std::fputs(First ? "[\n" : ",\n", Out);
  First = false;
  std::fwrite(itemText.data(), 1, itemText.size(), Out);
}

void TJsonList::Finish() {
  std::fputs(First ? "[]\n" : "\n]\n", Out);
  First = true;
}

}  // namespace lumaro::cli
