#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "host/window_app.h"
#include "host/window_shell.h"
#include "platform/core/text.h"
#include "platform/web_view/webkit/web_view_webkit.h"

namespace tv::host {
namespace {

// "scheme:" at the start of `app`: it names a URL, not a folder.
std::optional<std::string> schemeOf(const std::string& app) {
  const char* scheme = g_uri_peek_scheme(app.c_str());
  if (!scheme || app.find("://") == std::string::npos)
    return std::nullopt;
  return std::string(scheme);  // lower-cased by GLib
}

bool isLoopback(const std::string& host) {
  if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0 || host == "::1")
    return true;
  GInetAddress* address = g_inet_address_new_from_string(host.c_str());
  bool loopback = address && g_inet_address_get_is_loopback(address);
  if (address)
    g_object_unref(address);
  return loopback;
}

// Why the window cannot show the URL `app`; empty when it can. Plain http is only for
// a server on this machine: the page's origin reaches the plug-ins, so its content
// must not be open to the network on the way.
std::string refusalOf(const std::string& app, const std::string& scheme) {
  if (scheme != "http" && scheme != "https")
    return "cannot load " + platform::BoundedForLog(app) +
           ": the window shows http:// and https:// URLs (or a folder)";
  GUri* uri = g_uri_parse(app.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  std::string hostText = host ? host : "";
  if (uri)
    g_uri_unref(uri);
  if (hostText.empty() || !platform::OriginOf(app))
    return "not a usable URL: " + platform::BoundedForLog(app);
  if (scheme == "http" && !isLoopback(hostText))
    return "cannot load " + platform::BoundedForLog(app) +
           ": plain http:// is for a development server on this "
           "machine (localhost, 127.0.0.1 or [::1]); use https:// for " +
           hostText;
  return {};
}

}  // namespace

int runWindowed(const std::string& app,
                const std::string& infoFile,
                std::ostream& err,
                const std::string& action) {
  platform::WebKitViewProvider::Options options;
  if (auto scheme = schemeOf(app)) {
    if (auto refusal = refusalOf(app, *scheme); !refusal.empty()) {
      err << "tessavine: " << refusal << "\n";
      return 1;
    }
    options.url = app;
  } else {
    std::error_code ec;
    if (!std::filesystem::is_directory(app, ec)) {
      err << "tessavine: no such folder: " << platform::BoundedForLog(app) << "\n";
      return 1;
    }
    if (!std::filesystem::is_regular_file(std::filesystem::path(app) / "index.html", ec)) {
      err << "tessavine: the folder " << platform::BoundedForLog(app) << " has no index.html\n";
      return 1;
    }
    options.folder = platform::AppFolder::Open(app);
    if (!options.folder) {
      err << "tessavine: cannot read the folder " << platform::BoundedForLog(app) << "\n";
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
