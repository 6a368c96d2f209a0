// libFuzzer target: any line from the page goes through the bridge as a wire message.
// Build with clang: cmake -DTV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++; run build/fuzz/tv_wire_fuzz.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sim_device.h"
#include "plugins/storage/settings_storage_plugin.h"
#include "runtime/bridge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tv::platform::SimDevice* device = new tv::platform::SimDevice();
  static std::shared_ptr<tv::runtime::Bridge> bridge = [] {
    auto b = tv::runtime::Bridge::Create({{}, {}, [](std::string_view) {}, nullptr});
    b->registerPlugin(std::make_shared<tv::plugins::SettingsStoragePlugin>());
    return b;
  }();
  bridge->handleMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  device->runUntilIdle();
  return 0;
}
