/*
 * Builds the open-dialog filter text from the registered formats, and parses such text back into
 * rows of description and extension. The functions share no state; the first one's output is the
 * form the second expects.
 */
#include "prefs/FileTypes.h"

#include <algorithm>
#include <cctype>

namespace lumaro {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(uint8_t(c)));
  return out;
}

}  // namespace

std::string FileTypeFilterText() {
  std::vector<const TFormatEntry*> entries;
  for (const TFormatEntry& f : RegisteredFormats()) entries.push_back(&f);
  // Stable, so that among equal descriptions the first registered comes first.
  std::stable_sort(entries.begin(), entries.end(), [](const TFormatEntry* a, const TFormatEntry* b) {
    return Lower(a->description) < Lower(b->description);
  });
  std::string text;
  std::string previous;
  for (const TFormatEntry* e : entries) {
    const std::string key = Lower(e->description);
    // The sort has put equal descriptions side by side, so comparing with the last one kept is
    // enough.
    if (!text.empty() && key == previous) continue;
    previous = key;
    if (!text.empty()) text += '|';
    text += std::string(e->description) + "|*." + std::string(e->extension);
  }
  return text;
}

std::vector<TFileTypeRow> FileTypeRowsFromFilter(std::string_view filter) {
  std::string s;
  for (size_t i = 0; i < filter.size(); ++i) {
    if (filter[i] == '*' && i + 1 < filter.size() && filter[i + 1] == '.') {
      ++i;
      continue;
    }
    s += filter[i] == ' ' ? '_' : filter[i] == '|' ? ',' : filter[i];
  }
  std::vector<std::string> items;
  size_t start = 0;
  // Without a further comma, end is clamped to the length and start passes it, ending the loop.
  // "PNG image|*.png" is by now "PNG_image,png": two items, one row. Empty text gives one empty
  // item and no row.
  while (start <= s.size()) {
    const size_t end = std::min(s.find(',', start), s.size());
    items.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  std::vector<TFileTypeRow> rows;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    TFileTypeRow row;
    row.description = items[i];
    std::replace(row.description.begin(), row.description.end(), '_', ' ');
    row.extension = items[i + 1];
    for (char& c : row.extension) c = char(std::toupper(uint8_t(c)));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace lumaro
