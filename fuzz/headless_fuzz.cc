// libFuzzer target: any input is a transcript for the headless shell, calls and control
// lines alike; every line it writes must be one JSON object.
// Build with clang: cmake -DTV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++; run
// build/fuzz/tv_headless_fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/headless_shell.h"
#include "platform/core/sim_device.h"

namespace {

// An answer echoes its id as written, which may be valid JSON the library refuses (an
// escaped unpaired surrogate, a number beyond a double): the id is swapped for 0
// before the line is checked.
std::string WithPlainId(const std::string& line) {
  constexpr std::string_view kStart = "{\"id\":";
  if (line.compare(0, kStart.size(), kStart) != 0)
    return line;
  std::size_t end = kStart.size();
  if (end < line.size() && line[end] == '"') {
    for (++end; end < line.size() && line[end] != '"'; ++end)
      if (line[end] == '\\')
        ++end;
    ++end;
  } else {
    end = line.find_first_not_of("0123456789+-.eE", end);
  }
  if (end > line.size())
    return line;
  return std::string(kStart) + "0" + line.substr(end);
}

}  // namespace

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
    if (!nlohmann::json::parse(WithPlainId(line), nullptr, false).is_object())
      std::abort();
  }
  return 0;
}
