#pragma once
#include <stdexcept>
#include <string>

namespace lumaro {

// A picture that cannot be read, made or written. The text names the format
// and the reason, and is shown to the user as it is.
class EImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lumaro
