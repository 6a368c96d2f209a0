#include "platform/key_value_store/ubiquitous_key_value_store.h"

#include "platform/core/value_archive.h"

namespace tv::platform {
namespace {

Dictionary load(const std::filesystem::path& file) {
  if (auto stored = ReadArchive(file); stored && stored->asDictionary())
    return *stored->asDictionary();
  return {};
}

}  // namespace

LinuxUbiquitousKeyValueStore::LinuxUbiquitousKeyValueStore(std::filesystem::path file)
    : UbiquitousKeyValueStore(load(file)), file_(std::move(file)) {}

bool LinuxUbiquitousKeyValueStore::synchronize() {
  std::lock_guard lock(mutex_);
  return WriteArchive(file_, Value(values_));
}

void LinuxUbiquitousKeyValueStore::didChangeLocked() {
  // Written at once as well, so a change survives a process that ends before the next
  // synchronisation; a failure here is reported by that synchronisation.
  (void)WriteArchive(file_, Value(values_));
}

}  // namespace tv::platform
