/*
 * Builds the DeviceInfo service for the current device's face and keeps its two values behind one
 * mutex. The simulated face starts at 17.4 with a default-constructed Uuid. The other face takes
 * the emulated version and an identifier read from a file in the app data folder, or first written
 * there. Setters may replace either value at any time, so each getter copies it under the lock.
 */
#include "platform/device_info/device_info.h"

#include <cstdlib>
#include <fstream>

#include "platform/data_folders/data_folders.h"

namespace tv::platform {
namespace {

std::optional<Uuid> persistedIdentifierForVendor() {
  auto file = AppDataFolder() / "identifier-for-vendor";
  std::string text;
  // Only the first line is read. Text that does not parse as a Uuid falls through, and a new
  // identifier is written over the file.
  if (std::ifstream in(file); in && std::getline(in, text)) {
    if (auto id = Uuid::FromString(text))
      return id;
  }
  Uuid made;
  std::ofstream(file) << made.uuidString() << '\n';
  MakePrivate(file);
  return made;
}

}  // namespace

DeviceInfo& DeviceInfo::current() {
  return Device::current().get<DeviceInfo>();
}

std::unique_ptr<DeviceInfo> DeviceInfo::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<DeviceInfo>("17.4", Uuid());
  return std::make_unique<DeviceInfo>(EmulatedSystemVersion(), persistedIdentifierForVendor());
}

std::string DeviceInfo::EmulatedSystemVersion() {
  const char* version = std::getenv("TESSAVINE_SYSTEM_VERSION");
  return version && *version ? version : "18.0";
}

DeviceInfo::DeviceInfo(std::string systemVersion, std::optional<Uuid> identifierForVendor)
    : systemVersion_(std::move(systemVersion)), identifierForVendor_(identifierForVendor) {}

std::string DeviceInfo::systemVersion() const {
  std::lock_guard lock(mutex_);
  return systemVersion_;
}

bool DeviceInfo::isAtLeast(int major, int minor) const {
  // The version is read through systemVersion(), which takes the lock. This method takes no lock
  // itself, since the mutex is not recursive.
  std::string v = systemVersion();
  int have[2] = {0, 0};
  std::size_t pos = 0;
  // Only the first two dotted parts count, and a part that is not a number reads as 0. For
  // example, "17.4" against (17, 5) gives {17, 4}: the majors are equal and 4 < 5, so false. "18"
  // against (17, 9) gives {18, 0}, which is true on the major alone.
  for (int i = 0; i < 2 && pos < v.size(); ++i) {
    std::size_t end = v.find('.', pos);
    have[i] = std::atoi(v.substr(pos, end - pos).c_str());
    if (end == std::string::npos)
      break;
    pos = end + 1;
  }
  return have[0] != major ? have[0] > major : have[1] >= minor;
}

std::optional<Uuid> DeviceInfo::identifierForVendor() const {
  std::lock_guard lock(mutex_);
  return identifierForVendor_;
}

void DeviceInfo::setSystemVersion(std::string version) {
  std::lock_guard lock(mutex_);
  systemVersion_ = std::move(version);
}

void DeviceInfo::setIdentifierForVendor(std::optional<Uuid> identifier) {
  std::lock_guard lock(mutex_);
  identifierForVendor_ = identifier;
}

}  // namespace tv::platform
