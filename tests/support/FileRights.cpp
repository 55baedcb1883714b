#include "FileRights.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumaro::test {

namespace {

constexpr unsigned Bit(int cap) { return 1u << (cap % 32); }

// Capabilities are per thread on Linux; the raw calls act on this one.
bool GetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, data) == 0;
}

bool SetCaps(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

TWithoutFileOverride::TWithoutFileOverride() {
  __user_cap_data_struct data[2] = {};
  if (!GetCaps(data)) return;
  effective_[0] = data[0].effective;
  effective_[1] = data[1].effective;
  data[0].effective &= ~(Bit(CAP_DAC_OVERRIDE) | Bit(CAP_DAC_READ_SEARCH) | Bit(CAP_FOWNER));
  dropped_ = SetCaps(data);
}

TWithoutFileOverride::~TWithoutFileOverride() {
  if (!dropped_) return;
  __user_cap_data_struct data[2] = {};
  if (!GetCaps(data)) return;
  data[0].effective = effective_[0];
  data[1].effective = effective_[1];
  SetCaps(data);
}

bool CanCreateFileIn(const std::filesystem::path& folder) {
  const std::string probe = (folder / ".write-probe").string();
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace lumaro::test
