// tessavine: the shell's executable.
//   tessavine [--info FILE] [--action NAME] FOLDER|URL   the web application in a window
//   tessavine --headless [--info FILE]     wire messages on stdin, answers on stdout
//   tessavine --help | --version
#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "host/headless_shell.h"
#include "host/info_dictionary.h"
#include "host/window_shell.h"
#include "platform/bundle/bundle.h"
#include "platform/core/text.h"
#include "shell/scene_delegate.h"

#ifndef TV_VERSION
// A build may define TV_VERSION; otherwise --version prints "unknown".
#define TV_VERSION "unknown"
#endif

namespace {

// The quick actions a start may ask for.
constexpr const char* kActions[] = {tv::shell::kContactShortcutType};

// Joins kActions with ", " for the usage text and the error messages; with one action the result
// is just its name.
std::string knownActions() {
  std::string names;
  for (const char* name : kActions)
    names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

// Takes the default dictionary path so that the help shows what --info falls back to.
void printUsage(const std::string& defaultInfo) {
  std::cout << "usage: tessavine [--info FILE] [--action NAME] APP\n"
               "       tessavine --headless [--info FILE]\n"
               "       tessavine --help | --version\n"
               "\n"
               "APP, shown in a window, is one of:\n"
               "  a folder holding index.html    served as app://localhost/\n"
               "  http://HOST:PORT/...           a development server on this machine; HOST is\n"
               "                                 localhost, 127.0.0.1 (any 127.x.y.z) or [::1]\n"
               "  https://HOST[:PORT]/...        a server on any host\n"
               "The page's calls reach the plug-ins only from APP's origin. One app runs per\n"
               "bundle identifier: started again with the same APP it opens another window;\n"
               "another APP alongside needs its own --info with another bundle identifier.\n"
               "\n"
               "  --headless     read wire messages on stdin, one per line; write answers and\n"
               "                 events on stdout (simulated device; no window)\n"
               "  --info FILE    the app's information dictionary, a JSON object; default:\n"
               "                 "
            << defaultInfo
            << "\n"
               "                 The shell reads these keys of it:\n"
               "                   CFBundleIdentifier          the app's identity: one running\n"
               "                                               app and one data folder per id\n"
               "                   CFBundleShortVersionString  the app's version, in the user\n"
               "                                               agent and the contact page\n"
               "                   CFBundleURLTypes            [{\"CFBundleURLSchemes\": [...]}]:\n"
               "                                               the first scheme is sign-in's\n"
               "                                               callback scheme\n"
               "                 and the string tables en.lproj/*.json beside it; the source\n"
               "                 tree's examples/info.json is a small one.\n"
               "  --action NAME  start with a quick action ("
            << knownActions()
            << "), as the desktop entry does\n"
               "  --help         show this and exit\n"
               "  --version      show the version and exit\n"
               "An option's value may also follow an equals sign: --info=FILE, --action=NAME.\n";
}

// Exit status 2 marks a usage error, apart from 1 for an unreadable dictionary and whatever the
// shells return.
int fail(const std::string& message) {
  std::cerr << "tessavine: " << message << "\nTry 'tessavine --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  // The default dictionary is Info.json in the bundle's resource folder.
  const std::string defaultInfo = (tv::platform::Bundle::ResourceFolder() / "Info.json").string();
  std::string info = defaultInfo;
  std::string app;
  bool optionsEnded = false;
  std::string action;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--", and for an empty argument or one without a leading dash, the argument is the
    // app. A second such argument is refused rather than replacing the first.
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      if (!app.empty())
        return fail("one app at a time: " + tv::platform::BoundedForLog(app) + " and " +
                    tv::platform::BoundedForLog(arg) + " were both given");
      app = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value is --name value.
    std::optional<std::string> value;
    // Only long options split at '=', and at the first one: "--info=a=b.json" gives "--info" with
    // the value "a=b.json". "-h=x" keeps its '=' and ends as an unknown option.
    if (auto equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
    }
    if (arg == "--info" || arg == "--action") {
      const char* what = arg == "--info" ? "FILE" : "NAME";
      // A value given with '=' comes first. Otherwise the next argument is taken even if it starts
      // with a dash: "--info --headless" sets the file to "--headless".
      if (!value && i + 1 < argc)
        value = argv[++i];
      // An empty value, as in "--info=", is refused. A repeated --info or --action keeps the last
      // value.
      if (!value || value->empty())
        return fail(arg + " needs a " + what);
      (arg == "--info" ? info : action) = *value;
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "--headless") {
      // --help and --version act at once, so arguments after them go unchecked: "--version
      // --bogus" prints the version and exits 0.
      if (value)
        return fail(arg + " takes no value");
      if (arg == "--headless") {
        headless = true;
      } else if (arg == "--version") {
        std::cout << "tessavine " << TV_VERSION << "\n";
        return 0;
      } else {
        printUsage(defaultInfo);
        return 0;
      }
    } else {
      return fail("unknown option " + tv::platform::BoundedForLog(arg));
    }
  }
  // The action is checked after the whole line is read, so its position among the arguments does
  // not matter.
  if (!action.empty() &&
      std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions))
    return fail("unknown action \"" + action + "\"; the known actions: " + knownActions());
  if (headless && !app.empty())
    return fail("--headless shows no app, but " + tv::platform::BoundedForLog(app) + " was given");
  if (headless && !action.empty())
    return fail("--headless has no quick actions, but --action " + action + " was given");
  if (!headless && app.empty())
    return fail("no app given: a folder or a URL to show, or --headless");
  // Both shells need the app's identity: an unreadable dictionary ends the start here.
  if (std::string error; !tv::host::readInfoDictionary(info, error)) {
    std::cerr << "tessavine: " << error << "\n";
    return 1;
  }
  if (!headless)
    return tv::host::runWindowed(app, info, std::cerr, action);
  // Unsyncing from C stdio speeds line-by-line reading; from here on, only the C++ streams are
  // used.
  std::ios::sync_with_stdio(false);
  // The simulated device lives on this stack frame for the whole run of the headless shell.
  tv::platform::SimDevice device;
  tv::host::HeadlessShell shell(device, std::cout, std::cerr, info);
  return shell.run(std::cin);
}
