// libFuzzer target: any input is a transcript for the headless shell, calls and control
// lines alike; every line it writes must be one JSON object.
// Build with clang: cmake -DTV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++; run
// build/fuzz/tv_headless_fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/headless_shell.h"
#include "platform/core/sim_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A shell of its own for each input: one that a transcript has made end would take
  // nothing more.
  tv::platform::SimDevice device;
  std::ostringstream out, err;
  tv::host::HeadlessShell shell(device, out, err);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  shell.run(in);
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    if (!nlohmann::json::parse(line, nullptr, false).is_object())
      std::abort();
  }
  return 0;
}
