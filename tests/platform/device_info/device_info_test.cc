/*
 * Checks DeviceInfo::isAtLeast against a simulated device's system version. The major number is
 * compared first and the minor only on a tie. "16" counts as 16.0, and "9.3" falling below 16
 * shows the parts are compared as numbers, not text.
 */
#include "platform/device_info/device_info.h"

#include <gtest/gtest.h>

#include "platform/core/sim_device.h"

namespace tv::platform {
namespace {

TEST(DeviceInfoTest, VersionQueryComparesMajorThenMinor) {
  SimDevice device;
  auto& info = DeviceInfo::current();
  struct Case {
    const char* version;
    int major, minor;
    bool atLeast;
  } cases[] = {
      {"15.5", 16, 0, false}, {"16", 16, 0, true},    {"16.0.1", 16, 0, true},
      {"17.4", 16, 0, true},  {"26.9", 27, 0, false}, {"27.0", 27, 0, true},
      {"9.3", 16, 0, false},  {"16.1", 16, 2, false},
  };
  for (const auto& c : cases) {
    info.setSystemVersion(c.version);
    EXPECT_EQ(info.isAtLeast(c.major, c.minor), c.atLeast) << c.version;
  }
}

}  // namespace
}  // namespace tv::platform
