/*
 * Rebuilds plain text from a JSON array with one object per file. PlainFromJson parses the array,
 * sends each element to the formatter of the chosen command and joins the results in array order.
 * A required key that is absent, or a value of the wrong type, throws from the JSON library, so a
 * change in the JSON's shape shows up as an exception.
 */
#include "support/CliJsonText.h"

#include <nlohmann/json.hpp>

#include "sysinfo/Korvan_StrUtils.h"

namespace lumaro::test {

namespace {

using TJson = nlohmann::json;

std::string Escaped(const std::string& text) {
  std::string out;
  AppendLineEscaped(out, text);
  return out;
}

std::string ExifPlain(const TJson& item) {
  std::string out = "== " + Escaped(item.at("file").get<std::string>()) + "\n";
  for (const TJson& dir : item.at("directories"))
    for (const TJson& tag : dir.at("tags"))
      out += dir.at("name").get<std::string>() + "\t0x" + FormatHex(tag.at("number").get<unsigned>(), 1) +
             "\t" + Escaped(tag.at("name").get<std::string>()) + "\t" +
             Escaped(tag.at("value").get<std::string>()) + "\n";
  // Tags read before the error stay in the output, while comment and thumbnail are not looked at.
  // Without an error both keys must exist, though the thumbnail may be null.
  if (item.contains("error")) return out + "Error\t" + Escaped(item.at("error").get<std::string>()) + "\n";
  if (!item.at("comment").get<std::string>().empty())
    out += "Comment\t" + Escaped(item.at("comment").get<std::string>()) + "\n";
  if (const TJson& thumb = item.at("thumbnail"); !thumb.is_null())
    out += "Thumbnail\t" + std::to_string(thumb.at("width").get<int>()) + "x" +
           std::to_string(thumb.at("height").get<int>()) + "\n";
  return out;
}

std::string InfoPlain(const TJson& item) {
  const std::string file = item.at("file").get<std::string>();
  // File name and message go in as they are here, unlike in ExifPlain, which escapes both.
  if (item.contains("error")) return file + "\tERROR\t" + item.at("error").get<std::string>() + "\n";
  std::string out = file + "\t" + item.at("format").get<std::string>() + "\t" +
                    item.at("reader").get<std::string>() + "\t" + std::to_string(item.at("width").get<int>()) +
                    "\t" + std::to_string(item.at("height").get<int>());
  // The two columns come as a pair: an item with frames must also have playMs.
  if (item.contains("frames"))
    out += "\t" + std::to_string(item.at("frames").get<int>()) + "\t" +
           std::to_string(item.at("playMs").get<long long>());
  return out + "\n";
}

std::string PropertiesPlain(const TJson& item, bool fileHeaders) {
  // Returns before the header is made, so a failed file leaves not even its name.
  if (item.contains("error")) return "";
  std::string out = fileHeaders ? item.at("file").get<std::string>() + ":\n" : "";
  for (const TJson& section : item.at("sections")) {
    out += "[" + section.at("name").get<std::string>() + "]\n";
    for (const TJson& row : section.at("rows"))
      out += Escaped(row.at("name").get<std::string>() + " = " + row.at("value").get<std::string>()) + "\n";
  }
  return out;
}

}  // namespace

std::string PlainFromJson(TCliListing command, const std::string& json, bool fileHeaders) {
  std::string out;
  // The parsed array is a temporary, but the range-for keeps it alive until the loop ends, so the
  // references to its items stay valid.
  for (const TJson& item : TJson::parse(json)) {
    switch (command) {
      case TCliListing::Exif: out += ExifPlain(item); break;
      case TCliListing::Info: out += InfoPlain(item); break;
      case TCliListing::Properties: out += PropertiesPlain(item, fileHeaders); break;
    }
  }
  return out;
}

}  // namespace lumaro::test
