// What the device says about itself: the operating-system version the shell adapts to,
// and the identifier for vendor. The simulated face is set by the test; the Linux face
// reports the platform level this shell emulates ($TESSAVINE_SYSTEM_VERSION or 18.0)
// and an identifier kept in the data directory, made on first use.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/core/device.h"
#include "platform/core/uuid.h"

namespace tv::platform {

class DeviceInfo : public Service {
 public:
  static DeviceInfo& current();
  static std::unique_ptr<DeviceInfo> Create(Device& device);

  DeviceInfo(std::string systemVersion, std::optional<Uuid> identifierForVendor);

  // The version the Linux face reports: $TESSAVINE_SYSTEM_VERSION when set and not
  // empty, else 18.0.
  static std::string EmulatedSystemVersion();

  // Dotted decimal, e.g. "17.4".
  std::string systemVersion() const;
  // The version query: true when the system is at least major.minor.
  bool isAtLeast(int major, int minor = 0) const;
  // May be absent (the platform gives none before the device is unlocked).
  std::optional<Uuid> identifierForVendor() const;

  void setSystemVersion(std::string version);
  void setIdentifierForVendor(std::optional<Uuid> identifier);

 private:
  mutable std::mutex mutex_;
  std::string systemVersion_;
  std::optional<Uuid> identifierForVendor_;
};

}  // namespace tv::platform
