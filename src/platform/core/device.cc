/*
 * Tracks the installed device in one atomic global, and each device remembers the one it replaced,
 * so nested installs unwind in reverse order.
 */
#include "platform/core/device.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tv::platform {
namespace {
std::atomic<Device*> g_current{nullptr};
}

Device::Device(Face face) : face_(face) {}

Device::~Device() {
  uninstall();
  destroyServices();
}

void Device::install() {
  if (installed_)
    return;
  // exchange returns the prior device, which uninstall puts back; installed_ makes a second
  // install or uninstall do nothing.
  previous_ = g_current.exchange(this);
  installed_ = true;
}

void Device::uninstall() {
  if (!installed_)
    return;
  g_current.store(previous_);
  installed_ = false;
}

void Device::destroyServices() {
  std::vector<std::unique_ptr<Service>> owned;
  {
    std::lock_guard lock(servicesMutex_);
    // Services are destroyed after the lock is released, newest first. A service fetched inside
    // another's Create is pushed before it, so it outlives the service that uses it.
    owned.swap(owned_);
    services_.clear();
  }
  while (!owned.empty())
    owned.pop_back();
}

Device& Device::current() {
  Device* d = g_current.load();
  if (!d) {
    std::fputs("tessavine: no device installed\n", stderr);
    std::abort();
  }
  return *d;
}

Device* Device::currentOrNull() {
  return g_current.load();
}

}  // namespace tv::platform
