#pragma once
// Stand-in for formats whose reader is not written yet: every load fails with
// "<description> are not supported yet".
#include "view/formats/PictureReader.h"

namespace lumaro {

std::unique_ptr<TPictureReader> MakeUnsupportedReader(std::string_view description);

}  // namespace lumaro
