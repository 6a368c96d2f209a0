#include "platform/web_view/webkit/web_view_webkit.h"

#include <gtk/gtk.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/data_folders/data_folders.h"
#include "platform/web_view/webkit/bridge_script.h"

namespace tv::platform {
namespace {

constexpr char kHandlerName[] = "tessavine";
constexpr char kAppScheme[] = "app";
constexpr char kAppHost[] = "localhost";

std::string randomToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

void finishNotFound(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "Not Found";
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

std::optional<std::string> OriginOf(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri)
    return std::nullopt;
  std::optional<std::string> origin;
  const char* host = g_uri_get_host(uri);
  if (host && *host) {
    std::string scheme = g_uri_get_scheme(uri);
    int port = g_uri_get_port(uri);
    bool defaultPort =
        port == -1 || (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
    gchar* lowerHost = g_ascii_strdown(host, -1);
    origin = scheme + "://" + lowerHost + (defaultPort ? "" : ":" + std::to_string(port));
    g_free(lowerHost);
  }
  g_uri_unref(uri);
  return origin;
}

// A page message whose reply is kept to carry the next lines for the page. Replies
// are built in the received value's own JavaScript context: the UI process never
// creates one of its own.
struct WebKitView::Waiting {
  Waiting(JSCValue* v, WebKitScriptMessageReply* r)
      : value(JSC_VALUE(g_object_ref(v))), reply(webkit_script_message_reply_ref(r)) {}
  Waiting(Waiting&& o) noexcept : value(o.value), reply(o.reply) {
    o.value = nullptr, o.reply = nullptr;
  }
  Waiting(const Waiting&) = delete;
  ~Waiting() {
    if (reply)
      webkit_script_message_reply_unref(reply);
    if (value)
      g_object_unref(value);
  }
  JSCValue* value;
  WebKitScriptMessageReply* reply;
};

struct WebKitView::Applied {
  double alpha = -1;
  bool opaque = true;
  std::optional<Color> background;
  bool first = true;
  // The frame each native subview's widget was last placed at.
  std::map<const void*, Rect> placed;
};

WebKitView::WebKitView(WebKitViewProvider& provider, WebViewConfiguration configuration)
    : WebView(std::move(configuration)),
      provider_(provider),
      token_(randomToken()),
      applied_(std::make_unique<Applied>()) {
  contentManager_ = webkit_user_content_manager_new();
  std::string script = kBridgeScript;
  script.replace(script.find("@TOKEN@"), 7, token_);
  WebKitUserScript* user =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contentManager_, user);
  webkit_user_script_unref(user);
  webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_,
                                                                         kHandlerName, nullptr);
  g_signal_connect(contentManager_, "script-message-with-reply-received::tessavine",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<WebKitView*>(self)->messageReceived(value, reply);
                     return TRUE;
                   }),
                   this);

  engine_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", provider.context(),
                                         "user-content-manager", contentManager_, nullptr));
  g_object_ref_sink(engine_);

  WebKitSettings* settings = webkit_web_view_get_settings(engine_);
  if (const auto& name = this->configuration().applicationNameForUserAgent; name) {
    std::string agent = webkit_settings_get_user_agent(settings);
    webkit_settings_set_user_agent(settings, (agent + " " + *name).c_str());
  }
  webkit_settings_set_enable_developer_extras(settings, FALSE);

  g_signal_connect(engine_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<WebKitView*>(self)->loadChanged(event);
                   }),
                   this);
  g_signal_connect(engine_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                  gpointer self) -> gboolean {
                     return static_cast<WebKitView*>(self)->loadFailed(uri, error);
                   }),
                   this);
  g_signal_connect(engine_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<WebKitView*>(self)->decidePolicy(decision, type);
                   }),
                   this);
  // The shell sets colour, opacity and alpha as plain fields (and animates alpha);
  // the widget follows them each frame while it is on screen.
  gtk_widget_add_tick_callback(
      widget(),
      +[](GtkWidget*, GdkFrameClock*, gpointer self) -> gboolean {
        static_cast<WebKitView*>(self)->applyViewProperties();
        static_cast<WebKitView*>(self)->placeNativeSubviews();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  applyViewProperties();
}

WebKitView::~WebKitView() {
  waiting_.clear();
  g_signal_handlers_disconnect_by_data(contentManager_, this);
  g_signal_handlers_disconnect_by_data(engine_, this);
  if (overlay_)
    g_signal_handlers_disconnect_by_data(overlay_, this);
  webkit_user_content_manager_unregister_script_message_handler(contentManager_, kHandlerName);
  if (window_) {
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  g_object_unref(engine_);
  g_object_unref(contentManager_);
}

GtkWidget* WebKitView::widget() const {
  return GTK_WIDGET(engine_);
}

void WebKitView::loadApp() {
  webkit_web_view_load_uri(engine_, provider_.startUrl().c_str());
}

void WebKitView::showInWindow(const std::string& title, int width, int height) {
  if (window_)
    return;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  // A view that is not opaque shows what lies behind the window.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
    gtk_widget_set_visual(window_, rgba);
  // An overlay lets native subviews (the banner) lie above the page.
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), widget());
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  g_signal_connect(
      overlay_, "get-child-position",
      G_CALLBACK(
          +[](GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer self) -> gboolean {
            return static_cast<WebKitView*>(self)->positionNativeSubview(child, allocation);
          }),
      this);
  // The page is allocated before the overlay places its other children, so they are
  // placed from frames laid out for the page's new size.
  g_signal_connect(engine_, "size-allocate",
                   G_CALLBACK(+[](GtkWidget*, GdkRectangle* allocation, gpointer self) {
                     static_cast<WebKitView*>(self)->engineAllocated(allocation->width,
                                                                     allocation->height);
                   }),
                   this);
  gtk_widget_show_all(window_);
  frame = Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
}

void WebKitView::engineAllocated(int width, int height) {
  Rect allocated{0, 0, static_cast<double>(width), static_cast<double>(height)};
  if (frame == allocated)
    return;
  frame = allocated;
  layoutIfNeeded();
}

void WebKitView::placeNativeSubviews() {
  if (!overlay_)
    return;
  bool moved = false;
  for (const auto& sub : subviews()) {
    auto* child = static_cast<GtkWidget*>(sub->nativeWidget());
    if (!child)
      continue;
    if (!gtk_widget_get_parent(child)) {
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), child);
      moved = true;
    }
    if (gtk_widget_get_visible(child) == sub->hidden)
      gtk_widget_set_visible(child, !sub->hidden);
    auto placed = applied_->placed.find(child);
    moved = moved ||
            (!sub->hidden && (placed == applied_->placed.end() || placed->second != sub->frame));
  }
  if (moved)
    gtk_widget_queue_resize(overlay_);
}

bool WebKitView::positionNativeSubview(GtkWidget* child, void* allocation) {
  for (const auto& sub : subviews()) {
    if (sub->nativeWidget() != child)
      continue;
    const Rect& f = sub->frame;
    applied_->placed[child] = f;
    *static_cast<GdkRectangle*>(allocation) = GdkRectangle{
        static_cast<int>(std::lround(f.x)), static_cast<int>(std::lround(f.y)),
        static_cast<int>(std::lround(f.width)), static_cast<int>(std::lround(f.height))};
    return true;
  }
  return false;
}

void WebKitView::loadChanged(int event) {
  if (event != WEBKIT_LOAD_COMMITTED)
    return;
  const char* uri = webkit_web_view_get_uri(engine_);
  auto origin = OriginOf(uri ? uri : "");
  bool own = origin && *origin == provider_.appOrigin();
  // Lines and replies belong to the document that went away.
  waiting_.clear();
  outbox_.clear();
  pageAllowed_ = own;
  if (!pageAllowed_)
    provider_.log(std::string("tessavine: the bridge is closed to ") + (uri ? uri : "?") +
                  " (not the app's origin)\n");
}

bool WebKitView::loadFailed(const char* uri, const GError* error) {
  auto origin = OriginOf(uri ? uri : "");
  if (origin && *origin == provider_.appOrigin())
    return false;
  // A top-level page of another origin that failed to load is not replaced by an
  // error page either (which would be committed in its place).
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR,
                       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    provider_.log(std::string("tessavine: refused to navigate to ") + (uri ? uri : "?") +
                  " (not the app's origin)\n");
  return true;
}

void WebKitView::messageReceived(JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  if (!pageAllowed_ || text.compare(0, token_.size(), token_) != 0) {
    // Only the top document of the app's origin holds the token.
    const char* uri = webkit_web_view_get_uri(engine_);
    provider_.log(std::string("tessavine: refused a bridge message from ") +
                  (pageAllowed_ ? "a frame of another origin in " : "") + (uri ? uri : "?") + "\n");
    webkit_script_message_reply_return_error_message(reply, "Refused: not the app's origin");
    return;
  }
  waiting_.emplace_back(value, reply);
  std::string_view line = std::string_view(text).substr(token_.size());
  if (!line.empty())
    deliverFromPage(line);
  if (!outbox_.empty())
    flush();
}

void WebKitView::sendToPage(std::string_view line) {
  if (!outbox_.empty())
    outbox_ += '\n';
  outbox_ += line;
  if (!waiting_.empty())
    flush();
}

void WebKitView::flush() {
  Waiting oldest = std::move(waiting_.front());
  waiting_.pop_front();
  JSCValue* batch = jsc_value_new_string(jsc_value_get_context(oldest.value), outbox_.c_str());
  outbox_.clear();
  webkit_script_message_reply_return_value(oldest.reply, batch);
  g_object_unref(batch);
}

bool WebKitView::decidePolicy(void* d, int type) {
  auto* decision = static_cast<WebKitPolicyDecision*>(d);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Navigation decisions do not tell the top frame from a subframe (other origins
    // may be framed); the response of the top frame's document does.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
      return FALSE;
    const char* uri =
        webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    auto origin = OriginOf(uri ? uri : "");
    if (origin && *origin == provider_.appOrigin())
      return FALSE;
    provider_.log(std::string("tessavine: refused to navigate to ") + (uri ? uri : "?") +
                  " (not the app's origin)\n");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    provider_.log(std::string("tessavine: refused to open a new window for ") + (uri ? uri : "?") +
                  "\n");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebKitView::applyViewProperties() {
  Applied& a = *applied_;
  if (!a.first && a.alpha == alpha && a.opaque == opaque && a.background == backgroundColor)
    return;
  a.first = false;
  a.alpha = alpha;
  a.opaque = opaque;
  a.background = backgroundColor;
  Color c = backgroundColor.value_or(Color{1, 1, 1, 1});
  GdkRGBA rgba{c.red, c.green, c.blue, opaque ? 1.0 : c.alpha};
  webkit_web_view_set_background_color(engine_, &rgba);
  gtk_widget_set_opacity(widget(), alpha);
}

WebKitViewProvider::WebKitViewProvider(Options options) : options_(std::move(options)) {
  if (options_.folder) {
    startUrl_ = std::string(kAppScheme) + "://" + kAppHost + "/";
  } else {
    startUrl_ = options_.url;
  }
  appOrigin_ = OriginOf(startUrl_).value_or("");

  // Cookies, local storage and caches in this app's own folders, apart from other apps'.
  auto data = AppDataFolder() / "web";
  auto cache = AppCacheFolder() / "web";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(
      context_, kAppScheme,
      [](WebKitURISchemeRequest* request, gpointer self) { serveThunk(request, self); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

WebKitViewProvider::~WebKitViewProvider() {
  g_object_unref(context_);
}

std::shared_ptr<WebView> WebKitViewProvider::makeWebView(WebViewConfiguration configuration) {
  return std::make_shared<WebKitView>(*this, std::move(configuration));
}

void WebKitViewProvider::log(std::string_view text) const {
  if (options_.log) {
    options_.log(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void WebKitViewProvider::serveThunk(void* request, void* self) {
  static_cast<WebKitViewProvider*>(self)->serve(request);
}

void WebKitViewProvider::serve(void* r) {
  auto* request = static_cast<WebKitURISchemeRequest*>(r);
  std::optional<std::filesystem::path> file;
  if (options_.folder) {
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (uri) {
      const char* host = g_uri_get_host(uri);
      if (host && g_ascii_strcasecmp(host, kAppHost) == 0)
        file = options_.folder->resolve(g_uri_get_path(uri));
      g_uri_unref(uri);
    }
  }
  std::string body;
  if (file) {
    std::ifstream in(*file, std::ios::binary);
    if (in) {
      body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      file.reset();
    }
  }
  if (!file)
    return finishNotFound(request);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, AppFolder::mimeType(*file).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace tv::platform
