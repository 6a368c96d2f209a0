// The view's loads as the developer sees them: a page of the app that cannot be loaded
// (named on stderr and shown in the window), one that answers with an HTTP error (named,
// the server's own page shown), navigation out of the app's origin (refused; a start
// page that leads there is explained in the window), and the failed parts of a page.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <iterator>

#include "platform/core/text.h"
#include "platform/web_view/webkit/web_view_webkit.h"

namespace tv::platform {
namespace {

// What a TLS failure's flags mean, for the developer who meets it.
std::string describeTlsErrors(unsigned flags) {
  static constexpr std::pair<GTlsCertificateFlags, const char*> kMeanings[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "the certificate's issuer is not trusted"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "the certificate is for another host"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "the certificate is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "the certificate has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "the certificate was revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "the certificate uses an insecure algorithm"},
  };
  std::string text = "TLS failure";
  const char* separator = ": ";
  for (const auto& [flag, meaning] : kMeanings) {
    if (flags & flag) {
      text += separator;
      text += meaning;
      separator = ", ";
    }
  }
  return text;
}

// Why the engine refused to load `url`, an address it replaced by an empty page. It
// loads nothing from the ports that the web's fetching rules block.
std::string refusalReason(const std::string& url) {
  static constexpr int kBlockedPorts[] = {
      1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,
      42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,
      111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,  427,
      465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,  563,
      587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045, 4190,
      5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
  int port = -1;
  if (GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    port = g_uri_get_port(uri);
    g_uri_unref(uri);
  }
  if (std::find(std::begin(kBlockedPorts), std::end(kBlockedPorts), port) !=
      std::end(kBlockedPorts)) {
    return "the web engine refuses port " + std::to_string(port) +
           " (a port the web blocks for other services); serve the app on another port";
  }
  return "the web engine refused to load it";
}

// A load replaced by another one, or turned into a download: no failure.
bool isNoFailure(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

constexpr char kResourceError[] = "tessavine-error";

std::string cannotLoadLine(const char* uri, const std::string& why) {
  return "tessavine: cannot load " + BoundedForLog(PrintableForLog(uri ? uri : "?")) + ": " +
         BoundedForLog(PrintableForLog(why)) + "\n";
}

// An HTTP error status with its reason ("404 Not Found"); empty for any other status.
std::string errorStatus(WebKitURIResponse* response) {
  guint status = response ? webkit_uri_response_get_status_code(response) : 0;
  if (status < 400)
    return {};
  return std::to_string(status) + " " + soup_status_get_phrase(status);
}

}  // namespace

void WebKitView::loadChanged(int event) {
  const char* uri = webkit_web_view_get_uri(engine_);
  if (event == WEBKIT_LOAD_STARTED) {
    loading_ = uri ? uri : "";
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED)
    return;
  shown_ = true;
  failuresLogged_.clear();
  auto origin = OriginOf(uri ? uri : "");
  pageAllowed_ = origin && *origin == provider_.appOrigin();
  // The engine refuses some addresses without failing the load: it shows an empty
  // page in their place.
  const bool refused = uri && std::string_view(uri) == "about:blank" && loading_ != uri &&
                       OriginOf(loading_) == provider_.appOrigin();
  // A document of the app's origin takes over with its hello, whose message may
  // arrive before or after this commit; nothing may wait for any other document.
  if (!pageAllowed_) {
    forgetDocument();
    if (!refused)
      provider_.log("tessavine: the bridge is closed to " + BoundedForLog(uri ? uri : "?") +
                    " (not the app's origin)\n");
  }
  blankInPlace_ = refused;
  if (refused)
    showLoadError(loading_.c_str(), refusalReason(loading_));
}

bool WebKitView::loadFailed(const char* uri, const GError* error) {
  if (isNoFailure(error))
    return true;
  return loadFailedWith(uri, error->message);
}

bool WebKitView::loadFailedWithTls(const char* uri, unsigned errors) {
  return loadFailedWith(uri, describeTlsErrors(errors));
}

void WebKitView::pageAnswered(void* r) {
  auto* response = static_cast<WebKitURIResponse*>(r);
  // The server's own page for the error is shown, as a browser shows it.
  if (std::string status = errorStatus(response); !status.empty())
    provider_.logRepeated(cannotLoadLine(webkit_uri_response_get_uri(response), status));
}

void WebKitView::resourceLoadStarted(void* r) {
  auto* resource = WEBKIT_WEB_RESOURCE(r);
  // The page's own document: its failures are the load's, reported as such.
  if (resource == webkit_web_view_get_main_resource(engine_))
    return;
  // A resource goes with the engine, which may outlast this view.
  g_signal_connect(resource, "failed",
                   G_CALLBACK(+[](WebKitWebResource* failed, GError* error, gpointer) {
                     if (!isNoFailure(error))
                       g_object_set_data_full(G_OBJECT(failed), kResourceError,
                                              g_strdup(error->message), g_free);
                   }),
                   nullptr);
  g_signal_connect_data(
      resource, "finished", G_CALLBACK(+[](WebKitWebResource* finished, gpointer data) {
        auto view = static_cast<std::weak_ptr<View>*>(data)->lock();
        if (view)
          static_cast<WebKitView&>(*view).resourceFinished(finished);
      }),
      new std::weak_ptr<View>(weak_from_this()),
      +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<View>*>(data); },
      GConnectFlags{});
}

void WebKitView::resourceFinished(void* r) {
  auto* resource = WEBKIT_WEB_RESOURCE(r);
  std::string why;
  if (const auto* error =
          static_cast<const char*>(g_object_get_data(G_OBJECT(resource), kResourceError))) {
    why = error;
  } else {
    why = errorStatus(webkit_web_resource_get_response(resource));
    if (why.empty())
      return;
  }
  std::string line = cannotLoadLine(webkit_web_resource_get_uri(resource), why);
  // Once per document (the engine may ask twice for one image); a page that keeps
  // asking for failing addresses is held to the log's limit on repeats.
  if (failuresLogged_.size() >= kMaxFailuresRemembered)
    failuresLogged_.clear();
  if (failuresLogged_.insert(line).second)
    provider_.logRepeated(line);
}

bool WebKitView::loadFailedWith(const char* uri, const std::string& error) {
  auto origin = OriginOf(uri ? uri : "");
  if (origin && *origin == provider_.appOrigin())
    return showLoadError(uri, error);
  // A top-level page of another origin that failed to load is not replaced by an
  // error page either (which would be committed in its place).
  refuseOtherOrigin(uri);
  return true;
}

void WebKitView::refuseOtherOrigin(const char* uri) {
  std::string target = uri ? uri : "?";
  std::string line =
      "tessavine: refused to navigate to " + BoundedForLog(target) + " (not the app's origin)";
  // The load began at an address of the app's, which redirected out of its origin.
  if (loading_.empty() || OriginOf(loading_) != provider_.appOrigin()) {
    provider_.logRepeated(line + "\n");
    return;
  }
  provider_.logRepeated(line + ", redirected from " + BoundedForLog(loading_) + "\n");
  // A page already showing stays; in an empty window the developer learns why.
  if (shown_)
    return;
  showErrorPage(loading_, "It redirects to <code>" + HtmlEscaped(target) +
                              "</code>, which is not followed: the window shows only pages of "
                              "the app's origin, <code>" +
                              HtmlEscaped(provider_.appOrigin()) + "</code>.");
}

bool WebKitView::showLoadError(const char* uri, const std::string& error) {
  std::string address = uri ? uri : "?";
  provider_.log(cannotLoadLine(uri, error));
  showErrorPage(address, "Error: " + HtmlEscaped(error));
  return true;
}

void WebKitView::showErrorPage(std::string address, const std::string& why) {
  std::string shownAddress = HtmlEscaped(address);
  std::string page = MessagePage("Cannot load " + shownAddress, "Cannot load the app",
                                 {"Address: <code>" + shownAddress + "</code>", why});
  // Shown in the failed page's place, so a reload tries the address again.
  webkit_web_view_load_alternate_html(engine_, page.c_str(), address.c_str(), nullptr);
}

}  // namespace tv::platform
