#include "platform/web_view/webkit/web_view_webkit.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <openssl/rand.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/core/text.h"
#include "platform/data_folders/data_folders.h"
#include "platform/web_view/webkit/bridge_script.h"

namespace tv::platform {
namespace {

constexpr char kHandlerName[] = "tessavine";
constexpr char kAppScheme[] = "app";
constexpr char kAppHost[] = "localhost";
// Hexadecimal digits of the id each document's bridge gives itself.
constexpr std::size_t kDocumentIdLength = 16;
constexpr guint kRepeatWindowMs = 1000;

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

// A console message or uncaught error of the page as one entry of the log: its text
// whole up to kMaxPageTextBytes, then cut with its size; each line after the first
// indented, so that none reads as a line of the shell's own.
std::string pageEntry(std::string_view text) {
  std::string bounded = BoundedForLog(PrintableForLog(text), WebKitView::kMaxPageTextBytes);
  std::string entry = "tessavine: page ";
  entry.reserve(entry.size() + bounded.size() + 1);
  for (char c : bounded) {
    entry += c;
    if (c == '\n')
      entry += "  ";
  }
  entry += '\n';
  return entry;
}

// The content type a file is served with: shared-mime-info's answer from its name
// (and, for a name that does not tell, its first bytes); text in UTF-8. A few web
// types come first, which the database lacks or gives to other programs (".otf").
std::string contentTypeOf(const std::filesystem::path& file, std::string_view body) {
  static constexpr std::pair<std::string_view, const char*> kWebTypes[] = {
      {".wasm", "application/wasm"},
      {".map", "application/json; charset=utf-8"},
      {".webmanifest", "application/manifest+json; charset=utf-8"},
      {".otf", "font/otf"},
  };
  std::string extension = file.extension().string();
  for (const auto& [suffix, type] : kWebTypes) {
    if (g_ascii_strcasecmp(extension.c_str(), std::string(suffix).c_str()) == 0)
      return type;
  }
  gboolean uncertain = FALSE;
  gchar* type =
      g_content_type_guess(file.filename().c_str(), reinterpret_cast<const guchar*>(body.data()),
                           std::min<std::size_t>(body.size(), 4096), &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  if (type && g_content_type_is_a(type, "text/plain"))
    result += "; charset=utf-8";
  g_free(mime);
  g_free(type);
  return result;
}

// Finishes `request` with a response of its own headers: Content-Type, Content-Length
// and, for a redirect, Location.
void finish(WebKitURISchemeRequest* request,
            guint status,
            const char* reason,
            std::string body,
            const std::string& contentType,
            const std::string& location = {}) {
  gsize size = body.size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
  soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  if (!location.empty())
    soup_message_headers_replace(headers, "Location", location.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Whether the request is for a document (a navigation asks for HTML by name).
bool acceptsHtml(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* accept = headers ? soup_message_headers_get_one(headers, "Accept") : nullptr;
  return accept && std::string_view(accept).find("text/html") != std::string_view::npos;
}

void finishNotFound(WebKitURISchemeRequest* request) {
  finish(request, 404, "Not Found", "Not Found", "text/plain; charset=utf-8");
}

}  // namespace

std::string HtmlEscaped(std::string_view text) {
  gchar* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out = markup;
  g_free(markup);
  return out;
}

std::string PrintableForLog(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f)
      c = '?';
  }
  return out;
}

std::string MessagePage(std::string_view title,
                        std::string_view heading,
                        std::initializer_list<std::string> paragraphs) {
  std::string page = "<!doctype html><meta charset=\"utf-8\"><title>";
  page.append(title);
  page +=
      "</title><style>html, body { color-scheme: light; background: #f6f5f4; color: #1c1c1c } "
      "body { font: 16px/1.5 sans-serif; margin: 2rem; overflow-wrap: anywhere } "
      "h1 { font-size: 1.4rem }</style><body><h1>";
  page.append(heading);
  page += "</h1>";
  for (const auto& paragraph : paragraphs)
    page += "<p>" + paragraph + "</p>";
  return page;
}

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

struct WebKitView::Held {
  std::uint64_t sequence;
  Waiting message;
};

struct WebKitView::Applied {
  double alpha = -1;
  bool opaque = true;
  std::optional<Color> background;
  bool first = true;
  // The frame each native subview's widget was last placed at.
  std::map<const void*, Rect> placed;
  // The window's background colour as its style has it; the style's provider.
  bool windowStyled = false;
  std::optional<Color> windowBackground;
  GtkCssProvider* windowStyle = nullptr;
  // An animation's change of alpha, shown over its duration (monotonic microseconds).
  struct Fade {
    double from, to;
    std::int64_t start, length;
  };
  std::optional<Fade> fade;
  double alphaBeforeAnimation = 1;

  ~Applied() {
    if (windowStyle)
      g_object_unref(windowStyle);
  }
  // Alpha at time `now` while the fade runs, eased in and out as view animations are
  // by default; absent once it has ended.
  std::optional<double> fadedAlpha(std::int64_t now) const {
    if (!fade || fade->length <= 0 || now >= fade->start + fade->length)
      return std::nullopt;
    double t = std::max(0.0, static_cast<double>(now - fade->start) / fade->length);
    return fade->from + (fade->to - fade->from) * t * t * (3 - 2 * t);
  }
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
  // A document kept in the back-forward cache would come back with a bridge that
  // native has already let go; history navigation loads documents afresh instead.
  webkit_settings_set_enable_page_cache(settings, FALSE);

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
  g_signal_connect(engine_, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, char* uri, GTlsCertificate*,
                                  GTlsCertificateFlags errors, gpointer self) -> gboolean {
                     return static_cast<WebKitView*>(self)->loadFailedWithTls(uri, errors);
                   }),
                   this);
  g_signal_connect(engine_, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                  gpointer self) {
                     static_cast<WebKitView*>(self)->resourceLoadStarted(resource);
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
      +[](GtkWidget*, GdkFrameClock* clock, gpointer self) -> gboolean {
        static_cast<WebKitView*>(self)->applyViewProperties(gdk_frame_clock_get_frame_time(clock));
        static_cast<WebKitView*>(self)->placeNativeSubviews();
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
  applyViewProperties(g_get_monotonic_time());
}

WebKitView::~WebKitView() {
  held_.clear();
  waiting_.reset();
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
  // Before the page paints, what shows is the window's own background.
  applyWindowBackground();
  gtk_widget_show_all(window_);
  frame = Rect{0, 0, static_cast<double>(width), static_cast<double>(height)};
}

void WebKitView::applyWindowBackground() {
  Window* w = window();
  std::optional<Color> colour = w ? w->backgroundColor : std::nullopt;
  Applied& a = *applied_;
  if (!window_ || (a.windowStyled && a.windowBackground == colour))
    return;
  a.windowStyled = true;
  a.windowBackground = colour;
  GtkStyleContext* style = gtk_widget_get_style_context(window_);
  if (a.windowStyle) {
    gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(a.windowStyle));
    g_object_unref(a.windowStyle);
    a.windowStyle = nullptr;
  }
  if (!colour)
    return;
  auto channel = [](double v) {
    return std::to_string(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  char alpha[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(alpha, sizeof alpha, "%.3f", std::clamp(colour->alpha, 0.0, 1.0));
  std::string css = "window { background-color: rgba(" + channel(colour->red) + ", " +
                    channel(colour->green) + ", " + channel(colour->blue) + ", " + alpha + "); }";
  a.windowStyle = gtk_css_provider_new();
  gtk_css_provider_load_from_data(a.windowStyle, css.c_str(), -1, nullptr);
  // A provider on the window's own style reaches the window alone, not its children.
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(a.windowStyle),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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

void WebKitView::messageReceived(JSCValue* value, WebKitScriptMessageReply* reply) {
  // As bytes: a NUL inside the text stays in it, for the wire to refuse, instead of
  // ending it there.
  std::string text;
  if (jsc_value_is_string(value)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    text.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (!pageAllowed_ || text.compare(0, token_.size(), token_) != 0) {
    // Only the top document of the app's origin holds the token. The empty page that
    // the engine showed in place of a refused address says hello too; its refusal
    // would only hide the reason, already logged.
    const char* uri = webkit_web_view_get_uri(engine_);
    if (!blankInPlace_)
      provider_.logRepeated(std::string("tessavine: refused a bridge message from ") +
                            (pageAllowed_ ? "a frame of another origin in " : "") +
                            BoundedForLog(uri ? uri : "?") + "\n");
    webkit_script_message_reply_return_error_message(reply, "Refused: not the app's origin");
    return;
  }
  std::string_view rest = std::string_view(text).substr(token_.size());
  if (rest.size() < kDocumentIdLength + 1) {
    webkit_script_message_reply_return_error_message(reply, "Refused: malformed message");
    return;
  }
  std::string_view document = rest.substr(0, kDocumentIdLength);
  char kind = rest[kDocumentIdLength];
  std::string_view line = rest.substr(kDocumentIdLength + 1);
  Waiting message(value, reply);
  if (kind == 'h' && document != document_) {
    // A new document shows: what was waiting for the one before it is dropped.
    forgetDocument();
    document_ = document;
  } else if (document != document_) {
    webkit_script_message_reply_return_error_message(reply,
                                                     "Refused: the document is no longer shown");
    return;
  }
  switch (kind) {
    case 'h':
    case 'm': {
      std::uint64_t sequence = nextSequence_++;
      held_.push_back(Held{sequence, std::move(message)});
      // By the time the call has been handled, its answer (when it has one at once) is
      // on its way to the main queue ahead of this, and has usually released the
      // message already.
      deliverFromPage(line, [&main = Device::current().mainQueue(), weak = weak_from_this(),
                             answered = answeredThrough_, sequence] {
        if (answered->load(std::memory_order_acquire) >= sequence)
          return;
        main.postTask([weak, sequence] {
          if (auto view = weak.lock())
            static_cast<WebKitView&>(*view).handled(sequence);
        });
      });
      return;
    }
    case 'c':
      provider_.log(pageEntry(line));
      break;
    case 'w':
      if (waiting_)
        answer(*waiting_);
      if (outbox_.empty()) {
        waiting_ = std::make_unique<Waiting>(std::move(message));
        return;
      }
      waiting_.reset();
      break;
    default:
      webkit_script_message_reply_return_error_message(reply, "Refused: malformed message");
      return;
  }
  answer(message);
}

void WebKitView::handled(std::uint64_t sequence) {
  while (!held_.empty() && held_.front().sequence <= sequence)
    answerOldestHeld();
}

void WebKitView::answerOldestHeld() {
  answer(held_.front().message);
  answeredThrough_->store(held_.front().sequence, std::memory_order_release);
  held_.pop_front();
}

void WebKitView::forgetDocument() {
  for (const Held& held : held_) {
    webkit_script_message_reply_return_error_message(held.message.reply,
                                                     "Refused: the document is no longer shown");
  }
  held_.clear();
  if (waiting_) {
    webkit_script_message_reply_return_error_message(waiting_->reply,
                                                     "Refused: the document is no longer shown");
    waiting_.reset();
  }
  document_.clear();
  outbox_.clear();
}

void WebKitView::sendToPage(std::string_view line) {
  if (!outbox_.empty())
    outbox_ += '\n';
  outbox_ += line;
  // The oldest open call most likely asked for this line; a reply to a call's own
  // message spares the page sending another one to wait with.
  while (!outbox_.empty() && !held_.empty())
    answerOldestHeld();
  if (!outbox_.empty() && waiting_) {
    auto kept = std::move(waiting_);
    answer(*kept);
  }
}

void WebKitView::answer(const Waiting& message) {
  std::size_t end = outbox_.size();
  if (end > kMaxReplyBytes) {
    // Whole lines up to the bound; one longer line goes alone.
    std::size_t cut = outbox_.rfind('\n', kMaxReplyBytes);
    end = cut != std::string::npos ? cut : outbox_.find('\n');
    if (end == std::string::npos)
      end = outbox_.size();
  }
  largestReply_ = std::max(largestReply_, end);
  GBytes* bytes = g_bytes_new(outbox_.data(), end);
  JSCValue* batch = jsc_value_new_string_from_bytes(jsc_value_get_context(message.value), bytes);
  g_bytes_unref(bytes);
  outbox_.erase(0, end < outbox_.size() ? end + 1 : end);
  webkit_script_message_reply_return_value(message.reply, batch);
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
    if (origin && *origin == provider_.appOrigin()) {
      pageAnswered(webkit_response_policy_decision_get_response(response));
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    refuseOtherOrigin(uri);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    provider_.logRepeated("tessavine: refused to open a new window for " +
                          BoundedForLog(uri ? uri : "?") + "\n");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void WebKitView::willAnimate() {
  applied_->alphaBeforeAnimation = alpha;
}

void WebKitView::didAnimate(double duration) {
  Applied& a = *applied_;
  if (alpha == a.alphaBeforeAnimation || !(duration > 0))
    return;
  std::int64_t now = g_get_monotonic_time();
  // A fade still running goes on from where it is.
  double from = a.fadedAlpha(now).value_or(a.alphaBeforeAnimation);
  a.fade = Applied::Fade{from, alpha, now, static_cast<std::int64_t>(duration * 1e6)};
}

void WebKitView::applyViewProperties(std::int64_t now) {
  Applied& a = *applied_;
  applyWindowBackground();
  // A change made outside an animation ends the fade.
  if (a.fade && a.fade->to != alpha)
    a.fade.reset();
  std::optional<double> faded = a.fadedAlpha(now);
  if (!faded)
    a.fade.reset();
  double shown = faded.value_or(alpha);
  if (!a.first && a.alpha == shown && a.opaque == opaque && a.background == backgroundColor)
    return;
  a.first = false;
  a.alpha = shown;
  a.opaque = opaque;
  a.background = backgroundColor;
  // The engine's background colour is the ground of a page that sets none: an opaque
  // view keeps the web's white there, and only a view that is not opaque shows its own
  // colour through the page.
  Color c = opaque ? Color{1, 1, 1, 1} : backgroundColor.value_or(Color::clear());
  GdkRGBA rgba{c.red, c.green, c.blue, c.alpha};
  webkit_web_view_set_background_color(engine_, &rgba);
  gtk_widget_set_opacity(widget(), shown);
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
  if (repeatTimer_)
    g_source_remove(repeatTimer_);
  reportRepeats();
  g_object_unref(context_);
}

std::shared_ptr<WebView> WebKitViewProvider::makeWebView(WebViewConfiguration configuration) {
  auto view = std::make_shared<WebKitView>(*this, std::move(configuration));
  ViewAnimator::current().addAnimatedView(view);
  return view;
}

void WebKitViewProvider::log(std::string_view text) const {
  if (options_.log) {
    options_.log(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void WebKitViewProvider::logRepeated(const std::string& text) {
  auto [it, first] = repeats_.try_emplace(text, 0);
  if (!first) {
    ++it->second;
    return;
  }
  log(text);
  if (!repeatTimer_) {
    repeatTimer_ = g_timeout_add(
        kRepeatWindowMs,
        +[](gpointer self) -> gboolean {
          auto* provider = static_cast<WebKitViewProvider*>(self);
          if (provider->reportRepeats())
            return G_SOURCE_CONTINUE;
          provider->repeatTimer_ = 0;
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

// Logs the count of each text held back in the second that ended. A text that came
// again stays held back for the next second; the others may be logged at once again.
// Returns whether any text is still held back.
bool WebKitViewProvider::reportRepeats() {
  for (auto it = repeats_.begin(); it != repeats_.end();) {
    if (it->second == 0) {
      it = repeats_.erase(it);
      continue;
    }
    std::string_view text = it->first;
    if (!text.empty() && text.back() == '\n')
      text.remove_suffix(1);
    log(std::string(text) + " (" + std::to_string(it->second) + " more times)\n");
    it->second = 0;
    ++it;
  }
  return !repeats_.empty();
}

void WebKitViewProvider::serveThunk(void* request, void* self) {
  static_cast<WebKitViewProvider*>(self)->serve(request);
}

void WebKitViewProvider::serve(void* r) {
  auto* request = static_cast<WebKitURISchemeRequest*>(r);
  std::optional<std::filesystem::path> file;
  std::string directory;  // a folder asked for without its trailing slash
  if (options_.folder) {
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (uri) {
      const char* host = g_uri_get_host(uri);
      if (host && g_ascii_strcasecmp(host, kAppHost) == 0) {
        std::string path = g_uri_get_path(uri);
        file = options_.folder->resolve(path);
        if (!file && !path.empty() && path.back() != '/' && options_.folder->resolve(path + "/")) {
          const char* query = g_uri_get_query(uri);
          directory = path + "/" + (query ? std::string("?") + query : "");
        }
      }
      g_uri_unref(uri);
    }
  }
  if (!directory.empty()) {
    // A folder without its trailing slash: a document moves to the folder itself, so
    // that its relative addresses resolve there; other requests get its index.
    if (acceptsHtml(request)) {
      std::string page =
          "<!doctype html><meta http-equiv=\"refresh\" content=\"0; url=" + HtmlEscaped(directory) +
          "\">";
      return finish(request, 200, "OK", page, "text/html; charset=utf-8");
    }
    file = options_.folder->resolve(directory.substr(0, directory.find('?')));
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
  std::string type = contentTypeOf(*file, body);
  finish(request, 200, "OK", std::move(body), type);
}

}  // namespace tv::platform
