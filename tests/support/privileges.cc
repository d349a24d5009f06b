/*
 * Clears two effective capabilities of the calling thread and puts the saved effective words back
 * on destruction. The permitted set is left alone, which is what allows the bits to be raised
 * again; the object must be destroyed on the thread that made it.
 */
#include "support/privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrune::testing {
namespace {

// Capabilities are per thread on Linux; the raw calls change only this one.
bool CapGet(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &hdr, data) == 0;
}

bool CapSet(__user_cap_data_struct (&data)[2]) {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capset, &hdr, data) == 0;
}

// Both bits lie in word 0: 1 << 1 and 1 << 2 give the mask 6.
constexpr unsigned kDropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

ScopedNoFileAccessOverride::ScopedNoFileAccessOverride() {
  __user_cap_data_struct data[2];
  if (!CapGet(data)) return;
  saved_[0] = data[0].effective;
  saved_[1] = data[1].effective;
  if ((data[0].effective & kDropped) == 0) return;
  data[0].effective &= ~kDropped;
  changed_ = CapSet(data);
}

ScopedNoFileAccessOverride::~ScopedNoFileAccessOverride() {
  if (!changed_) return;
  __user_cap_data_struct data[2];
  // Read afresh so that only the effective words are overwritten.
  if (!CapGet(data)) return;
  data[0].effective = saved_[0];
  data[1].effective = saved_[1];
  CapSet(data);
}

}  // namespace kestrune::testing
