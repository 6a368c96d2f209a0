// libFuzzer target: any line from the page goes through the bridge, with every plug-in
// registered, as a wire message. The line's scan in pieces (as the headless shell reads
// a line over the limit) must find what its scan whole finds.
// Build with clang: cmake -DTV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++; run build/fuzz/tv_wire_fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/core/sim_device.h"
#include "runtime/bridge.h"
#include "runtime/wire.h"
#include "shell/plugin_registration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tv::platform::SimDevice* device = new tv::platform::SimDevice();
  static std::shared_ptr<tv::runtime::Bridge> bridge = [] {
    auto b = tv::runtime::Bridge::Create({{}, {}, [](std::string_view) {}, nullptr});
    tv::shell::registerPlugins(*b);
    return b;
  }();
  std::string_view line(reinterpret_cast<const char*>(data), size);
  bridge->handleMessage(line);
  tv::runtime::wire::LineScan whole, pieces;
  whole.feed(line);
  const std::size_t piece = size ? 1 + data[0] % 16 : 1;
  for (std::size_t at = 0; at < size; at += piece)
    pieces.feed(line.substr(at, piece));
  if (whole.idToken() != pieces.idToken() || whole.tooDeep() != pieces.tooDeep())
    std::abort();
  device->runUntilIdle();
  // Let timers (synchronisation, retries) run too, so their closures are exercised.
  device->advanceBy(61);
  return 0;
}
