// tessavine: the shell's executable.
//   tessavine [--info FILE] [--action NAME] FOLDER|URL   the web application in a window
//   tessavine --headless [--info FILE]     wire messages on stdin, answers on stdout
#include <cstring>
#include <iostream>
#include <string>

#include "host/headless_shell.h"
#include "host/window_shell.h"

#ifndef TV_DEFAULT_INFO_FILE
#define TV_DEFAULT_INFO_FILE ""
#endif

namespace {

int usage() {
  std::cerr << "usage: tessavine [--info FILE] [--action NAME] FOLDER|URL\n"
               "       tessavine --headless [--info FILE]\n"
               "  FOLDER        the web application's folder (with index.html), shown in a\n"
               "                window and served as app://localhost/\n"
               "  URL           a development server instead, http://127.0.0.1:PORT/\n"
               "  --headless    read wire messages on stdin, one per line; write answers\n"
               "                and events on stdout (simulated device)\n"
               "  --info FILE   the app's information dictionary (JSON)\n"
               "  --action NAME a quick action (\"contact\"), as the desktop entry's action\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string info = TV_DEFAULT_INFO_FILE;
  std::string app;
  std::string action;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--headless")) {
      headless = true;
    } else if (!std::strcmp(argv[i], "--action") && i + 1 < argc) {
      action = argv[++i];
    } else if (!std::strcmp(argv[i], "--info") && i + 1 < argc) {
      info = argv[++i];
    } else if (argv[i][0] != '-' && app.empty()) {
      app = argv[i];
    } else {
      return usage();
    }
  }
  if (headless == !app.empty())
    return usage();
  if (!headless)
    return tv::host::runWindowed(app, info, std::cerr, action);
  std::ios::sync_with_stdio(false);
  tv::platform::SimDevice device;
  tv::host::HeadlessShell shell(device, std::cout, std::cerr, info);
  return shell.run(std::cin);
}
