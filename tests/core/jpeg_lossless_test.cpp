// Saving a JPEG opened from a JPEG: turns and flips compose into one of the
// eight transforms, a picture only turned is written by turning the file's
// blocks (compared with jpegtran where it is installed, and with the
// picture commands' own turn), a ragged edge is cut or re-encoded, a changed
// picture keeps its EXIF block, and hostile EXIF blocks are rewritten only
// inside their own bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exif/EXIF_Intf.h"
#include "picture/ImageEncoders.h"
#include "picture/ImageFormats.h"
#include "picture/ImageOps.h"
#include "picture/JpegResave.h"
#include "picture/Orientation.h"
#include "picture/formats/JpegExif.h"
#include "picture/formats/JpegTransform.h"
#include "tests/support/ExifBuilder.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TurnFixtures.h"

namespace fs = std::filesystem;
using namespace lumaro;

namespace {
namespace jpeg_lossless_test {

using TCommands = std::vector<TTurn>;  // the four commands: RotateLeft/Right, FlipHorizontal/Vertical

void Apply(TBitmap32& b, TTurn command) {
  switch (command) {
    case TTurn::RotateLeft: RotateLeft(b); break;
    case TTurn::RotateRight: RotateRight(b); break;
    case TTurn::FlipHorizontal: FlipHorizontal(b); break;
    case TTurn::FlipVertical: FlipVertical(b); break;
    default: FAIL() << "not a command";
  }
}

TBitmap32 Decode(const fs::path& path) {
  TBitmap32 b;
  LoadPicture(path.string(), b);
  return b;
}

bool HaveJpegtran() {
  std::string out;
  return test::RunCommand("command -v jpegtran", out) == 0;
}

void Jpegtran(const std::string& options, const fs::path& in, const fs::path& out) {
  std::string text;
  ASSERT_EQ(test::RunCommand("jpegtran -copy all " + options + " -outfile '" + out.string() + "' '" + in.string() +
                                 "' 2>&1",
                             text),
            0)
      << text;
}

// The saved file's EXIF block is the source's but for the orientation, now
// 1, the pixel size, now the saved picture's, and the thumbnail, which no
// longer fits and is gone.
void ExpectExifKeptUpright(const fs::path& source, const fs::path& saved) {
  TBitmap32 picture;
  LoadPicture(saved.string(), picture);
  TEXIF before, after;
  before.LoadFromFile(source.string());
  after.LoadFromFile(saved.string());
  ASSERT_GT(before.IFD0Count(), 0);
  ASSERT_EQ(after.IFD0Count(), before.IFD0Count());
  for (uint16_t i = 0; i < before.IFD0Count(); ++i) {
    TTagEntry expected = before.GetIFD0Entry(i);
    if (expected.Tag == 274) {
      expected.Values = {1, 0, 0, 0};
      expected.Text = after.GetIFD0Entry(i).Text;  // the value's words follow the value
    }
    EXPECT_EQ(after.GetIFD0Entry(i), expected) << "IFD0 tag " << expected.Tag;
  }
  ASSERT_EQ(after.EXIFCount(), before.EXIFCount());
  for (uint16_t i = 0; i < before.EXIFCount(); ++i) {
    TTagEntry expected = before.GetEXIFEntry(i);
    if (expected.Tag == 0xA002) expected.Values[0] = picture.Width();
    if (expected.Tag == 0xA003) expected.Values[0] = picture.Height();
    EXPECT_EQ(after.GetEXIFEntry(i), expected) << "EXIF tag " << expected.Tag;
  }
  EXPECT_EQ(after.GPSCount(), before.GPSCount());
  EXPECT_EQ(after.MakerNoteCount(), before.MakerNoteCount());
  EXPECT_EQ(after.FindIFD0Tag(274).Values[0], 1);
  EXPECT_EQ(after.IFD1Count(), 0);
  EXPECT_FALSE(after.HasThumbnail());
}

// The picture as the viewer holds it: decoded, turned upright, then the commands.
TBitmap32 Shown(const fs::path& path, TTurn upright, const TCommands& commands, TTurnRecord& record) {
  TBitmap32 b = Decode(path);
  if (upright != TTurn::None) Apply(b, upright);
  record.Opened(path.string(), upright);
  for (TTurn c : commands) {
    Apply(b, c);
    record.Turned(c);
  }
  return b;
}

TEST(TurnRecord, CommandSequencesComposeIntoOneTurn) {
  using enum TTurn;
  struct TCase {
    TTurn upright;
    TCommands commands;
    TTurn total;
  } cases[] = {
      {None, {}, None},
      {None, {RotateRight}, RotateRight},
      {None, {RotateLeft}, RotateLeft},
      {None, {RotateRight, RotateRight}, Rotate180},
      {None, {RotateRight, RotateRight, RotateRight}, RotateLeft},
      {None, {RotateRight, RotateLeft}, None},
      {None, {FlipHorizontal, FlipHorizontal}, None},
      {None, {FlipHorizontal, FlipVertical}, Rotate180},
      {None, {RotateRight, FlipHorizontal}, Transpose},
      {None, {FlipHorizontal, RotateRight}, Transverse},
      {None, {RotateLeft, FlipHorizontal}, Transverse},
      {None, {RotateRight, FlipVertical}, Transverse},
      {RotateRight, {RotateLeft}, None},
      {RotateLeft, {FlipVertical}, Transpose},
      {RotateRight, {RotateRight, FlipHorizontal, RotateLeft}, Transverse},
  };
  for (const TCase& c : cases) {
    TTurnRecord r;
    r.Opened("a.jpg", c.upright);
    for (TTurn t : c.commands) r.Turned(t);
    EXPECT_EQ(r.Total(), c.total) << "case " << (&c - cases);
    EXPECT_TRUE(r.OnlyTurned());
    EXPECT_EQ(SwapsSides(r.Total()), r.Total() >= Transpose);
  }
}

TEST(TurnRecord, ChangesForgetsAndSavesOverTheSource) {
  test::TTempDir dir;
  const std::string source = (dir / "a.jpg").string(), other = (dir / "b.jpg").string();
  test::WriteFile(source, "x");
  test::WriteFile(other, "x");
  TTurnRecord r;
  EXPECT_FALSE(r.OnlyTurned());  // nothing opened
  r.Opened(source, TTurn::RotateRight);
  r.Turned(TTurn::RotateRight);
  r.Saved(other, TTurnRecord::TWritten::Lossless);  // another file: the source is unchanged
  EXPECT_EQ(r.Total(), TTurn::Rotate180);
  r.Saved(source, TTurnRecord::TWritten::Lossless);  // the file now holds the picture as shown
  EXPECT_EQ(r.Total(), TTurn::None);
  EXPECT_TRUE(r.OnlyTurned());
  r.Saved(source, TTurnRecord::TWritten::LosslessTrimmed);  // the file lost an edge the picture has
  EXPECT_FALSE(r.OnlyTurned());
  EXPECT_EQ(r.Source(), source);  // its EXIF block still applies
  r.Opened(source);
  r.Changed();
  r.Turned(TTurn::FlipVertical);
  EXPECT_FALSE(r.OnlyTurned());
  r.Forget();
  EXPECT_TRUE(r.Source().empty());
}

// Every turn of a picture whose size is a whole number of blocks is lossless:
// the same pixels as jpegtran's, the same as the commands' own turn of the
// decoded picture (up to the decoder's rounding), the EXIF block kept.
TEST(JpegLossless, AlignedTurnsMatchJpegtranAndKeepExif) {
  using enum TTurn;
  struct TCase {
    TTurn upright;
    TCommands commands;
    const char* jpegtran;
  } cases[] = {
      {None, {}, ""},
      {None, {RotateRight}, "-rotate 90"},
      {None, {RotateLeft}, "-rotate 270"},
      {None, {RotateRight, RotateRight}, "-rotate 180"},
      {None, {FlipHorizontal}, "-flip horizontal"},
      {None, {FlipVertical}, "-flip vertical"},
      {None, {RotateRight, FlipHorizontal}, "-transpose"},
      {None, {FlipHorizontal, RotateRight}, "-transverse"},
      {RotateRight, {}, "-rotate 90"},  // orientation 6, saved untouched
      {RotateLeft, {FlipVertical}, "-transpose"},
  };
  const bool jpegtran = HaveJpegtran();
  test::TTempDir dir;
  for (bool motorola : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << (motorola ? " MM" : " II"));
      const uint16_t orientation = c.upright == RotateRight ? 6 : c.upright == RotateLeft ? 8 : 1;
      const fs::path source = dir / "source.jpg", saved = dir / "saved.jpg";
      test::WriteFile(source, test::CameraJpeg(64, 48, orientation, motorola));
      TTurnRecord record;
      const TBitmap32 shown = Shown(source, c.upright, c.commands, record);
      EXPECT_FALSE(RaggedEdgeOfJpegSave(shown, record).Ragged());
      EXPECT_EQ(SavePicture(shown, saved.string(), 2, record, TRaggedEdge::Reencode),
                TTurnRecord::TWritten::Lossless);
      const TBitmap32 back = Decode(saved);
      EXPECT_LE(test::MaxChannelDiff(back, shown), 8);
      ExpectExifKeptUpright(source, saved);
      if (jpegtran) {
        Jpegtran(c.jpegtran, source, dir / "ref.jpg");
        EXPECT_EQ(test::MaxChannelDiff(back, Decode(dir / "ref.jpg")), 0);
      }
    }
  }
  if (!jpegtran) GTEST_SKIP() << "jpegtran is not installed; compared with the commands' turns only";
}

// 37 x 21 in 16 x 16 blocks: a turn that moves the ragged edge cuts it off
// when told to, as jpegtran -trim does, and is re-encoded otherwise.
TEST(JpegLossless, RaggedEdgeIsTrimmedOrReencoded) {
  using enum TTurn;
  struct TCase {
    TCommands commands;
    const char* jpegtran;
    int columns, rows;  // cut off the turned picture
  } cases[] = {
      {{RotateRight}, "-rotate 90", 5, 0},  // the bottom edge's 5 rows become the left edge's columns
      {{RotateLeft}, "-rotate 270", 0, 5},
      {{FlipHorizontal}, "-flip horizontal", 5, 0},
      {{RotateRight, RotateRight}, "-rotate 180", 5, 5},
      {{RotateRight, FlipHorizontal}, "-transpose", 0, 0},  // the edges stay right and bottom
  };
  const bool jpegtran = HaveJpegtran();
  test::TTempDir dir;
  const fs::path source = dir / "source.jpg";
  test::WriteFile(source, test::CameraJpeg(37, 21, 1));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.jpegtran);
    TTurnRecord record;
    const TBitmap32 shown = Shown(source, None, c.commands, record);
    const TJpegTurnEdge edge = RaggedEdgeOfJpegSave(shown, record);
    EXPECT_EQ(edge.Columns, c.columns);
    EXPECT_EQ(edge.Rows, c.rows);
    EXPECT_EQ(edge.BlockWidth, 16);

    const fs::path trimmed = dir / "trimmed.jpg";
    EXPECT_EQ(WriteJpegFrom(shown, trimmed.string(), record, TRaggedEdge::Trim),
              edge.Ragged() ? TTurnRecord::TWritten::LosslessTrimmed : TTurnRecord::TWritten::Lossless);
    const TBitmap32 cut = Decode(trimmed);
    EXPECT_EQ(cut.Width(), shown.Width() - c.columns);
    EXPECT_EQ(cut.Height(), shown.Height() - c.rows);
    ExpectExifKeptUpright(source, trimmed);
    if (jpegtran) {
      Jpegtran(std::string("-trim ") + c.jpegtran, source, dir / "ref.jpg");
      EXPECT_EQ(test::MaxChannelDiff(cut, Decode(dir / "ref.jpg")), 0);
    }
    if (!edge.Ragged()) continue;

    const fs::path encoded = dir / "encoded.jpg";
    EXPECT_EQ(WriteJpegFrom(shown, encoded.string(), record, TRaggedEdge::Reencode),
              TTurnRecord::TWritten::Encoded);
    EXPECT_LE(test::MaxChannelDiff(Decode(encoded), shown), 40);  // every pixel kept, within the encoder's loss
    ExpectExifKeptUpright(source, encoded);
  }
  if (!jpegtran) GTEST_SKIP() << "jpegtran is not installed; the trimmed sizes were checked alone";
}

// Inverted, grey or equalized, a picture is encoded again; its EXIF block
// comes along, upright. A picture whose source no longer fits it (another
// size) or is no JPEG is encoded plainly.
TEST(JpegLossless, ChangedPictureIsEncodedWithItsExif) {
  test::TTempDir dir;
  const fs::path source = dir / "source.jpg", saved = dir / "saved.jpg";
  test::WriteFile(source, test::CameraJpeg(64, 48, 6));
  TTurnRecord record;
  TBitmap32 shown = Shown(source, TTurn::RotateRight, {}, record);
  Invert(shown);
  record.Changed();
  EXPECT_FALSE(RaggedEdgeOfJpegSave(shown, record).Ragged());
  EXPECT_EQ(SavePicture(shown, saved.string(), 2, record, TRaggedEdge::Trim), TTurnRecord::TWritten::Encoded);
  EXPECT_LE(test::MaxChannelDiff(Decode(saved), shown), 40);
  ExpectExifKeptUpright(source, saved);

  // No source, or a source of another size or format: no EXIF block.
  TEXIF exif;
  for (const std::string& other : {std::string(), (dir / "small.jpg").string(), (dir / "pic.png").string()}) {
    test::WriteFile(dir / "small.jpg", test::CameraJpeg(16, 16, 1));
    test::WriteFile(dir / "pic.png", test::MakePngFromBitmap(shown));
    TTurnRecord unrelated;
    if (!other.empty()) unrelated.Opened(other);
    EXPECT_EQ(SavePicture(shown, saved.string(), 2, unrelated, TRaggedEdge::Trim), TTurnRecord::TWritten::Encoded);
    exif.LoadFromFile(saved.string());
    EXPECT_EQ(exif.IFD0Count(), 0) << other;
  }
}

// A lying EXIF block: offsets pointing outside it, an orientation that is no
// single number, a segment longer than the file. The rewrite touches no byte
// outside the block; a block it cannot rewrite is dropped, and the turn
// itself still goes through.
TEST(JpegLossless, HostileExifBlocksAreRewrittenInsideOrDropped) {
  using test::Long;
  using test::Short;
  struct TCase {
    const char* what;
    std::vector<test::TExifField> ifd0;
    uint32_t ifd0Offset;
    bool kept;
  } cases[] = {
      {"IFD0 far outside", {Short(274, {6})}, 0x7FFFFFF0u, true},  // read at 8, as the reader does
      {"orientation of 300 values", {test::RawField(274, 3, 300, std::string(600, '\6'))}, 8, false},
      {"orientation as text", {test::Ascii(274, "6")}, 8, false},
      {"orientation as a long", {Long(274, {6})}, 8, true},
  };
  test::TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TExifLayout layout;
    layout.IFD0 = c.ifd0;
    layout.IFD0.push_back(test::Ascii(271, "Maker"));
    std::string tiff = test::BuildTiff(layout);
    if (c.ifd0Offset != 8) {  // point the header elsewhere
      for (int i = 0; i < 4; ++i) tiff[4 + size_t(i)] = char(c.ifd0Offset >> (8 * i));
    }
    // The block sits between guard bytes that must survive.
    const std::string bytes = std::string(64, '\xA5') + tiff + std::string(64, '\x5A');
    std::vector<uint8_t> guarded(bytes.begin(), bytes.end());
    const bool rewritten = MakeExifUpright(std::span<uint8_t>(guarded).subspan(64, tiff.size()), 32, 32);
    EXPECT_EQ(rewritten, c.kept);
    EXPECT_TRUE(std::all_of(guarded.begin(), guarded.begin() + 64, [](uint8_t b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(guarded.end() - 64, guarded.end(), [](uint8_t b) { return b == 0x5A; }));

    const std::string photo = test::MakeJpeg(test::PhotoLikeBitmap(32, 32), 90);
    const fs::path source = dir / "source.jpg", saved = dir / "saved.jpg";
    test::WriteFile(source, photo.substr(0, 2) + test::Segment(0xE1, "Exif" + std::string(2, '\0') + tiff) +
                                photo.substr(2));
    TJpegTurnEdge edge;
    ASSERT_TRUE(WriteJpegTurned(source.string(), saved.string(), TTurn::RotateRight, TRaggedEdge::Reencode, edge));
    EXPECT_EQ(Decode(saved).Width(), 32);
    TEXIF exif;
    exif.LoadFromFile(saved.string());
    EXPECT_EQ(exif.FindIFD0Tag(271).Text.empty(), !c.kept);
    if (c.kept) {
      EXPECT_EQ(exif.FindIFD0Tag(274).Values[0], 1);
    }
  }

  // A segment whose length runs past the end of the file, and one too short
  // to hold a TIFF header: nothing is read or written outside the bytes, and
  // the segment is taken out.
  for (uint16_t length : {uint16_t(0xFFF0), uint16_t(9)}) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0,
                                 0,    'I',  'I',  42,   0,   8,   0,  0,   0,   1,   0};
    EXPECT_TRUE(UprightExifPayload(jpeg, 1, 1).empty());
    std::vector<uint8_t> rest(jpeg.begin() + std::min<ptrdiff_t>(2 + 2 + length, ptrdiff_t(jpeg.size())), jpeg.end());
    rest.insert(rest.begin(), {0xFF, 0xD8});
    jpeg.resize(MakeJpegExifUpright(jpeg, 1, 1));
    EXPECT_EQ(jpeg, rest);
  }
}

// The lossless writer fails without touching the destination: a source that
// is no JPEG, a ragged edge without leave to trim.
TEST(JpegLossless, RefusedTurnLeavesTheDestination) {
  test::TTempDir dir;
  const fs::path saved = dir / "saved.jpg";
  test::WriteFile(dir / "ragged.jpg", test::CameraJpeg(37, 21, 1));
  test::WriteFile(dir / "cut.jpg", test::CameraJpeg(64, 48, 1).substr(0, 300));
  test::WriteFile(dir / "not.jpg", "GIF89a and more");
  for (const char* name : {"ragged.jpg", "cut.jpg", "not.jpg", "missing.jpg"}) {
    SCOPED_TRACE(name);
    test::WriteFile(saved, "old");
    TJpegTurnEdge edge;
    EXPECT_FALSE(WriteJpegTurned((dir / name).string(), saved.string(), TTurn::Rotate180, TRaggedEdge::Reencode, edge));
    EXPECT_EQ(test::ReadFile(saved), "old");
    EXPECT_EQ(edge.Ragged(), std::string(name) == "ragged.jpg");
  }
}

// lumaro-cli convert takes the same way: turns and flips of a JPEG into a
// JPEG are lossless, --trim cuts a ragged edge, and without it the picture
// is re-encoded and standard error says so.
TEST(JpegLossless, ConvertTurnsLosslessly) {
  test::TTempDir dir;
  const fs::path aligned = dir / "aligned.jpg", ragged = dir / "ragged.jpg", out = dir / "out.jpg";
  test::WriteFile(aligned, test::CameraJpeg(64, 48, 6));
  test::WriteFile(ragged, test::CameraJpeg(37, 21, 1));
  const std::string cli = "'" + test::CliPath().string() + "' convert ";
  const auto run = [&](const std::string& args, std::string& text) {
    return test::RunCommand(cli + args + " '" + out.string() + "' 2>&1", text);
  };
  std::string text;
  // Orientation 6 turns it right at open; one more turn makes 180 degrees.
  ASSERT_EQ(run("--rotate-right '" + aligned.string() + "'", text), 0) << text;
  EXPECT_EQ(text, "");
  TBitmap32 expected = Decode(aligned);
  Apply(expected, TTurn::RotateRight);
  Apply(expected, TTurn::RotateRight);
  EXPECT_LE(test::MaxChannelDiff(Decode(out), expected), 8);
  ExpectExifKeptUpright(aligned, out);
  // A flip of the ragged picture; the edge moves.
  ASSERT_EQ(run("--flip-horizontal '" + ragged.string() + "'", text), 0) << text;
  EXPECT_NE(text.find("re-encoded"), std::string::npos) << text;
  EXPECT_NE(text.find("5 pixel columns"), std::string::npos) << text;
  EXPECT_EQ(Decode(out).Width(), 37);
  ASSERT_EQ(run("--trim --flip-horizontal '" + ragged.string() + "'", text), 0) << text;
  EXPECT_EQ(text, "");
  EXPECT_EQ(Decode(out).Width(), 32);
  ExpectExifKeptUpright(ragged, out);
  if (HaveJpegtran()) {
    Jpegtran("-trim -flip horizontal", ragged, dir / "ref.jpg");
    EXPECT_EQ(test::MaxChannelDiff(Decode(out), Decode(dir / "ref.jpg")), 0);
  }
}

}  // namespace jpeg_lossless_test
}  // namespace
