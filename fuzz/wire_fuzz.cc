// libFuzzer target: any line from the page goes through the bridge, with every plug-in
// registered, as a wire message.
// Build with clang: cmake -DTV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++; run build/fuzz/tv_wire_fuzz.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/sim_device.h"
#include "runtime/bridge.h"
#include "shell/plugin_registration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tv::platform::SimDevice* device = new tv::platform::SimDevice();
  static std::shared_ptr<tv::runtime::Bridge> bridge = [] {
    auto b = tv::runtime::Bridge::Create({{}, {}, [](std::string_view) {}, nullptr});
    tv::shell::registerPlugins(*b);
    return b;
  }();
  bridge->handleMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  device->runUntilIdle();
  // Let timers (synchronisation, retries) run too, so their closures are exercised.
  device->advanceBy(61);
  return 0;
}
