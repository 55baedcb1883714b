/*
 * Chooses a picture reader by file extension and runs it to load a picture or to learn its size.
 * One table maps extensions to reader factories; the readers are built from it once, kept for the
 * life of the program and shared by all callers. Loading tries a streamed decode first and falls
 * back to decoding the file's bytes, while a size query reads only the head of the file when that
 * is enough. The file type list and the search mask come from the same table, but the format names
 * have one of their own. The file's content plays no part in choosing the reader.
 */
#include "picture/ImageFormats.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/FileBytes.h"
#include "picture/formats/AvifReader.h"
#include "picture/formats/BmpReader.h"
#include "picture/formats/CelReader.h"
#include "picture/formats/CutReader.h"
#include "picture/formats/EmfReader.h"
#include "picture/formats/EpsReader.h"
#include "picture/formats/GifReader.h"
#include "picture/formats/HeifReader.h"
#include "picture/formats/IcoReader.h"
#include "picture/formats/JpegReader.h"
#include "picture/formats/JxlReader.h"
#include "picture/formats/PcdReader.h"
#include "picture/formats/PcxReader.h"
#include "picture/formats/PngReader.h"
#include "picture/formats/PnmReader.h"
#include "picture/formats/PsdReader.h"
#include "picture/formats/PspReader.h"
#include "picture/formats/RawReader.h"
#include "picture/formats/RlaReader.h"
#include "picture/formats/SgiReader.h"
#include "picture/formats/TgaReader.h"
#include "picture/formats/TiffReader.h"
#include "picture/formats/WebpReader.h"
#include "picture/formats/WmfReader.h"

namespace lumaro {

namespace {

// Factories that serve several extensions, or that MayUseMetafileModule compares against, have a
// name here; the others stand directly in the table.
constexpr TReaderFactory kBmp = MakeBmpReader;
constexpr TReaderFactory kIco = MakeIcoReader;
constexpr TReaderFactory kJpeg = MakeJpegReader;
constexpr TReaderFactory kTiff = MakeTiffReader;
constexpr TReaderFactory kPnm = MakePnmReader;
constexpr TReaderFactory kGif = MakeGifReader;
constexpr TReaderFactory kPng = MakePngReader;
constexpr TReaderFactory kWmf = MakeWmfReader;
constexpr TReaderFactory kEmf = MakeEmfReader;
constexpr TReaderFactory kEps = MakeEpsReader;
constexpr TReaderFactory kRaw = MakeRawReader;

// Registration order matters: it is the order of the folder-search mask. The
// formats of today's cameras and the web come after the classic forty.
constexpr std::array<TFormatEntry, 58> kFormats{{
    {"bmp", "Windows bitmaps", kBmp},
    {"ico", "Windows icons", kIco},
    {"wmf", "Windows metafiles", kWmf},
    {"emf", "Windows enhanced meta files", kEmf},
    {"jfif", "JFIF images", kJpeg},
    {"jpg", "JPG images", kJpeg},
    {"jpe", "JPE images", kJpeg},
    {"jpeg", "JPEG images", kJpeg},
    {"rle", "Run length encoded Windows bitmaps", kBmp},
    {"dib", "Device independant Windows bitmaps", kBmp},
    {"win", "Truevision images", MakeTgaReader},
    {"vst", "Truevision images", MakeTgaReader},
    {"vda", "Truevision images", MakeTgaReader},
    {"tga", "Truevision images", MakeTgaReader},
    {"icb", "Truevision images", MakeTgaReader},
    {"tiff", "Macintosh TIFF images", kTiff},
    {"tif", "PC TIF images", kTiff},
    {"fax", "GFI fax images", kTiff},
    {"eps", "Encapsulated Postscript images", kEps},
    {"pcx", "ZSoft Paintbrush images", MakePcxReader},
    {"pcc", "ZSoft Paintbrush images", MakePcxReader},
    {"scr", "Word 5.x screen capture images", MakePcxReader},
    {"rpf", "Alias/Wavefront images", MakeRlaReader},
    {"rla", "Alias/Wavefront images", MakeRlaReader},
    {"sgi", "SGI true color images", MakeSgiReader},
    {"rgba", "SGI true color images with alpha", MakeSgiReader},
    {"rgb", "SGI true color images", MakeSgiReader},
    {"bw", "SGI black/white images", MakeSgiReader},
    {"psd", "Photoshop images", MakePsdReader},
    {"pdd", "Photoshop images", MakePsdReader},
    {"ppm", "Portable pixel map images", kPnm},
    {"pgm", "Portable gray map images", kPnm},
    {"pbm", "Portable bitmap images", kPnm},
    {"cel", "Autodesk images", MakeCelReader},
    {"pic", "Autodesk images", MakeCelReader},
    {"pcd", "Kodak Photo-CD images", MakePcdReader},
    {"gif", "CompuServe images", kGif},
    {"cut", "Dr. Halo images", MakeCutReader},
    {"psp", "Paintshop Pro images", MakePspReader},
    {"png", "Portable network graphic images", kPng},
    {"webp", "WebP images", MakeWebpReader},
    {"avif", "AVIF images", MakeAvifReader},
    {"heic", "HEIF images", MakeHeifReader},
    {"heif", "HEIF images", MakeHeifReader},
    {"jxl", "JPEG XL images", MakeJxlReader},
    {"cr2", "Camera RAW images", kRaw},
    {"cr3", "Camera RAW images", kRaw},
    {"nef", "Camera RAW images", kRaw},
    {"nrw", "Camera RAW images", kRaw},
    {"arw", "Camera RAW images", kRaw},
    {"srf", "Camera RAW images", kRaw},
    {"sr2", "Camera RAW images", kRaw},
    {"orf", "Camera RAW images", kRaw},
    {"rw2", "Camera RAW images", kRaw},
    {"raf", "Camera RAW images", kRaw},
    {"pef", "Camera RAW images", kRaw},
    {"srw", "Camera RAW images", kRaw},
    {"dng", "Camera RAW images", kRaw},
}};

// One row of the name table. GetFormatName compares extension with its dot included, so a row
// without the dot would never match.
struct TFormatName {
  std::string_view extension;  // with the dot, upper case
  std::string_view name;
};

// Names of the "Image format" row. Deliberately not derived from the reader
// table: .PAL and .PSPIMAGE have names but no reader, and jfif, jpe and eps
// have readers but no name.
constexpr TFormatName kFormatNames[] = {
    {".BMP", "Standard Windows Bitmap"},  {".RLE", "Standard Windows Bitmap"},
    {".DIB", "Standard Windows Bitmap"},  {".WMF", "Windows Metafile"},
    {".EMF", "Windows Metafile"},         {".PNG", "Portable network Graphic"},
    {".ICO", "Windows Icon"},             {".TIFF", "TIFF Image"},
    {".TIF", "TIFF Image"},               {".FAX", "GFI Fax Image"},
    {".BW", "SGI Image"},                 {".RGB", "SGI Image"},
    {".RGBA", "SGI Image"},               {".SGI", "SGI Image"},
    {".CEL", "Autodesk Image"},           {".PIC", "Autodesk Image"},
    {".TGA", "Truevision Image"},         {".VST", "Truevision Image"},
    {".ICB", "Truevision Image"},         {".VDA", "Truevision Image"},
    {".WIN", "Truevision Image"},         {".PCX", "ZSoft Paintbrush Image"},
    {".PCC", "ZSoft Paintbrush Image"},   {".SCR", "ZSoft Paintbrush Image"},
    {".PCD", "Kodak Photo-CD Image"},     {".PPM", "Portable Pixel/Gray Map Image"},
    {".PGM", "Portable Pixel/Gray Map Image"}, {".PBM", "Portable Pixel/Gray Map Image"},
    {".CUT", "Dr.Halo Image"},            {".PAL", "Dr.Halo Image"},
    {".GIF", "Compuserve GIF Image"},     {".RLA", "SGI Alias/Wavefront Image"},
    {".RPF", "SGI Alias/Wavefront Image"}, {".PSD", "Photoshop Image"},
    {".PDD", "Photoshop Image"},          {".PSP", "PaintShop Pro Image"},
    {".PSPIMAGE", "PaintShop Pro Image"}, {".JPG", "JPEG Image"},
    {".JPEG", "JPEG Image"},
    {".WEBP", "WebP Image"},              {".AVIF", "AVIF Image"},
    {".HEIC", "HEIF Image"},              {".HEIF", "HEIF Image"},
    {".JXL", "JPEG XL Image"},            {".CR2", "Camera RAW Image"},
    {".CR3", "Camera RAW Image"},         {".NEF", "Camera RAW Image"},
    {".NRW", "Camera RAW Image"},         {".ARW", "Camera RAW Image"},
    {".SRF", "Camera RAW Image"},         {".SR2", "Camera RAW Image"},
    {".ORF", "Camera RAW Image"},         {".RW2", "Camera RAW Image"},
    {".RAF", "Camera RAW Image"},         {".PEF", "Camera RAW Image"},
    {".SRW", "Camera RAW Image"},         {".DNG", "Camera RAW Image"},
};

// Changes ASCII letters only and ignores the locale, so bytes of other characters in a path pass
// through unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// The lengths must be equal, so "jpe" does not match "jpeg"; it also keeps b[i] in range.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The extension of the last path component, with its dot; empty when none.
std::string_view ExtensionOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash is part of a folder name: "/my.pics/scan" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  // The result is a view into path and lives no longer than its characters. "scan." gives just
  // ".", which is why FindReader and MayUseMetafileModule ask for at least two characters.
  return path.substr(dot);
}

// One reader per entry, made on first use; the magic static makes that safe
// when the thumbnail worker and the viewer ask at the same time.
const std::array<std::unique_ptr<TPictureReader>, kFormats.size()>& Readers() {
  // The first call builds the readers of the whole table, not just the one asked for.
  static const auto readers = [] {
    std::array<std::unique_ptr<TPictureReader>, kFormats.size()> r;
    // Index i here is index i in kFormats, and FindReader relies on that. Extensions that share a
    // factory still get separate readers, each made with its own row's description.
    for (size_t i = 0; i < kFormats.size(); ++i) r[i] = kFormats[i].factory(kFormats[i].description);
    return r;
  }();
  return readers;
}

}  // namespace

std::span<const TFormatEntry> RegisteredFormats() { return kFormats; }

// Gives one row per description, sorted by description, with the extension registered first for it
// in upper case. "Camera RAW images" therefore appears once, as CR2.
std::vector<TFileTypeRow> FileTypeRows() {
  std::vector<TFileTypeRow> rows;
  for (const TFormatEntry& e : kFormats) {
    std::string ext(e.extension);
    for (char& c : ext) c = Upper(c);
    rows.push_back({std::string(e.description), ext});
  }
  // Compares without case, so that capitals in a description do not decide its place in the list.
  auto lessNoCase = [](const TFileTypeRow& a, const TFileTypeRow& b) {
    return std::lexicographical_compare(
        a.description.begin(), a.description.end(), b.description.begin(), b.description.end(),
        [](char x, char y) { return Lower(x) < Lower(y); });
  };
  // Stable, so that among equal descriptions the first registered stays first.
  std::stable_sort(rows.begin(), rows.end(), lessNoCase);
  // unique drops only neighbours, so the sort must come first: sgi and rgb share a description but
  // have rgba between them in the table. Equality is exact here, so descriptions that differ in
  // case stay separate rows.
  rows.erase(std::unique(rows.begin(), rows.end(),
                         [](const TFileTypeRow& a, const TFileTypeRow& b) {
                           return a.description == b.description;
                         }),
             rows.end());
  return rows;
}

// Works from the name alone and opens no file. The result is empty for a name without extension
// and for one the name table lacks, such as "a.eps", even though a reader exists for it.
std::string GetFormatName(std::string_view fileName) {
  const std::string_view ext = ExtensionOf(fileName);
  if (ext.empty()) return {};
  for (const TFormatName& n : kFormatNames)
    if (EqualNoCase(n.extension, ext)) return std::string(n.name);
  return {};
}

// Yields "*.bmp;*.ico;" and so on in table order, with a ';' after the last pattern too.
std::string BuildSearchMask() {
  std::string mask;
  for (const TFormatEntry& e : kFormats) {
    // These two spellings stay out of the mask; jpg, jpe, jfif and tif remain in it, and
    // FindReader accepts them all.
    if (EqualNoCase(e.extension, "jpeg") || EqualNoCase(e.extension, "tiff")) continue;
    mask += "*.";
    mask += e.extension;
    mask += ';';
  }
  return mask;
}

// The reader returned belongs to the static table: callers must not delete it, and it stays valid
// while the program runs.
const TPictureReader* FindReader(std::string_view path) {
  const std::string_view ext = ExtensionOf(path);
  if (ext.size() < 2) return nullptr;
  // The first matching row wins, so a second row with the same extension would never be reached.
  // Readers() is called only after a match, so an unknown extension does not build the readers.
  for (size_t i = 0; i < kFormats.size(); ++i)
    if (EqualNoCase(kFormats[i].extension, ext.substr(1))) return Readers()[i].get();
  return nullptr;
}

// Decides by the factory in the table, so a further extension registered with kWmf, kEmf or kEps
// is covered without a change here. No reader is built for the answer.
bool MayUseMetafileModule(std::string_view path) {
  const std::string_view ext = ExtensionOf(path);
  if (ext.size() < 2) return false;
  for (const TFormatEntry& e : kFormats)
    if (EqualNoCase(e.extension, ext.substr(1))) return e.factory == kWmf || e.factory == kEmf || e.factory == kEps;
  return false;
}

namespace {

// FindReader for callers that cannot go on without a reader: null becomes an EImageError that
// quotes the extension, or "(none)" when the path has none.
const TPictureReader& ReaderOf(const std::string& path) {
  const TPictureReader* reader = FindReader(path);
  if (!reader) {
    const std::string_view ext = ExtensionOf(path);
    throw EImageError("\"" + std::string(ext.empty() ? std::string_view("(none)") : ext) +
                      "\" is not a picture file type that can be opened");
  }
  return *reader;
}

}  // namespace

namespace {

// Passes rows on to the caller's follower and notes how far they went, so
// that the rows a reader does not hand over as it goes are handed over at
// the end.
class TFollowed final : public TRowFollower {
 public:
  // Keeps a reference only, so the caller's follower must outlive this object.
  explicit TFollowed(TRowFollower& to) : to_(to) {}
  void Rows(const TBitmap32& picture, int y0, int y1) override {
    to_.Rows(picture, y0, y1);
    // Remembers only the end of the latest band, so Finish is right only when bands arrive from
    // the top down without gaps.
    done_ = y1;
  }
  void Finish(const TBitmap32& picture) {
    // With a height of 600 and rows handed over up to 480, this passes on 480 to 600. If none were
    // handed over, done_ is still 0 and the whole picture goes at once; if all were, nothing is
    // sent twice.
    if (done_ < picture.Height()) to_.Rows(picture, done_, picture.Height());
  }

 private:
  TRowFollower& to_;
  int done_ = 0;
};

// Only a streamed decode is given the follower: a reader's Load may hand its
// options to a decode nested in its own (the JPEG inside a BMP, an EPS
// preview), whose rows are not yet the picture's.
TDecodeResult LoadWith(const TPictureReader& reader, const std::string& path, TBitmap32& bitmap,
                       const TDecodeOptions& options) {
  // A true from LoadStreamed means the picture is complete and result is filled; false leads on to
  // the decode from bytes below.
  TDecodeResult result;
  if (reader.LoadStreamed(path, bitmap, options, result)) return result;
  // Stays at the whole file unless the reader can tell from a fixed head how many bytes its decode
  // needs. The view of the head is a temporary that lasts just for the DecodeBytes call.
  uint64_t limit = kWholeFile;
  // A head that is only a first try says nothing of what a decode needs.
  if (const THeadRead read = reader.SizeQueryHead(); read.Head != kWholeFile && !read.ElseWholeFile)
    limit = reader.DecodeBytes(TFileView(path, reader.Name(), read.Head).Bytes());
  // Must stay alive until Load returns, as Load works on its bytes.
  const TFileView file(path, reader.Name(), limit);
  // The copy loses its follower, but the rows are not lost: LoadPicture calls Finish afterwards,
  // which hands over the finished bitmap.
  TDecodeOptions unfollowed = options;
  unfollowed.Follower = nullptr;
  return reader.Load(file.Bytes(), bitmap, unfollowed);
}

}  // namespace

TDecodeResult LoadPicture(const std::string& path, TBitmap32& bitmap,
                          const TDecodeOptions& options) {
  const TPictureReader& reader = ReaderOf(path);
  TDecodeOptions withPath = options;
  // The caller's options are const, so the path goes into a copy.
  withPath.Path = path;
  if (!options.Follower) return LoadWith(reader, path, bitmap, withPath);
  // Lives on this stack frame, and withPath points to it, so the pointer is good only until this
  // function returns.
  TFollowed followed(*options.Follower);
  withPath.Follower = &followed;
  const TDecodeResult result = LoadWith(reader, path, bitmap, withPath);
  // Reached only when the decode succeeded; after an exception the follower gets no closing rows.
  followed.Finish(bitmap);
  return result;
}

// The answer true or false is the reader's own, but an extension without a reader throws from
// ReaderOf instead of giving false. A follower in options goes to the reader as it is, without the
// TFollowed that LoadPicture puts around it.
bool LoadPicturePacked(const std::string& path, TPackedBitmap& packed, TDecodeResult& decoded,
                       const TDecodeOptions& options) {
  TDecodeOptions withPath = options;
  withPath.Path = path;
  return ReaderOf(path).LoadPacked(path, packed, withPath, decoded);
}

// Differs from LoadPicturePacked in where the pixels go: the reader gets a sink for rows in place
// of a bitmap to fill. The path is set and errors arise in the same way.
bool LoadPicturePackedRows(const std::string& path, TPackedRowSink& sink, TDecodeResult& decoded,
                           const TDecodeOptions& options) {
  TDecodeOptions withPath = options;
  withPath.Path = path;
  return ReaderOf(path).LoadPackedRows(path, sink, withPath, decoded);
}

TPictureSize QueryPictureSize(const std::string& path) {
  const TPictureReader& reader = ReaderOf(path);
  const THeadRead read = reader.SizeQueryHead();
  const TFileView head(path, reader.Name(), read.Head);
  // Fewer bytes than asked for mean that the head is already the whole file: with a head of 65536
  // and a file of 20000 bytes, a second read would bring nothing new. The reader's error then goes
  // straight to the caller, as it does when the reader wants no second try.
  if (!read.ElseWholeFile || head.Bytes().size() < read.Head) return reader.QuerySize(head.Bytes());
  // Only EImageError leads to the second try; other exceptions pass through to the caller.
  try {
    return reader.QuerySize(head.Bytes());
  } catch (const EImageError&) {
    // The header reaches past the head (or the head cut a box short): the
    // whole file decides, and gives the error if there is one.
  }
  // Without a limit the view covers the whole file, and an error from this second query is final.
  const TFileView file(path, reader.Name());
  return reader.QuerySize(file.Bytes());
}

}  // namespace lumaro
