#include <gtk/gtk.h>

#include <filesystem>

#include "host/window_app.h"
#include "host/window_shell.h"
#include "platform/web_view/webkit/web_view_webkit.h"

namespace tv::host {
namespace {

bool isServerUrl(const std::string& app) {
  return app.rfind("http://", 0) == 0 || app.rfind("https://", 0) == 0;
}

}  // namespace

int runWindowed(const std::string& app,
                const std::string& infoFile,
                std::ostream& err,
                const std::string& action) {
  platform::WebKitViewProvider::Options options;
  if (isServerUrl(app)) {
    if (!platform::OriginOf(app)) {
      err << "tessavine: not a usable URL: " << app << "\n";
      return 1;
    }
    options.url = app;
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(app, ec)) {
      err << "tessavine: no such folder: " << app << "\n";
      return 1;
    }
    if (!std::filesystem::is_regular_file(std::filesystem::path(app) / "index.html", ec)) {
      err << "tessavine: the folder " << app << " has no index.html\n";
      return 1;
    }
    options.folder = platform::AppFolder::Open(app);
    if (!options.folder) {
      err << "tessavine: cannot read the folder " << app << "\n";
      return 1;
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    err << "tessavine: cannot open a display (is DISPLAY set?). Run it under xvfb-run, "
           "or use --headless for the JSON-lines shell.\n";
    return 1;
  }

  return WindowApp(std::move(options), infoFile, err).run(action);
}

}  // namespace tv::host
