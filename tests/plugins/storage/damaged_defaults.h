// User defaults on a file whose page of entries was overwritten by zeroes after the
// store was checked, as when the disk fails under a running shell: every read and write
// of a setting meets the damage. Installed on `device` before first use.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/core/sim_device.h"
#include "platform/sqlite_store/sqlite_store.h"
#include "platform/user_defaults/user_defaults.h"
#include "support/store_damage.h"

namespace tv::testing {

inline void InstallDamagedDefaults(platform::SimDevice& device, const std::filesystem::path& file) {
  {
    platform::UserDefaults defaults(file);
    defaults.setObject(platform::Value("dark"), "TS.theme");
  }
  // Two pages: the schema and the entries. Zeroing the "middle" one takes the entries.
  kStoreDamages[3].apply(file);
  device.set(std::make_unique<platform::UserDefaults>(
      platform::SqliteStore::Open(file, {}, platform::SqliteStore::Check::kHeaderOnly)));
}

}  // namespace tv::testing
