#pragma once
// Tests of write failures need a folder the process cannot write to. A root
// process writes anywhere, so while a TWithoutFileOverride lives the calling
// thread gives up the capabilities that let it ignore file permissions; they
// come back when it goes.
#include <filesystem>

namespace lumaro::test {

class TWithoutFileOverride {
 public:
  TWithoutFileOverride();
  ~TWithoutFileOverride();
  TWithoutFileOverride(const TWithoutFileOverride&) = delete;
  TWithoutFileOverride& operator=(const TWithoutFileOverride&) = delete;

 private:
  bool dropped_ = false;
  unsigned effective_[2] = {};
};

// True when a file can be created in folder right now (probes and cleans up).
bool CanCreateFileIn(const std::filesystem::path& folder);

}  // namespace lumaro::test
