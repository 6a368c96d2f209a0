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
  static tv::platform::SimDevice* device = new tv::platform::SimDevice();
  static std::ostringstream* out = new std::ostringstream();
  static std::ostringstream* err = new std::ostringstream();
  static tv::host::HeadlessShell* shell = new tv::host::HeadlessShell(*device, *out, *err);
  out->str("");
  err->str("");
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  shell->run(in);
  std::istringstream lines(out->str());
  for (std::string line; std::getline(lines, line);) {
    if (!nlohmann::json::parse(line, nullptr, false).is_object())
      std::abort();
  }
  return 0;
}
