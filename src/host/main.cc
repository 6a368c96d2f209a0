// tessavine: the shell's executable.
//   tessavine [--info FILE] [--action NAME] FOLDER|URL   the web application in a window
//   tessavine --headless [--info FILE]     wire messages on stdin, answers on stdout
//   tessavine --help | --version
#include <cstring>
#include <iostream>
#include <string>

#include "host/headless_shell.h"
#include "host/window_shell.h"
#include "platform/core/text.h"

#ifndef TV_DEFAULT_INFO_FILE
#define TV_DEFAULT_INFO_FILE ""
#endif
#ifndef TV_VERSION
#define TV_VERSION "unknown"
#endif

namespace {

constexpr char kUsage[] =
    "usage: tessavine [--info FILE] [--action NAME] APP\n"
    "       tessavine --headless [--info FILE]\n"
    "       tessavine --help | --version\n"
    "\n"
    "APP, shown in a window, is one of:\n"
    "  a folder holding index.html    served as app://localhost/\n"
    "  http://HOST:PORT/...           a development server on this machine; HOST is\n"
    "                                 localhost, 127.0.0.1 (any 127.x.y.z) or [::1]\n"
    "  https://HOST[:PORT]/...        a server on any host\n"
    "The page's calls reach the plug-ins only from APP's origin.\n"
    "\n"
    "  --headless    read wire messages on stdin, one per line; write answers and\n"
    "                events on stdout (simulated device; no window)\n"
    "  --info FILE   the app's information dictionary (JSON); default:\n"
    "                " TV_DEFAULT_INFO_FILE
    "\n"
    "  --action NAME start with a quick action (\"contact\"), as the desktop entry does\n"
    "  --help        show this and exit\n"
    "  --version     show the version and exit\n";

int fail(const std::string& message) {
  std::cerr << "tessavine: " << message << "\nTry 'tessavine --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string info = TV_DEFAULT_INFO_FILE;
  std::string app;
  bool optionsEnded = false;
  std::string action;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      if (!app.empty())
        return fail("one app at a time: " + tv::platform::BoundedForLog(app) + " and " +
                    tv::platform::BoundedForLog(arg) + " were both given");
      app = arg;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "tessavine " << TV_VERSION << "\n";
      return 0;
    } else if (arg == "--headless") {
      headless = true;
    } else if (arg == "--info") {
      if (i + 1 >= argc)
        return fail("--info needs a FILE");
      info = argv[++i];
    } else if (arg == "--action") {
      if (i + 1 >= argc)
        return fail("--action needs a NAME");
      action = argv[++i];
    } else {
      return fail("unknown option " + tv::platform::BoundedForLog(arg));
    }
  }
  if (headless && !app.empty())
    return fail("--headless shows no app, but " + tv::platform::BoundedForLog(app) + " was given");
  if (!headless && app.empty())
    return fail("no app given: a folder or a URL to show, or --headless");
  if (!headless)
    return tv::host::runWindowed(app, info, std::cerr, action);
  std::ios::sync_with_stdio(false);
  tv::platform::SimDevice device;
  tv::host::HeadlessShell shell(device, std::cout, std::cerr, info);
  return shell.run(std::cin);
}
