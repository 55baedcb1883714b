/*
 * Builds small WebP, AVIF, HEIC, JPEG XL and DNG files, and ICC profiles, in memory by driving the
 * formats' own libraries. A bitmap is first turned into tight R, G, B, A bytes, or copied straight
 * into libheif's plane; the encoder then runs and its output is copied into a std::string before
 * the library's buffer is freed. The single-picture AVIF, HEIC and JPEG XL builders store alpha
 * only if some pixel needs it. The DNG comes from libtiff writing through callbacks into a growing
 * string, where the order of the directories matters. Checked library calls that fail end in a
 * std::runtime_error.
 */
#include "tests/support/ModernFixtures.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <avif/avif.h>
#include <jxl/encode.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace lumaro::test {

namespace {

// Picks the channels out one by one, so the byte order does not depend on how TColor32 is packed.
// Rows follow each other without padding, which is why callers give width * 4 as the stride.
std::vector<uint8_t> Rgba(const TBitmap32& b) {
  std::vector<uint8_t> out(b.PixelCount() * 4);
  uint8_t* p = out.data();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x, p += 4) {
      const TColor32 c = b.Pixel(x, y);
      p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c), p[3] = AlphaOf(c);
    }
  return out;
}

// Stops at the first pixel that is not fully opaque. A bitmap without pixels counts as opaque.
bool HasAlpha(const TBitmap32& b) {
  for (size_t i = 0; i < b.PixelCount(); ++i)
    if (AlphaOf(b.Bits()[i]) != 255) return true;
  return false;
}

// Being [[noreturn]], it can end a branch that has no value to return. Fail("JXL frame") throws
// with the text "fixture: JXL frame".
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("fixture: " + what); }

// Closes the encoder's input and returns all it writes; the encoder is destroyed.
std::string JxlOutput(JxlEncoder* enc) {
  // Without this the encoder would expect further frames and not report success, so all frames and
  // boxes must have been added before.
  JxlEncoderCloseInput(enc);
  std::string bytes(4096, '\0');
  size_t used = 0;
  for (;;) {
    // Worked out afresh on each pass, because the resize below may move the buffer.
    uint8_t* next = reinterpret_cast<uint8_t*>(bytes.data()) + used;
    size_t avail = bytes.size() - used;
    const JxlEncoderStatus s = JxlEncoderProcessOutput(enc, &next, &avail);
    // The encoder advances next past what it wrote, so the distance from the start is the total so
    // far.
    used = size_t(next - reinterpret_cast<uint8_t*>(bytes.data()));
    if (s == JXL_ENC_SUCCESS) break;
    // Needing more room is the one status that continues the loop; anything else but success is an
    // error.
    if (s != JXL_ENC_NEED_MORE_OUTPUT) {
      JxlEncoderDestroy(enc);
      Fail("JXL encode");
    }
    // Doubles from 4096 to 8192, 16384 and so on; the bytes already written are kept.
    bytes.resize(bytes.size() * 2);
  }
  bytes.resize(used);
  JxlEncoderDestroy(enc);
  return bytes;
}

}  // namespace

// Encodes a plain file first and returns it as it is when there is no metadata. Otherwise a mux
// takes that file as its image and assembles a new one with the profile and Exif chunks added.
std::string MakeWebp(const TBitmap32& picture, const TModernOptions& o) {
  const std::vector<uint8_t> rgba = Rgba(picture);
  uint8_t* out = nullptr;
  const size_t size =
      o.lossless ? WebPEncodeLosslessRGBA(rgba.data(), picture.Width(), picture.Height(), picture.Width() * 4, &out)
                 : WebPEncodeRGBA(rgba.data(), picture.Width(), picture.Height(), picture.Width() * 4,
                                  float(o.quality), &out);
  // The encoders report failure by a size of zero.
  if (!size) Fail("WebP encode");
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  if (o.icc.empty() && o.exif.empty()) return bytes;
  WebPMux* mux = WebPMuxNew();
  // These structures only point at the bytes. The last argument 1 in the mux calls below makes the
  // mux copy them, so it does not depend on the buffers afterwards.
  const WebPData image{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  const WebPData icc{o.icc.data(), o.icc.size()};
  const WebPData exif{reinterpret_cast<const uint8_t*>(o.exif.data()), o.exif.size()};
  WebPData assembled{nullptr, 0};
  // The tests run left to right and stop at the first failure. An empty profile or Exif block adds
  // no chunk, and assembling comes last because it needs everything set.
  if (WebPMuxSetImage(mux, &image, 1) != WEBP_MUX_OK ||
      (!o.icc.empty() && WebPMuxSetChunk(mux, "ICCP", &icc, 1) != WEBP_MUX_OK) ||
      (!o.exif.empty() && WebPMuxSetChunk(mux, "EXIF", &exif, 1) != WEBP_MUX_OK) ||
      WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK)
    Fail("WebP mux");
  bytes.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return bytes;
}

namespace {

// Writes the low byte first and drops what lies above the asked width: Le(300, 3) gives the bytes
// 2C 01 00. The width may be at most 4, the size of v.
std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
  return s;
}

// The size field leaves out the padding byte that keeps chunks at even offsets: a payload of 5
// bytes gives a chunk of 8 + 5 + 1 = 14 bytes with size 5. The type must have four characters.
std::string RiffChunk(const char* type, const std::string& payload) {
  std::string c = std::string(type, 4) + Le(uint32_t(payload.size()), 4) + payload;
  if (payload.size() & 1) c += '\0';
  return c;
}

}  // namespace

// Writes an animation of one frame by hand, so that the frame can be smaller than the canvas and
// lie at an offset inside it. The frame's bitstream is taken from an ordinary still file.
std::string MakeWebpOnCanvas(const TBitmap32& frame, int canvasWidth, int canvasHeight, int x, int y) {
  const std::string still = MakeWebp(frame, {});
  // The still file is RIFF, size, WEBP, then its one VP8L chunk.
  const std::string bitstream = still.substr(12);
  // The format stores width and height less one in three bytes each, so a canvas 256 wide is
  // written as FF 00 00, and a size of 0 cannot be expressed.
  const std::string vp8x = std::string{0x12, 0, 0, 0} + Le(uint32_t(canvasWidth - 1), 3) +
                           Le(uint32_t(canvasHeight - 1), 3);  // animation and alpha flags
  const std::string anim = Le(0, 4) + Le(0, 2);                // background, loop count
  // Offsets are stored in units of two pixels, so x and y should be even: 6 is written as 3, and
  // so is 7. The frame lasts 100 ms, and the zero flag byte means blending over the canvas and no
  // disposal afterwards.
  const std::string anmf = Le(uint32_t(x / 2), 3) + Le(uint32_t(y / 2), 3) + Le(uint32_t(frame.Width() - 1), 3) +
                           Le(uint32_t(frame.Height() - 1), 3) + Le(100, 3) + std::string(1, '\0') + bitstream;
  const std::string body = "WEBP" + RiffChunk("VP8X", vp8x) + RiffChunk("ANIM", anim) + RiffChunk("ANMF", anmf);
  // The RIFF size counts from "WEBP" on, without the eight bytes before it.
  return "RIFF" + Le(uint32_t(body.size()), 4) + body;
}

// Two frames of 100 ms each, looping without end (0).
std::string MakeAnimatedWebp(const TBitmap32& first) {
  TBitmap32 second = first;
  // Flips the low 24 bits and keeps the top byte: 0xFF102030 becomes 0xFFEFDFCF. The frames thus
  // differ at every pixel.
  for (size_t i = 0; i < second.PixelCount(); ++i) second.Bits()[i] ^= 0x00FFFFFFu;
  return MakeWebpAnimation({first, second}, {100, 100}, 0);
}

// The first frame sets the canvas size, so frames must not be empty, and durationsMs needs an
// entry for each frame. The frames are coded lossless.
std::string MakeWebpAnimation(const std::vector<TBitmap32>& frames, const std::vector<int>& durationsMs, int loops) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = loops;
  WebPAnimEncoder* enc = WebPAnimEncoderNew(frames[0].Width(), frames[0].Height(), &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  // The encoder takes start times, not durations: durations of 100 and 50 put the frames at 0 and
  // 100 and the end at 150.
  int timestamp = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TBitmap32& frame = frames[i];
    WebPPicture pic;
    WebPPictureInit(&pic);
    // Must be set before the import, which would otherwise convert the pixels to YUV and lose
    // exactness.
    pic.use_argb = 1;
    pic.width = frame.Width();
    pic.height = frame.Height();
    const std::vector<uint8_t> rgba = Rgba(frame);
    // The import allocates the picture's own pixel memory, which WebPPictureFree gives back once
    // the frame is added.
    WebPPictureImportRGBA(&pic, rgba.data(), frame.Width() * 4);
    if (!WebPAnimEncoderAdd(enc, &pic, timestamp, &config)) Fail("WebP animation frame");
    WebPPictureFree(&pic);
    timestamp += durationsMs[i];
  }
  // The null frame marks the end; its time is what gives the last frame its duration.
  WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(enc, &data)) Fail("WebP animation");
  std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return bytes;
}

// Encodes the frames as one image sequence without loss: full chroma, the identity matrix, full
// range and the lossless quantizer together keep the RGB values exact.
std::string MakeAvifSequence(const std::vector<TBitmap32>& frames, int durationMs) {
  avifEncoder* enc = avifEncoderCreate();
  enc->speed = 10;
  enc->maxThreads = 2;
  // A thousand ticks a second, so that durations in milliseconds can be passed on unchanged.
  enc->timescale = 1000;
  enc->minQuantizer = enc->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  std::vector<avifImage*> images;
  for (const TBitmap32& frame : frames) {
    avifImage* image = avifImageCreate(uint32_t(frame.Width()), uint32_t(frame.Height()), 8, AVIF_PIXEL_FORMAT_YUV444);
    // Stores the RGB channels themselves as the three planes; a real YUV matrix would round.
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
    image->yuvRange = AVIF_RANGE_FULL;
    std::vector<uint8_t> rgba = Rgba(frame);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = rgba.data();
    rgb.rowBytes = uint32_t(frame.Width()) * 4;
    // Alpha in the frames is dropped, so the sequence is opaque.
    rgb.ignoreAlpha = AVIF_TRUE;
    if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) Fail("AVIF RGB to YUV");
    if (avifEncoderAddImage(enc, image, uint64_t(durationMs), AVIF_ADD_IMAGE_FLAG_NONE) != AVIF_RESULT_OK)
      Fail("AVIF sequence frame");
    // The images are kept until the encoder has finished and are destroyed after it.
    images.push_back(image);
  }
  avifRWData out = AVIF_DATA_EMPTY;
  const avifResult r = avifEncoderFinish(enc, &out);
  avifEncoderDestroy(enc);
  for (avifImage* image : images) avifImageDestroy(image);
  if (r != AVIF_RESULT_OK) Fail(std::string("AVIF sequence: ") + avifResultToString(r));
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  avifRWDataFree(&out);
  return bytes;
}

// Declares an alpha channel whatever the frames hold, so the four-channel bytes go in without
// packing. The first frame sets the size, so frames must not be empty.
std::string MakeJxlAnimation(const std::vector<TBitmap32>& frames, int durationMs, int loops) {
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(frames[0].Width());
  info.ysize = uint32_t(frames[0].Height());
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = 1;
  info.alpha_bits = 8;
  // Lossless coding needs this: otherwise the encoder turns the colours into its own XYB space.
  info.uses_original_profile = JXL_TRUE;
  info.have_animation = JXL_TRUE;
  // 1000 / 1 ticks a second makes one tick a millisecond, so header.duration takes durationMs as
  // it is.
  info.animation.tps_numerator = 1000;
  info.animation.tps_denominator = 1;
  info.animation.num_loops = uint32_t(loops);
  // The basic info comes first, then the colour encoding, and both must be set before a frame is
  // added.
  if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) Fail("JXL basic info");
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderSetColorEncoding(enc, &srgb);
  // The settings belong to the encoder and go when JxlOutput destroys it.
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  for (const TBitmap32& frame : frames) {
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = uint32_t(durationMs);
    // The header applies to the frame added next through these settings, so it is set before each
    // one.
    if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS) Fail("JXL frame header");
    const std::vector<uint8_t> rgba = Rgba(frame);
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, rgba.data(), rgba.size()) != JXL_ENC_SUCCESS) Fail("JXL frame");
  }
  return JxlOutput(enc);
}

// Metadata and transformations are set on the image before encoding, since the encoder writes them
// into the container with the pixels.
std::string MakeAvif(const TBitmap32& picture, const TModernOptions& o) {
  avifImage* image = avifImageCreate(uint32_t(picture.Width()), uint32_t(picture.Height()), 8,
                                     AVIF_PIXEL_FORMAT_YUV444);
  // Only the lossless case skips the colour matrix; lossy pictures keep the library's default.
  if (o.lossless) image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
  image->yuvRange = AVIF_RANGE_FULL;
  if (!o.icc.empty()) avifImageSetProfileICC(image, o.icc.data(), o.icc.size());
  if (!o.exif.empty())
    avifImageSetMetadataExif(image, reinterpret_cast<const uint8_t*>(o.exif.data()), o.exif.size());
  // Orientation as the container's transformations (irot counter-clockwise).
  switch (o.orientation) {
    // The angle counts quarter turns counter-clockwise. Orientation 6 asks for 90 degrees
    // clockwise, which is three such turns; 8 asks for one and 3 for two.
    case 3: image->transformFlags |= AVIF_TRANSFORM_IROT, image->irot.angle = 2; break;
    case 6: image->transformFlags |= AVIF_TRANSFORM_IROT, image->irot.angle = 3; break;
    case 8: image->transformFlags |= AVIF_TRANSFORM_IROT, image->irot.angle = 1; break;
    // Orientation 2 is a plain mirror image; mode 1 exchanges left and right.
    case 2: image->transformFlags |= AVIF_TRANSFORM_IMIR, image->imir.mode = 1; break;
    default: break;
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  std::vector<uint8_t> rgba = Rgba(picture);
  rgb.format = AVIF_RGB_FORMAT_RGBA;
  rgb.depth = 8;
  rgb.pixels = rgba.data();
  rgb.rowBytes = uint32_t(picture.Width()) * 4;
  // An opaque picture gets no alpha plane in the file.
  if (!HasAlpha(picture)) rgb.ignoreAlpha = AVIF_TRUE;
  if (avifImageRGBToYUV(image, &rgb) != AVIF_RESULT_OK) Fail("AVIF RGB to YUV");
  avifEncoder* enc = avifEncoderCreate();
  enc->speed = 10;
  enc->maxThreads = 2;
  // Turns quality 0..100 into a quantizer 63..0, where lower is better: 100 gives 0, 75 gives 25 *
  // 63 / 100 = 15, and 0 gives 63.
  const int q = o.lossless ? AVIF_QUANTIZER_LOSSLESS : (100 - o.quality) * 63 / 100;
  // Equal bounds leave the encoder no choice of quantizer.
  enc->minQuantizer = enc->maxQuantizer = q;
  enc->minQuantizerAlpha = enc->maxQuantizerAlpha = o.lossless ? AVIF_QUANTIZER_LOSSLESS : q;
  avifRWData out = AVIF_DATA_EMPTY;
  const avifResult r = avifEncoderWrite(enc, image, &out);
  avifEncoderDestroy(enc);
  avifImageDestroy(image);
  // Tested only after the encoder and image are destroyed; r keeps the result.
  if (r != AVIF_RESULT_OK) Fail(std::string("AVIF encode: ") + avifResultToString(r));
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  avifRWDataFree(&out);
  return bytes;
}

namespace {

// The callback through which libheif hands over the finished file; user is the string given to
// heif_context_write.
heif_error AppendToString(heif_context*, const void* data, size_t size, void* user) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// Copies the pixels into an interleaved libheif image, encodes it into the context, then writes
// the context out as a file. The Exif block is attached to the encoded image, so it goes in
// between those last two steps.
std::string MakeHeic(const TBitmap32& picture, const TModernOptions& o) {
  const bool alpha = HasAlpha(picture);
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  // Whether an HEVC encoder exists depends on how libheif was built and which plugins it finds.
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok)
    Fail("no HEVC encoder");
  if (o.lossless) {
    heif_encoder_set_lossless(enc, 1);
    // Keeps colour for every pixel; with subsampled chroma neighbouring colours would be merged,
    // however exact the coding.
    heif_encoder_set_parameter(enc, "chroma", "444");
  }
  else
    heif_encoder_set_lossy_quality(enc, o.quality);
  heif_image* image = nullptr;
  const int w = picture.Width(), h = picture.Height();
  heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                    &image);
  heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
  int stride = 0;
  // The library chooses the stride, which may exceed w * bpp, so rows are addressed through it.
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  const int bpp = alpha ? 4 : 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = plane + size_t(y) * size_t(stride) + size_t(x) * bpp;
      const TColor32 c = picture.Pixel(x, y);
      p[0] = RedOf(c), p[1] = GreenOf(c), p[2] = BlueOf(c);
      if (alpha) p[3] = AlphaOf(c);
    }
  if (!o.icc.empty()) heif_image_set_raw_color_profile(image, "prof", o.icc.data(), o.icc.size());
  heif_encoding_options* options = heif_encoding_options_alloc();
  // libheif numbers orientations 1 to 8 as Exif does, so a cast is enough.
  options->image_orientation = heif_orientation(o.orientation);
  heif_image_handle* handle = nullptr;
  const heif_error e = heif_context_encode_image(ctx, image, enc, options, &handle);
  heif_encoding_options_free(options);
  if (e.code != heif_error_Ok) Fail(std::string("HEIC encode: ") + e.message);
  if (!o.exif.empty() &&
      heif_context_add_exif_metadata(ctx, handle, o.exif.data(), int(o.exif.size())).code != heif_error_Ok)
    Fail("HEIC Exif");
  heif_image_handle_release(handle);
  std::string bytes;
  // The 1 is the version of the writer interface.
  heif_writer writer{1, AppendToString};
  heif_context_write(ctx, &writer, &bytes);
  heif_image_release(image);
  heif_encoder_release(enc);
  heif_context_free(ctx);
  return bytes;
}

// Alpha, orientation and profile use are declared in the basic info, followed by the colours, the
// optional Exif box and the one frame. JxlOutput then collects the file and destroys the encoder.
std::string MakeJxl(const TBitmap32& picture, const TModernOptions& o) {
  const bool alpha = HasAlpha(picture);
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = uint32_t(picture.Width());
  info.ysize = uint32_t(picture.Height());
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = alpha ? 1 : 0;
  info.alpha_bits = alpha ? 8 : 0;
  // Lossless keeps the samples in the picture's own colour space; lossy lets the encoder use XYB.
  info.uses_original_profile = o.lossless ? JXL_TRUE : JXL_FALSE;
  // JPEG XL also uses the Exif numbers 1 to 8.
  info.orientation = JxlOrientation(o.orientation);
  if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS) Fail("JXL basic info");
  if (o.icc.empty()) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &srgb);
  } else if (JxlEncoderSetICCProfile(enc, o.icc.data(), o.icc.size()) != JXL_ENC_SUCCESS) {
    Fail("JXL profile");
  }
  if (!o.exif.empty()) {
    // The box holds a 4-byte offset to the TIFF header, then the block.
    const std::string box = std::string(4, '\0') + o.exif;
    // Boxes must be switched on before one can be added.
    if (JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS ||
        JxlEncoderAddBox(enc, "Exif", reinterpret_cast<const uint8_t*>(box.data()), box.size(), JXL_FALSE) !=
            JXL_ENC_SUCCESS)
      Fail("JXL Exif box");
    // Ends the boxes only; the frame is still to come.
    JxlEncoderCloseBoxes(enc);
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  // The lossy case has a fixed distance of 1.0, whatever o.quality says.
  if (o.lossless)
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  else
    JxlEncoderSetFrameDistance(settings, 1.0f);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  std::vector<uint8_t> rgba = Rgba(picture);
  if (!alpha) {  // pack to RGB
    // Packs in place from the front. Pixel 1 moves from bytes 4..6 to 3..5, which overlap, hence
    // memmove; a target never reaches a pixel still to be read, as 3 * i + 2 is below 4 * (i + 1).
    for (size_t i = 0; i < picture.PixelCount(); ++i) std::memmove(&rgba[3 * i], &rgba[4 * i], 3);
    rgba.resize(picture.PixelCount() * 3);
  }
  // The channel count must agree with the basic info: three colours, plus one when alpha was
  // declared.
  const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  if (JxlEncoderAddImageFrame(settings, &format, rgba.data(), rgba.size()) != JXL_ENC_SUCCESS) Fail("JXL frame");
  return JxlOutput(enc);
}

namespace {

// A file in memory for libtiff. Reads and writes share the one position, which may lie past the
// end of the data.
struct TMemTiff {
  std::string data;
  toff_t pos = 0;
};

// Cuts the request at the end of the data: with 100 bytes, position 90 and size 20 it gives 10,
// and past the end it gives 0.
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<TMemTiff*>(h);
  const size_t n = std::min<size_t>(size_t(size), m->pos < m->data.size() ? m->data.size() - m->pos : 0);
  std::memcpy(buf, m->data.data() + m->pos, n);
  m->pos += n;
  return tsize_t(n);
}
// Overwrites in place where data exists, as libtiff does when it fills in offsets later, and grows
// the string otherwise. A write beyond the end leaves zero bytes in the gap.
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t size) {
  auto* m = static_cast<TMemTiff*>(h);
  if (m->pos + size_t(size) > m->data.size()) m->data.resize(m->pos + size_t(size));
  std::memcpy(m->data.data() + m->pos, buf, size_t(size));
  m->pos += toff_t(size);
  return size;
}
// toff_t is unsigned, so a negative offset arrives wrapped round and the addition wraps it back.
// Seeking does not change the data's size; only a write does.
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemTiff*>(h);
  if (whence == SEEK_CUR) off += m->pos;
  if (whence == SEEK_END) off += m->data.size();
  m->pos = off;
  return off;
}
// Nothing to release: the TMemTiff belongs to the caller, who reads its data after the close.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemTiff*>(h)->data.size(); }
// 0 says that mapping is not available, so libtiff uses MemRead instead.
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

namespace {

// Writes the two directories as custom ones, then rewrites IFD0 with their
// offsets (libtiff's way: a directory's offset is known once written).
void AddExifAndGps(TIFF* tif) {
  // Filled in by the two writes below and needed afterwards in IFD0. The other directories must
  // have been written before this function runs, since creating a new one replaces the current
  // one.
  toff_t exifOffset = 0, gpsOffset = 0;
  if (TIFFCreateEXIFDirectory(tif) != 0) Fail("TIFF EXIF directory");
  TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 1.0 / 250);
  TIFFSetField(tif, EXIFTAG_FNUMBER, 5.6);
  TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2026:05:04 12:34:56");
  if (!TIFFWriteCustomDirectory(tif, &exifOffset)) Fail("TIFF EXIF write");
  if (TIFFCreateGPSDirectory(tif) != 0) Fail("TIFF GPS directory");
  static const uint8_t kVersion[4] = {2, 3, 0, 0};
  TIFFSetField(tif, GPSTAG_VERSIONID, kVersion);
  TIFFSetField(tif, GPSTAG_LATITUDEREF, "N");
  // Degrees, minutes and seconds: 48 + 51 / 60 + 30 / 3600 is about 48.8583 north. The longitude
  // below is about 2.2944 east.
  static const double kLatitude[3] = {48, 51, 30};
  TIFFSetField(tif, GPSTAG_LATITUDE, kLatitude);
  TIFFSetField(tif, GPSTAG_LONGITUDEREF, "E");
  static const double kLongitude[3] = {2, 17, 40};
  TIFFSetField(tif, GPSTAG_LONGITUDE, kLongitude);
  if (!TIFFWriteCustomDirectory(tif, &gpsOffset)) Fail("TIFF GPS write");
  // Loads IFD0 back from the file, so MemRead and MemSeek are needed even though the file was
  // opened for writing.
  if (!TIFFSetDirectory(tif, 0)) Fail("TIFF back to IFD0");
  TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(exifOffset));
  TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(gpsOffset));
  if (!TIFFRewriteDirectory(tif)) Fail("TIFF IFD0 rewrite");
}

}  // namespace

// Writes IFD0 with the thumbnail, then the raw mosaic and the previews as its sub-directories, and
// last the optional Exif and GPS directories.
std::string MakeDng(const TDngOptions& o) {
  TMemTiff mem;
  TIFF* tif = TIFFClientOpen("fixture.dng", "w", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                             MemUnmap);
  if (!tif) Fail("TIFF open");
  // One for the raw mosaic and one for each preview: two previews give 3.
  const uint16_t subCount = uint16_t(1 + o.previews.size());
  // Zeros that hold the places; libtiff puts in the real offsets as the sub-directories are
  // written.
  std::vector<toff_t> subOffsets(subCount, 0);
  // IFD0: 16 x 12 RGB thumbnail, the camera facts and the orientation.
  const int tw = 16, th = 12;
  static const uint8_t kDngVersion[4] = {1, 4, 0, 0};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, tw);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, th);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(o.orientation));
  TIFFSetField(tif, TIFFTAG_MAKE, "Lumaro");
  TIFFSetField(tif, TIFFTAG_MODEL, "Fixture");
  TIFFSetField(tif, TIFFTAG_DNGVERSION, kDngVersion);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Lumaro Fixture");
  static const float kMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kMatrix);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  // The camera's response to a neutral colour, relative to green: a reader balances with gains of
  // 1 / 0.5 = 2 for red and 1 / 0.6, about 1.67, for blue.
  static const float kNeutral[3] = {0.5f, 1.0f, 0.6f};
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
  // libtiff takes the next subCount directories written after IFD0 as its sub-directories, so
  // their number and place right behind it must match.
  TIFFSetField(tif, TIFFTAG_SUBIFD, subCount, subOffsets.data());
  // A flat mid grey in one strip of 16 * 12 * 3 = 576 bytes.
  std::vector<uint8_t> thumb(size_t(tw) * th * 3, 128);
  TIFFWriteEncodedStrip(tif, 0, thumb.data(), tsize_t(thumb.size()));
  // Also starts an empty directory, so the tags of the next one are set from scratch.
  TIFFWriteDirectory(tif);
  // The raw mosaic: 16-bit RGGB CFA with a gentle gradient.
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.rawWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.rawHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.rawHeight);
  static const uint16_t kRepeat[2] = {2, 2};
  // Red and green in even rows, green and blue in odd ones.
  static const uint8_t kPattern[4] = {0, 1, 1, 2};
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, kRepeat);
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, kPattern);
  std::vector<uint16_t> raw(size_t(o.rawWidth) * o.rawHeight);
  // Values run from 1000 to 60999 and so fit 16 bits. With a width of 64, x = 32 halfway down
  // gives 1000 + 30000 + 2000 = 33000. Near the right edge the sum can wrap: x = 63 halfway down
  // gives 59062 + 2000 = 61062, which becomes 1062 and is stored as 2062.
  for (int y = 0; y < o.rawHeight; ++y)
    for (int x = 0; x < o.rawWidth; ++x) raw[size_t(y) * o.rawWidth + x] = uint16_t(1000 + (60000 * x / o.rawWidth + 4000 * y / o.rawHeight) % 60000);
  TIFFWriteEncodedStrip(tif, 0, raw.data(), tsize_t(raw.size() * 2));
  TIFFWriteDirectory(tif);
  // The previews: one JPEG stream each, stored whole as the strip.
  for (const std::string& jpeg : o.previews) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);  // the JPEG's own header says the size
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    // A raw write goes past libtiff's JPEG codec, so the stream lands in the file byte for byte.
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(jpeg.data()), tsize_t(jpeg.size()));
    TIFFWriteDirectory(tif);
  }
  // Must follow the last preview, or these directories would be counted among the sub-directories
  // of IFD0.
  if (o.exifAndGps) AddExifAndGps(tif);
  // Closing flushes what libtiff still holds, so mem.data is read only afterwards.
  TIFFClose(tif);
  return mem.data;
}

// Takes over the profile and closes it. The first save, with no buffer, only asks for the size;
// the second fills the bytes.
std::vector<uint8_t> SaveAndCloseProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Uses the one curve for all three channels and frees it, so the caller must pass a curve it owns
// and not touch it again. The white point is given as a colour temperature in kelvin.
std::vector<uint8_t> MakeRgbProfile(const cmsCIExyYTRIPLE& primaries, double whiteTemp, cmsToneCurve* curve,
                                    const char* description) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, whiteTemp);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsMLU* desc = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(desc, "en", "US", description);
  // The profile stores its own copy of the text, so desc can be freed right after.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, desc);
  cmsMLUfree(desc);
  cmsFreeToneCurve(curve);
  return SaveAndCloseProfile(profile);
}

// The primaries are x, y and Y for red, green and blue. The gamma is 563 / 256, which an ICC curve
// with 8 fractional bits holds exactly.
std::vector<uint8_t> MakeAdobeLikeProfile() {
  return MakeRgbProfile({{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}}, 6504,
                        cmsBuildGamma(nullptr, 2.19921875), "Adobe-like RGB");
}

}  // namespace lumaro::test
