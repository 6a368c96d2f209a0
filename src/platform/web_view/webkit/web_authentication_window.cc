/*
 * Shows a sign-in page in its own GTK window with a WebKit view. The session ends when the page
 * navigates to the callback scheme or the user cancels. start builds the engine and window and
 * connects their signals with the raw session as data. It then keeps a strong reference to itself
 * in self_ and loads the URL. DecidePolicy catches the callback navigation, and Cancel or closing
 * the window reports a cancelled-login error. Both go through finishSoon, which closes the window
 * and calls complete from an idle callback. The free functions decide what the header shows: the
 * host, its site part, and whether the connection is secure.
 */
#include "platform/web_view/webkit/web_authentication_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

#include "platform/url/url_components.h"

namespace tv::platform {
namespace {

// Each byte goes through unsigned char, because std::tolower on a negative char is undefined.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Lower case; empty when the text has no ":".
std::string schemeOf(std::string_view uri) {
  auto colon = uri.find(':');
  return colon == std::string_view::npos ? "" : lower(std::string(uri.substr(0, colon)));
}

constexpr char kCancelled[] = "The user cancelled.";

// enable_shared_from_this backs self_ and the weak pointer in finishSoon, so a session must be
// owned by a shared_ptr, as makeSession does.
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

  // Closing in the destructor disconnects every handler that carries this, so no signal reaches a
  // freed session.
  ~WebKitAuthenticationSession() override { close(); }

  bool start() override {
    // started_ is never reset, so a session runs at most once.
    if (started_)
      return false;
    // Only web pages are shown, and only with a callback scheme to end on.
    auto scheme = schemeOf(url());
    // An empty callback scheme is refused because DecidePolicy would then match any target without
    // a colon.
    if ((scheme != "https" && scheme != "http") || callbackURLScheme().empty())
      return false;
    started_ = true;

    // An ephemeral session gets a fresh context of its own; otherwise the provider's context is
    // shared. Either way the session holds one reference, which is dropped just after the view is
    // created with it.
    WebKitWebContext* context = prefersEphemeralWebBrowserSession
                                    ? webkit_web_context_new_ephemeral()
                                    : WEBKIT_WEB_CONTEXT(g_object_ref(provider_.context()));
    // Sinking the floating reference gives the session its own hold on the view, separate from the
    // window's. close releases that hold last.
    engine_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr)));
    g_object_unref(context);
    g_signal_connect(engine_, "decide-policy", G_CALLBACK(&DecidePolicy), this);
    g_signal_connect(engine_, "load-changed", G_CALLBACK(&LoadChanged), this);
    g_signal_connect(engine_, "load-failed", G_CALLBACK(&LoadFailed), this);
    g_signal_connect(engine_, "load-failed-with-tls-errors", G_CALLBACK(&LoadFailedWithTls), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The extra reference keeps window_ valid until close destroys and releases it.
    g_object_ref_sink(window_);
    gtk_window_set_default_size(GTK_WINDOW(window_), 480, 640);
    // The window is made modal over the app only when a default GtkApplication has an active
    // window; otherwise it stands alone.
    if (auto* app = GTK_APPLICATION(g_application_get_default()))
      if (GtkWindow* parent = gtk_application_get_active_window(app)) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), parent);
        gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
      }
    // Closed returns TRUE, so GTK does not destroy the window itself; destruction happens in
    // close.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&Closed), this);
    gtk_window_set_titlebar(GTK_WINDOW(window_), makeHeader());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(engine_));
    gtk_widget_show_all(window_);

    // self_ keeps the session alive while its window is open, even if the caller drops its
    // pointer. It is set only once start can no longer fail.
    self_ = shared_from_this();
    webkit_web_view_load_uri(engine_, url().c_str());
    return true;
  }

  // Cancel calls releaseCompletion and then ends. Because end sets ending_, a later finishSoon
  // does nothing, so no finish is queued from here.
  void cancel() override {
    releaseCompletion();
    end();
  }

 private:
  // Cancel at the start; the host above the connection's state in the middle, with a
  // lock at the end.
  GtkWidget* makeHeader() {
    // Every widget made here belongs to the window; close clears these pointers when it destroys
    // it.
    header_ = GTK_HEADER_BAR(gtk_header_bar_new());
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    g_signal_connect(cancel, "clicked", G_CALLBACK(&CancelClicked), this);
    gtk_header_bar_pack_start(header_, cancel);
    lock_ = GTK_IMAGE(gtk_image_new());
    gtk_header_bar_pack_end(header_, GTK_WIDGET(lock_));
    // The header bar's own title gives way at its end, where the site is named.
    host_ = GTK_LABEL(gtk_label_new(nullptr));
    gtk_widget_set_name(GTK_WIDGET(host_), "sign-in-host");
    gtk_label_set_single_line_mode(host_, TRUE);
    // The host is cut at its start so its end, the site, stays visible; the state label below is
    // cut at its end.
    gtk_label_set_ellipsize(host_, PANGO_ELLIPSIZE_START);
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(host_)), "title");
    state_ = GTK_LABEL(gtk_label_new(nullptr));
    gtk_widget_set_name(GTK_WIDGET(state_), "sign-in-state");
    gtk_label_set_single_line_mode(state_, TRUE);
    gtk_label_set_ellipsize(state_, PANGO_ELLIPSIZE_END);
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(state_));
    gtk_style_context_add_class(style, "subtitle");
    gtk_style_context_add_class(style, "dim-label");
    GtkWidget* title = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(title, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(title), GTK_WIDGET(host_), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(title), GTK_WIDGET(state_), FALSE, FALSE, 0);
    gtk_header_bar_set_custom_title(header_, title);
    // Nothing is on screen before the first page commits.
    showHost(SignInHostOf(url()));
    gtk_label_set_text(state_, "Loading…");
    return GTK_WIDGET(header_);
  }

  // The site at full strength, the rest of the host before it dimmed.
  void showHost(const std::string& host) {
    // Both parts are escaped because they become Pango markup. With the public suffix list,
    // "accounts.example.com" shows "accounts." dimmed to 60% before "example.com".
    SignInSite parts = SignInSiteOf(host);
    gchar* rest = g_markup_escape_text(parts.rest.c_str(), -1);
    gchar* site = g_markup_escape_text(parts.site.c_str(), -1);
    std::string markup = parts.rest.empty()
                             ? std::string(site)
                             : std::string("<span fgalpha=\"60%\">") + rest + "</span>" + site;
    g_free(rest);
    g_free(site);
    gtk_label_set_markup(host_, markup.c_str());
  }

  // The header names the page on screen, so it changes when a page replaces it (its
  // certificate is known from then on). A page still loading has not replaced it, and
  // a navigation within the page keeps its host.
  void showPage() {
    // Before the engine has any URI, the requested URL stands in for it.
    const char* uri = webkit_web_view_get_uri(engine_);
    std::string address = uri ? uri : url();
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = {};
    // The page counts as secure only when the engine reports TLS info with a certificate, no error
    // flags, and the scheme is https.
    bool known = webkit_web_view_get_tls_info(engine_, &certificate, &errors);
    bool secure =
        SignInConnectionOf(address, known && certificate, errors) == SignInConnection::kSecure;
    showHost(SignInHostOf(address));
    gtk_label_set_text(state_, secure ? "Secure" : "Not secure");
    gtk_image_set_from_icon_name(lock_,
                                 secure ? "channel-secure-symbolic" : "channel-insecure-symbolic",
                                 GTK_ICON_SIZE_BUTTON);
  }

  static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED)
      static_cast<WebKitAuthenticationSession*>(data)->showPage();
  }

  static gboolean LoadFailed(WebKitWebView*,
                             WebKitLoadEvent,
                             char* uri,
                             GError* error,
                             gpointer data) {
    auto* self = static_cast<WebKitAuthenticationSession*>(data);
    // A load replaced by another, stopped for the callback or turned into a download
    // is no failure.
    bool replaced =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
    // Once ending_ is set, stopping the load for the callback or a close may still report
    // failures, and those show no error page. Returning TRUE keeps WebKit's own error page from
    // appearing.
    if (!replaced && !self->ending_)
      self->showLoadError(uri, error->message);
    return TRUE;
  }

  static gboolean LoadFailedWithTls(WebKitWebView*,
                                    char* uri,
                                    GTlsCertificate*,
                                    GTlsCertificateFlags,
                                    gpointer data) {
    auto* self = static_cast<WebKitAuthenticationSession*>(data);
    if (!self->ending_)
      self->showLoadError(uri,
                          "The site's certificate is not valid, so the connection to it "
                          "cannot be trusted.");
    return TRUE;
  }

  // Loading the error page with the failed address as its base keeps the header naming that
  // address, because the next commit reads it back.
  void showLoadError(const char* uri, const std::string& reason) {
    std::string address = uri ? uri : url();
    // In the failed page's place: its address stays the page's, for the header.
    webkit_web_view_load_alternate_html(
        engine_, SignInErrorPage(SignInHostOf(address), reason).c_str(), address.c_str(), nullptr);
  }

  static void CancelClicked(GtkButton*, gpointer data) {
    static_cast<WebKitAuthenticationSession*>(data)->userCancelled();
  }

  static gboolean DecidePolicy(WebKitWebView*,
                               WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type,
                               gpointer data) {
    // Response decisions keep WebKit's default; only navigation and new-window actions are checked
    // against the callback scheme.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    auto* self = static_cast<WebKitAuthenticationSession*>(data);
    if (schemeOf(target) != lower(self->callbackURLScheme()))
      return FALSE;
    // Ignoring the decision means the engine never tries to load the callback address itself.
    webkit_policy_decision_ignore(decision);
    // Ended from the main loop, not inside the engine's own signal.
    self->finishSoon(std::move(target), std::nullopt);
    return TRUE;
  }

  static gboolean Closed(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WebKitAuthenticationSession*>(data)->userCancelled();
    return TRUE;
  }

  void userCancelled() {
    finishSoon(std::nullopt, Error{kWebAuthenticationSessionErrorDomain,
                                   kWebAuthenticationSessionErrorCanceledLogin, kCancelled});
  }

  // The first call wins, and later clicks, closes or callbacks are dropped. Setting ending_ at
  // once also silences the load failures that follow.
  void finishSoon(std::optional<std::string> callbackURL, std::optional<Error> error) {
    if (ending_)
      return;
    ending_ = true;
    // The idle callback holds only a weak pointer, so nothing runs if the session is gone by then.
    // The heap function is deleted by the destroy notify whether or not it ran.
    std::weak_ptr<WebKitAuthenticationSession> weak = weak_from_this();
    auto* pending = new std::function<void()>(
        [weak, callbackURL = std::move(callbackURL), error = std::move(error)]() mutable {
          if (auto self = weak.lock()) {
            // The window is closed before complete runs, so the caller never sees it still open.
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
    // end also sets ending_, so a cancel blocks any later finishSoon.
    ending_ = true;
    close();
    // The last strong reference is moved into an idle source that does nothing else, so the
    // session is released after the current callback returns rather than inside it.
    if (auto self = std::move(self_))
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
          new std::shared_ptr<WebKitAuthenticationSession>(std::move(self)),
          +[](gpointer p) {
            delete static_cast<std::shared_ptr<WebKitAuthenticationSession>*>(p);
          });
  }

  // close is idempotent, running safely from cancel, end and the destructor.
  void close() {
    if (engine_) {
      // Handlers are disconnected before stopping the load, so the failure that stop triggers
      // never reaches this session.
      g_signal_handlers_disconnect_by_data(engine_, this);
      webkit_web_view_stop_loading(engine_);
    }
    if (window_) {
      g_signal_handlers_disconnect_by_data(window_, this);
      // The window, which contains the view, is destroyed first. engine_ stays valid through its
      // own reference until it is released just below.
      gtk_widget_destroy(window_);
      g_object_unref(window_);
      window_ = nullptr;
      header_ = nullptr;
      lock_ = nullptr;
      host_ = nullptr;
      state_ = nullptr;
    }
    if (engine_) {
      g_object_unref(engine_);
      engine_ = nullptr;
    }
  }

  // provider_ is a reference, so the provider must outlive every session it makes.
  WebKitViewProvider& provider_;
  WebKitWebView* engine_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkHeaderBar* header_ = nullptr;  // owned by the window
  GtkImage* lock_ = nullptr;        // owned by the window
  GtkLabel* host_ = nullptr;        // owned by the window
  GtkLabel* state_ = nullptr;       // owned by the window
  bool started_ = false;
  bool ending_ = false;
  std::shared_ptr<WebKitAuthenticationSession> self_;
};

}  // namespace

// The result is secure only for https with a certificate and zero error flags; http with a
// certificate is not secure.
SignInConnection SignInConnectionOf(std::string_view uri,
                                    bool hasCertificate,
                                    unsigned certificateErrors) {
  return schemeOf(uri) == "https" && hasCertificate && certificateErrors == 0
             ? SignInConnection::kSecure
             : SignInConnection::kNotSecure;
}

std::string SignInHostOf(std::string_view uri) {
  auto components = URLComponents::Parse(uri);
  if (components && components->host() && !components->host()->empty())
    return lower(*components->host());
  // Never the rest of such an address: it could spell any host.
  return schemeOf(uri) + ":";
}

SignInSite SignInSiteOf(std::string_view host) {
  std::string name(host);
  GError* error = nullptr;
  // The site starts where libsoup's base domain starts inside name, so the text before that offset
  // is the dimmed rest.
  if (const char* base = soup_tld_get_base_domain(name.c_str(), &error))
    return {name.substr(0, static_cast<std::size_t>(base - name.c_str())), base};
  // Only an unknown suffix gets the fallback below; any other libsoup failure shows the host
  // whole.
  const bool unknownSuffix = g_error_matches(error, SOUP_TLD_ERROR, SOUP_TLD_ERROR_NO_BASE_DOMAIN);
  g_clear_error(&error);
  // A name under a suffix the list does not know (.example, .internal): the suffix is
  // its last label, as the list's default rule has it. Addresses and names of one
  // label are whole.
  std::string_view bare = host;
  // A trailing dot is ignored when counting labels, but the parts returned are cut from the
  // original name, which keeps the dot.
  if (!bare.empty() && bare.back() == '.')
    bare.remove_suffix(1);
  const std::size_t last = bare.rfind('.');
  // A host is shown whole when it has no dot, only a leading dot, or an empty last label. The same
  // holds when it contains ":" or brackets, as IPv6 literals do.
  if (!unknownSuffix || last == std::string_view::npos || last == 0 || last + 1 == bare.size() ||
      bare.find_first_of(":[]") != std::string_view::npos)
    return {"", name};
  // A last label that is a number makes the host an IPv4 address, however written.
  std::string_view top = bare.substr(last + 1);
  if (std::all_of(top.begin(), top.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      ((top.size() >= 2 && top[0] == '0' && (top[1] == 'x' || top[1] == 'X')) &&
       std::all_of(top.begin() + 2, top.end(), [](unsigned char c) { return std::isxdigit(c); })))
    return {"", name};
  // For "login.corp.internal", last is 10 and before is 5, so start is 6, giving "login." and
  // "corp.internal". For "corp.internal", before is npos and the site is the whole name.
  const std::size_t before = bare.rfind('.', last - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  // In "a..internal", last is 2 and before is 1, so start equals last and the name is shown whole.
  if (start == last)  // an empty label: no site to name but the whole
    return {"", name};
  return {name.substr(0, start), name.substr(start)};
}

// Host and reason are both HTML-escaped before they go into the page.
std::string SignInErrorPage(std::string_view host, std::string_view reason) {
  return MessagePage("Cannot open the sign-in page", "Cannot open the sign-in page",
                     {"The page of <strong>" + HtmlEscaped(host) + "</strong> could not be loaded.",
                      HtmlEscaped(reason), "Press Cancel to return to the app."});
}

// make_shared is required here because start and finishSoon rely on shared_from_this and
// weak_from_this.
std::shared_ptr<WebAuthenticationSession> WebKitAuthenticationSessions::makeSession(
    std::string url,
    std::string callbackURLScheme,
    WebAuthenticationSession::Completion completion) {
  return std::make_shared<WebKitAuthenticationSession>(
      provider_, std::move(url), std::move(callbackURLScheme), std::move(completion));
}

}  // namespace tv::platform
