/*
 * Supplies a reader that refuses all input: loading and asking for the size both throw
 * EImageError, worded from the description that also serves as the reader's name.
 */
#include "view/formats/UnsupportedReader.h"

namespace lumaro {

namespace {

class TUnsupportedReader final : public TPictureReader {
 public:
  // Copied into a string, so the reader does not depend on the caller's characters.
  explicit TUnsupportedReader(std::string_view description) : description_(description) {}
  std::string Name() const override { return description_; }
  TDecodeResult Load(TByteSpan, TBitmap32&, const TDecodeOptions&) const override {
    throw EImageError(description_ + " are not supported yet");
  }
  TPictureSize QuerySize(TByteSpan) const override {
    throw EImageError(description_ + " are not supported yet");
  }

 private:
  std::string description_;
};

}  // namespace

std::unique_ptr<TPictureReader> MakeUnsupportedReader(std::string_view description) {
  return std::make_unique<TUnsupportedReader>(description);
}

}  // namespace lumaro
