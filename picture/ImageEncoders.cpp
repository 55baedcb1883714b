/*
 * Turns a choice in the save dialog into a written file. One constant table pairs each format's
 * description, patterns and MIME type with its write function, and the lists and lookups are read
 * from it. A save goes from filter number to encoder to write function; JPEG leaves that path for
 * WriteJpegFrom, while the other formats go through WriteAsShown, which settles alpha first.
 * Filter 1 bypasses the table and writes the top-down BMP directly.
 */
#include "picture/ImageEncoders.h"

#include <array>

#include "picture/formats/BmpWriter.h"
#include "picture/formats/GifWriter.h"
#include "picture/formats/ImageOut.h"
#include "picture/formats/JpegWriter.h"
#include "picture/formats/PngWriter.h"
#include "picture/formats/TiffWriter.h"

namespace lumaro {

namespace {

// A function of exactly the type of TImageEncoder::write, so that the table can point at it.
void WriteDefaultJpeg(const TBitmap32& bitmap, const std::string& path) { WriteJpeg(bitmap, path); }

// The save dialog's BMP: 32 bits, rows from the top, the plain header.
void WriteTopDownBmp(const TBitmap32& bitmap, const std::string& path) { WriteBmp(bitmap, path, {32, true}); }

// A row's index plus one is its filter number, so a row inserted in the middle renumbers the
// filters after it. The length is part of the type: with fewer rows than it says, the rest would
// be empty entries with a null write.
constexpr std::array<TImageEncoder, 5> kEncoders = {{
    {"BMP", "*.BMP;*.DIB;*.RLE", "image/bmp", WriteTopDownBmp},
    {"JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg", WriteDefaultJpeg},
    {"GIF", "*.GIF", "image/gif", WriteGif},
    {"TIFF", "*.TIF;*.TIFF", "image/tiff", WriteTiff},
    {"PNG", "*.PNG", "image/png", WritePng},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The part of the line after its first '='; the whole line when it has none.
std::string_view AfterEquals(std::string_view line) {
  const size_t eq = line.find('=');
  // Without '=' the result is empty, which FilterExtension passes on as no extension.
  return eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
}

}  // namespace

std::span<const TImageEncoder> ImageEncoders() { return kEncoders; }

std::vector<std::string> ListImageEncoders() {
  std::vector<std::string> lines;
  for (const TImageEncoder& e : kEncoders)
    lines.push_back(std::string(e.description) + " = " + std::string(e.extensions));
  return lines;
}

std::vector<std::string> ListEncoderMimeTypes() {
  std::vector<std::string> types;
  for (const TImageEncoder& e : kEncoders) types.emplace_back(e.mimeType);
  return types;
}

const TImageEncoder* FindEncoderByMimeType(std::string_view mimeType) {
  for (const TImageEncoder& e : kEncoders)
    if (e.mimeType == mimeType) return &e;
  return nullptr;
}

std::string BuildSaveFilterText(const std::vector<std::string>& encoderLines) {
  std::string filter;
  for (const std::string& line : encoderLines) {
    const size_t eq = line.find('=');
    const std::string before = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string after = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // Blanks around '=' stay on both sides: "PNG = *.PNG" becomes "PNG ( *.PNG)| *.PNG|".
    filter += before + "(" + after + ")|" + after + "|";
  }
  return filter;
}

std::string FilterExtension(std::string_view encoderLine) {
  // ListImageEncoders puts a blank after '='. Untrimmed, that blank would be the character
  // substr(1) removes, and the '*' would stay.
  const std::string e = Lower(TrimBlanks(AfterEquals(encoderLine)));
  if (e.empty()) return {};
  const size_t semi = e.find(';');
  if (semi == std::string::npos || semi == 0) return e.substr(1);
  // For "*.jpg;*.jpeg" semi is 5, and the four characters from index 1 give ".jpg".
  return e.substr(1, semi - 1);
}

std::string RenameForFilter(std::string_view fileName, std::string_view encoderLine) {
  const size_t slash = fileName.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  // Only the last dot counts: "trip/a.b.png" with the JPEG line becomes "a.b.jpg".
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name) + FilterExtension(encoderLine);
}

const TImageEncoder* EncoderOfFilter(int filterIndex) {
  if (filterIndex == 1) return nullptr;
  const std::vector<std::string> types = ListEncoderMimeTypes();
  // With five encoders, 2 to 5 are valid, and 2 picks types[1], "image/jpeg". The lower bound is
  // tested first, so a negative number never reaches the cast to size_t.
  if (filterIndex < 2 || size_t(filterIndex) > types.size())
    throw EImageError("Save: there is no file type number " + std::to_string(filterIndex));
  const TImageEncoder* encoder = FindEncoderByMimeType(types[size_t(filterIndex) - 1]);
  if (!encoder) throw EImageError("Save: no encoder for " + types[size_t(filterIndex) - 1]);
  return encoder;
}

// Accepts the null that EncoderOfFilter returns for filter 1 and answers false for it.
bool IsJpegEncoder(const TImageEncoder* encoder) { return encoder && encoder->mimeType == "image/jpeg"; }

TTurnRecord::TWritten SaveWithEncoder(const TImageEncoder& encoder, const TBitmap32& bitmap, const std::string& path,
                                      const TTurnRecord& from, TRaggedEdge ragged) {
  // JPEG has no alpha to show or hide, so the view's rule has nothing to do.
  if (IsJpegEncoder(&encoder)) return WriteJpegFrom(bitmap, path, from, ragged);
  WriteAsShown(encoder.write, bitmap, path);
  return TTurnRecord::TWritten::Encoded;
}

TTurnRecord::TWritten SavePicture(const TBitmap32& bitmap, const std::string& path, int filterIndex,
                                  const TTurnRecord& from, TRaggedEdge ragged) {
  const TImageEncoder* encoder = EncoderOfFilter(filterIndex);
  if (encoder) return SaveWithEncoder(*encoder, bitmap, path, from, ragged);
  WriteAsShown(WriteTopDownBmp, bitmap, path);
  return TTurnRecord::TWritten::Encoded;
}

void SavePicture(const TBitmap32& bitmap, const std::string& path, int filterIndex) {
  // No source file is known here, so an empty record goes along, and the answer how the file was
  // written is dropped.
  SavePicture(bitmap, path, filterIndex, TTurnRecord(), TRaggedEdge::Reencode);
}

void WriteAsShown(void (*write)(const TBitmap32& bitmap, const std::string& path), const TBitmap32& bitmap,
                  const std::string& path) {
  if (!bitmap.AlphaInverted() || !HasTransparency(bitmap)) {
    write(bitmap, path);
    return;
  }
  // The copy needs memory for a second bitmap, so it is made only when alpha was turned over and
  // there is transparency to remove.
  TBitmap32 opaque(bitmap);
  TColor32* p = opaque.Bits();
  // Sets the alpha byte and leaves the colour: 0x00123456 becomes 0xFF123456.
  for (size_t i = 0, n = opaque.PixelCount(); i < n; ++i) p[i] |= 0xFF000000u;
  write(opaque, path);
}

const TImageEncoder* FindEncoderForFile(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "my.pics/scan" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
  const std::string pattern = "*" + Lower(path.substr(dot));
  for (const TImageEncoder& e : kEncoders) {
    const std::string patterns = Lower(e.extensions);
    size_t start = 0;
    while (start <= patterns.size()) {
      // No ';' follows the last pattern, so npos is cut to the length; start then becomes length +
      // 1 and ends the loop.
      const size_t end = std::min(patterns.find(';', start), patterns.size());
      // Compares the whole pattern, so ".jpe" matches "*.jpe" and not the start of "*.jpeg".
      if (patterns.compare(start, end - start, pattern) == 0) return &e;
      start = end + 1;
    }
  }
  return nullptr;
}

}  // namespace lumaro
