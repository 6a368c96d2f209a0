#include "platform/web_view/webkit/web_authentication_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

namespace tv::platform {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class WebKitAuthenticationSession final
    : public WebAuthenticationSession,
      public std::enable_shared_from_this<WebKitAuthenticationSession> {
 public:
  WebKitAuthenticationSession(WebKitViewProvider& provider,
                              std::string url,
                              std::string scheme,
                              Completion completion)
      : WebAuthenticationSession(std::move(url), std::move(scheme), std::move(completion)),
        provider_(provider) {}

  ~WebKitAuthenticationSession() override { close(); }

  bool start() override {
    if (started_)
      return false;
    // Only web pages are shown, and only with a callback scheme to end on.
    auto scheme = lower(url().substr(0, url().find(':')));
    if (url().find(':') == std::string::npos || (scheme != "https" && scheme != "http") ||
        callbackURLScheme().empty())
      return false;
    started_ = true;

    WebKitWebContext* context = prefersEphemeralWebBrowserSession
                                    ? webkit_web_context_new_ephemeral()
                                    : WEBKIT_WEB_CONTEXT(g_object_ref(provider_.context()));
    engine_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
    g_object_unref(context);
    g_signal_connect(engine_, "decide-policy", G_CALLBACK(&DecidePolicy), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    gtk_window_set_title(GTK_WINDOW(window_), "Sign in");
    gtk_window_set_default_size(GTK_WINDOW(window_), 480, 640);
    if (auto* app = GTK_APPLICATION(g_application_get_default()))
      if (GtkWindow* parent = gtk_application_get_active_window(app)) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
        gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
      }
    g_signal_connect(window_, "delete-event", G_CALLBACK(&Closed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(engine_));
    gtk_widget_show_all(window_);

    self_ = shared_from_this();
    webkit_web_view_load_uri(engine_, url().c_str());
    return true;
  }

  void cancel() override {
    releaseCompletion();
    end();
  }

 private:
  static gboolean DecidePolicy(WebKitWebView*,
                               WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type,
                               gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    auto colon = target.find(':');
    auto* self = static_cast<WebKitAuthenticationSession*>(data);
    if (colon == std::string::npos ||
        lower(target.substr(0, colon)) != lower(self->callbackURLScheme()))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    // Ended from the main loop, not inside the engine's own signal.
    self->finishSoon(std::move(target), std::nullopt);
    return TRUE;
  }

  static gboolean Closed(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebKitAuthenticationSession*>(data)->finishSoon(
        std::nullopt, Error{kWebAuthenticationSessionErrorDomain,
                            kWebAuthenticationSessionErrorCanceledLogin, "The user cancelled."});
    return TRUE;
  }

  void finishSoon(std::optional<std::string> callbackURL, std::optional<Error> error) {
    if (ending_)
      return;
    ending_ = true;
    std::weak_ptr<WebKitAuthenticationSession> weak = weak_from_this();
    auto* pending = new std::function<void()>(
        [weak, callbackURL = std::move(callbackURL), error = std::move(error)]() mutable {
          if (auto self = weak.lock()) {
            self->end();
            self->complete(std::move(callbackURL), std::move(error));
          }
        });
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer f) -> gboolean {
          (*static_cast<std::function<void()>*>(f))();
          return G_SOURCE_REMOVE;
        },
        pending, +[](gpointer f) { delete static_cast<std::function<void()>*>(f); });
  }

  // Closes the window; the session lets go of itself (after the caller's frame).
  void end() {
    ending_ = true;
    close();
    if (auto self = std::move(self_))
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
          new std::shared_ptr<WebKitAuthenticationSession>(std::move(self)),
          +[](gpointer p) {
            delete static_cast<std::shared_ptr<WebKitAuthenticationSession>*>(p);
          });
  }

  void close() {
    if (engine_) {
      g_signal_handlers_disconnect_by_data(engine_, this);
      webkit_web_view_stop_loading(engine_);
    }
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
      g_object_unref(window_);
      window_ = nullptr;
    }
    if (engine_) {
      g_object_unref(engine_);
      engine_ = nullptr;
    }
  }

  WebKitViewProvider& provider_;
  WebKitWebView* engine_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool started_ = false;
  bool ending_ = false;
  std::shared_ptr<WebKitAuthenticationSession> self_;
};

}  // namespace

std::shared_ptr<WebAuthenticationSession> WebKitAuthenticationSessions::makeSession(
    std::string url,
    std::string callbackURLScheme,
    WebAuthenticationSession::Completion completion) {
  return std::make_shared<WebKitAuthenticationSession>(
      provider_, std::move(url), std::move(callbackURLScheme), std::move(completion));
}

}  // namespace tv::platform
