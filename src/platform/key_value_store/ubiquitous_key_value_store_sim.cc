/*
 * The simulated store answers synchronize from a scripted failure count and records each call's
 * device time. External changes are applied in memory, then posted with the lock released, so an
 * observer may read the store.
 */
#include "platform/key_value_store/ubiquitous_key_value_store.h"

namespace tv::platform {

bool SimUbiquitousKeyValueStore::synchronize() {
  std::lock_guard lock(mutex_);
  synchronizeTimes_.push_back(device_.now());
  if (failuresLeft_ == 0)
    return true;
  --failuresLeft_;
  return false;
}

void SimUbiquitousKeyValueStore::failNextSynchronizations(int times) {
  std::lock_guard lock(mutex_);
  // A negative count is treated as zero, and a new count replaces any failures left.
  failuresLeft_ = times < 0 ? 0 : times;
}

std::vector<double> SimUbiquitousKeyValueStore::synchronizeTimes() const {
  std::lock_guard lock(mutex_);
  return synchronizeTimes_;
}

void SimUbiquitousKeyValueStore::deliverExternalChange(const Dictionary& values,
                                                       std::vector<std::string> changedKeys,
                                                       std::int64_t reason) {
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : values)
      values_.insert_or_assign(key, value);
    // Removals follow the writes. A key present in values but missing from changedKeys is still
    // written.
    for (const auto& key : changedKeys)
      if (!values.contains(key))
        values_.erase(key);
  }
  postExternalChange(std::move(changedKeys), reason);
}

}  // namespace tv::platform
