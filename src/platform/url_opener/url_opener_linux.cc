#include <gio/gio.h>

#include <iostream>

#include "platform/core/text.h"
#include "platform/url_opener/url_opener.h"

namespace tv::platform {
namespace {

bool isHttps(const std::string& url) {
  return g_ascii_strncasecmp(url.c_str(), "https://", 8) == 0;
}

// Hands https URLs to the desktop's default handler. Other schemes could start any
// program the desktop maps them to, so they are refused.
class LinuxURLOpener final : public URLOpener {
 public:
  explicit LinuxURLOpener(Device& device) : URLOpener(device) {}

  // Yes only where open() finds an application to hand the address to: a desktop
  // without a browser opens nothing.
  bool canOpenURL(const std::string& url) const override {
    if (!isHttps(url))
      return false;
    gchar* scheme = g_uri_parse_scheme(url.c_str());
    GAppInfo* app = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    g_free(scheme);
    if (!app)
      return false;
    g_object_unref(app);
    return true;
  }

  void open(const std::string& url, Completion completion) override {
    if (url == kOpenSettingsURLString) {
      std::cerr << "tessavine: not opening " << BoundedForLog(url)
                << ": the desktop has no settings page for this app\n";
      answer(std::move(completion), false);
      return;
    }
    if (!isHttps(url)) {
      std::cerr << "tessavine: not opening " << BoundedForLog(url)
                << ": only https addresses are opened\n";
      answer(std::move(completion), false);
      return;
    }
    GError* error = nullptr;
    bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (!opened) {
      std::cerr << "tessavine: cannot open " << BoundedForLog(url) << ": "
                << BoundedForLog(error->message) << "\n";
      g_error_free(error);
    }
    answer(std::move(completion), opened);
  }
};

}  // namespace

std::unique_ptr<URLOpener> URLOpener::CreateLinux(Device& device) {
  return std::make_unique<LinuxURLOpener>(device);
}

}  // namespace tv::platform
