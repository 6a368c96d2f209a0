// tessavine: the shell's executable.
//   tessavine --headless [--info FILE]   wire messages on stdin, answers on stdout
#include <cstring>
#include <iostream>
#include <string>

#include "host/headless_shell.h"

#ifndef TV_DEFAULT_INFO_FILE
#define TV_DEFAULT_INFO_FILE ""
#endif

namespace {

int usage() {
  std::cerr << "usage: tessavine --headless [--info FILE]\n"
               "  --headless    read wire messages on stdin, one per line; write answers\n"
               "                and events on stdout (simulated device)\n"
               "  --info FILE   the app's information dictionary (JSON)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string info = TV_DEFAULT_INFO_FILE;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--headless")) {
      headless = true;
    } else if (!std::strcmp(argv[i], "--info") && i + 1 < argc) {
      info = argv[++i];
    } else {
      return usage();
    }
  }
  if (!headless)
    return usage();
  std::ios::sync_with_stdio(false);
  tv::platform::SimDevice device;
  tv::host::HeadlessShell shell(device, std::cout, std::cerr, info);
  return shell.run(std::cin);
}
