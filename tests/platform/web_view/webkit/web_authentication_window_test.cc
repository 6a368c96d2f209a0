/*
 * Tests the sign-in window that WebKitAuthenticationSessions opens for a web authentication
 * session, plus the text helpers its header and error page use. PageServer serves one fixed reply
 * on loopback, over plain http or TLS. The fixture builds a device whose web-view provider backs
 * the sessions. Helpers find the session's window among the toplevels, read its header labels, and
 * run scripts in its page. Tests start a session, spin the main loop until a condition holds, then
 * check how it ended, what the header shows, or how an unloadable page is presented.
 */
#include "platform/web_view/webkit/web_authentication_window.h"

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/main_loop.h"
#include "test_app_device.h"

namespace tv::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A server on 127.0.0.1 that answers every request with the same reply: a redirect or
// a page. With a certificate it speaks https. Each connection is served on a worker
// thread: the engine may open one and send nothing (a preconnection), which must not
// block the main loop.
class PageServer {
 public:
  // Content-Length is 0 and the connection closes, so the engine follows Location without waiting
  // for a body.
  static std::string Redirect(const std::string& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  // The length counts bytes of the html: "<p>first</p>" is 12 bytes, so the header says
  // "Content-Length: 12".
  static std::string Page(const std::string& html) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
  }

  // Binds loopback on port 0 so the system picks a free port, then reads the chosen port back. If
  // binding fails, port_ stays 0. Up to 8 connections are served at once on worker threads.
  explicit PageServer(std::string reply, GTlsCertificate* certificate = nullptr)
      : reply_(std::move(reply)), certificate_(certificate) {
    service_ = g_threaded_socket_service_new(8);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
    if (bound) {
      port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
      g_object_unref(bound);
    }
    g_object_unref(any);
    g_object_unref(loopback);
    // "run" fires on a worker thread for each accepted connection; this points the handler at the
    // server.
    g_signal_connect(service_, "run", G_CALLBACK(&Run), this);
  }
  ~PageServer() {
    // A worker may still wait on a client that gave up (one that refused the certificate
    // after the handshake): it is woken and waited for, so that no thread that ran the
    // TLS library outlives the server, parked in GLib's pool of idle threads, where the
    // leak checker at exit cannot read its thread-local data.
    g_cancellable_cancel(cancel_);
    // Stopping the service and closing the listener come first, so no new connection can start a
    // worker while the loop waits for running ones.
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    // Polls every millisecond until every worker has left serve.
    while (running_ > 0)
      g_usleep(1000);
    g_object_unref(service_);
    g_object_unref(cancel_);
    // With no idle threads allowed, stopping the unused ones makes the pool's parked threads exit
    // now.
    g_thread_pool_set_max_unused_threads(0);
    g_thread_pool_stop_unused_threads();
  }
  int port() const { return port_; }
  std::string url(const char* host = "127.0.0.1") const {
    return std::string(certificate_ ? "https" : "http") + "://" + host + ":" +
           std::to_string(port_) + "/login";
  }
  // Counts connections that sent at least one byte. Workers increment it, hence atomic. A
  // preconnection that sends nothing is not counted.
  std::atomic<int> requests = 0;

 private:
  // running_ brackets serve so the destructor knows when workers are done. Returning TRUE tells
  // the service the connection was handled.
  static gboolean Run(GThreadedSocketService*,
                      GSocketConnection* connection,
                      GObject*,
                      gpointer data) {
    auto* self = static_cast<PageServer*>(data);
    ++self->running_;
    self->serve(connection);
    --self->running_;
    return TRUE;
  }

  // The extra reference lets both paths end with one unref, whether the stream is the raw
  // connection or its TLS wrapper.
  void serve(GSocketConnection* connection) {
    GIOStream* stream = G_IO_STREAM(g_object_ref(connection));
    if (certificate_) {
      GIOStream* tls = g_tls_server_connection_new(stream, certificate_, nullptr);
      g_object_unref(stream);
      if (!tls)
        return;
      stream = tls;
      // The handshake uses cancel_ so that a client that refused the certificate cannot hold the
      // worker past the destructor.
      if (!g_tls_connection_handshake(G_TLS_CONNECTION(stream), cancel_, nullptr)) {
        g_object_unref(stream);
        return;
      }
    }
    // A single read of up to 4096 bytes. The request is never parsed; any bytes at all earn the
    // fixed reply.
    char request[4096];
    gssize n = g_input_stream_read(g_io_stream_get_input_stream(stream), request, sizeof request,
                                   cancel_, nullptr);
    if (n > 0) {
      ++requests;
      g_output_stream_write_all(g_io_stream_get_output_stream(stream), reply_.data(), reply_.size(),
                                nullptr, cancel_, nullptr);
    }
    g_io_stream_close(stream, cancel_, nullptr);
    g_object_unref(stream);
  }

  GSocketService* service_;
  // One cancellable is shared by every worker so that a single cancel wakes all of them.
  GCancellable* cancel_ = g_cancellable_new();
  std::atomic<int> running_ = 0;
  std::string reply_;
  GTlsCertificate* certificate_;  // not owned
  guint16 port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  // The server's port is read, then the server is destroyed on return, leaving that port with no
  // listener.
  PageServer server("");
  return server.port();
}

class WebAuthenticationWindowTest : public ::testing::Test {
 protected:
  // Records how a session ended. times grows on each later completion, so a completion that ran
  // twice shows as 2.
  struct Ending {
    std::optional<std::string> callbackURL;
    std::optional<Error> error;
    int times = 1;  // how often the completion ran
  };
  // The completion writes into the caller's ending by reference, so that optional must outlive the
  // session. It stays empty while the session is still running, or if the session ended without
  // calling back.
  std::shared_ptr<WebAuthenticationSession> make(const std::string& url,
                                                 std::optional<Ending>& ending) {
    return sessions_->makeSession(url, "tessavine",
                                  [&ending](std::optional<std::string> u, std::optional<Error> e) {
                                    int times = ending ? ending->times + 1 : 1;
                                    ending = Ending{std::move(u), std::move(e), times};
                                  });
  }
  // The session's own top-level window: the one with a header bar (its title is the
  // page's host).
  static GtkWidget* sessionWindow() {
    // Keeps the last visible toplevel that has a header bar as its titlebar. It returns null when
    // there is none, which is how the tests check that the window closed.
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = all; w; w = w->next) {
      if (gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
          GTK_IS_HEADER_BAR(gtk_window_get_titlebar(GTK_WINDOW(w->data))))
        found = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return found;
  }
  static GtkHeaderBar* header(GtkWidget* window) {
    return GTK_HEADER_BAR(gtk_window_get_titlebar(GTK_WINDOW(window)));
  }
  // A label of the header by its name: "sign-in-host" or "sign-in-state".
  static GtkLabel* headerLabel(GtkWidget* window, const char* name) {
    // The labels sit in the header's custom title, matched by widget name. With no custom title
    // the result is null.
    GtkWidget* title = gtk_header_bar_get_custom_title(header(window));
    GtkLabel* found = nullptr;
    GList* children = title ? gtk_container_get_children(GTK_CONTAINER(title)) : nullptr;
    for (GList* c = children; c; c = c->next) {
      if (GTK_IS_LABEL(c->data) && std::string(gtk_widget_get_name(GTK_WIDGET(c->data))) == name)
        found = GTK_LABEL(c->data);
    }
    g_list_free(children);
    return found;
  }
  static std::string headerText(GtkWidget* window) {
    GtkLabel* host = headerLabel(window, "sign-in-host");
    GtkLabel* state = headerLabel(window, "sign-in-state");
    return std::string(host ? gtk_label_get_text(host) : "") + " | " +
           (state ? gtk_label_get_text(state) : "");
  }
  // What the label shows as laid out at its width: the text of each run drawn, "…" for
  // the run that stands for the text cut out.
  static std::string visibleText(GtkLabel* label) {
    // Reads only the first layout line. Each run's item offset and length are byte positions into
    // the layout's text. The run flagged as ellipsis is written as "…", so a cut host reads like
    // "…qqq.com".
    PangoLayout* layout = gtk_label_get_layout(label);
    const char* text = pango_layout_get_text(layout);
    std::string shown;
    for (GSList* r = pango_layout_get_line_readonly(layout, 0)->runs; r; r = r->next) {
      const PangoItem* item = static_cast<PangoGlyphItem*>(r->data)->item;
      if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
        shown += "…";
      else
        shown.append(text + item->offset, static_cast<std::size_t>(item->length));
    }
    return shown;
  }
  static bool headerShows(GtkWidget* window, const std::string& text) {
    // Polls the header while spinning the main loop, giving up after a limit of 15.
    return tv::testing::spinMainLoopUntil([&] { return headerText(window) == text; }, 15);
  }
  static GtkWidget* cancelButton(GtkWidget* window) {
    // Searches only the header bar's direct children for a button labelled "Cancel".
    GList* children = gtk_container_get_children(GTK_CONTAINER(header(window)));
    GtkWidget* found = nullptr;
    for (GList* c = children; c; c = c->next) {
      if (GTK_IS_BUTTON(c->data) && gtk_button_get_label(GTK_BUTTON(c->data)) &&
          std::string(gtk_button_get_label(GTK_BUTTON(c->data))) == "Cancel")
        found = GTK_WIDGET(c->data);
    }
    g_list_free(children);
    return found;
  }
  // The value of a script in the window's page, as text; empty when it failed.
  static std::string evaluate(GtkWidget* window, const std::string& script) {
    // The window's single child is the web view. A failed script gives a null value and so an
    // empty string.
    auto* engine = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    std::optional<std::string> result;
    webkit_web_view_evaluate_javascript(
        engine, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* done, gpointer out) {
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), done, nullptr);
          std::string text;
          if (value) {
            gchar* chars = jsc_value_to_string(value);
            text = chars ? chars : "";
            g_free(chars);
            g_object_unref(value);
          }
          *static_cast<std::optional<std::string>*>(out) = text;
        },
        &result);
    // The callback writes into `result`: wait for it even past the limit.
    while (!result)
      g_main_context_iteration(nullptr, TRUE);
    return *result;
  }

  // device_ is declared first because sessions_ is built from its provider, and members are
  // destroyed in reverse order, so the sessions go before the device.
  tv::testing::TestAppDevice device_{"tv_auth"};
  std::unique_ptr<WebKitAuthenticationSessions> sessions_ =
      std::make_unique<WebKitAuthenticationSessions>(device_.provider());
};

// Runs for both persistent and ephemeral sessions. A second start is refused, and dropping the
// test's pointer does not end the session. The redirect ends it with the callback URL, no error
// and exactly one request. The window then disappears.
TEST_F(WebAuthenticationWindowTest, EndsWithTheCallbackURLWhenThePageRedirectsToTheScheme) {
  for (bool ephemeral : {false, true}) {
    PageServer server(PageServer::Redirect("TESSAVINE://callback?code=abc"));
    std::optional<Ending> ending;
    auto session = make(server.url(), ending);
    session->prefersEphemeralWebBrowserSession = ephemeral;
    ASSERT_TRUE(session->start());
    EXPECT_FALSE(session->start()) << "a session starts once";
    session.reset();  // a running session keeps itself
    ASSERT_TRUE(tv::testing::spinMainLoopUntil([&] { return ending.has_value(); }));
    EXPECT_EQ(ending->callbackURL, "tessavine://callback?code=abc");
    EXPECT_FALSE(ending->error);
    EXPECT_EQ(server.requests, 1);
    // Gives the window up to 5 to close; the result is checked by the expectation that follows.
    tv::testing::spinMainLoopUntil([] { return !sessionWindow(); }, 5);
    EXPECT_FALSE(sessionWindow());
  }
}

// Closing the window, or pressing Cancel twice and then closing, must run the completion exactly
// once with the canceled-login error. A session cancelled by its caller closes its window at once
// and never calls back.
TEST_F(WebAuthenticationWindowTest, ClosingTheWindowOrCancelIsTheUsersCancelOnce) {
  PageServer server(PageServer::Page("<p>sign in</p>"));
  enum class How { kCloseButton, kCancelButton };
  for (How how : {How::kCloseButton, How::kCancelButton}) {
    SCOPED_TRACE(how == How::kCloseButton ? "close" : "Cancel");
    std::optional<Ending> ending;
    auto session = make(server.url(), ending);
    ASSERT_TRUE(session->start());
    session.reset();
    GtkWidget* window = sessionWindow();
    ASSERT_TRUE(window);
    // Builds the delete event a window manager sends for its close button. The GdkWindow is
    // referenced because freeing the event releases it.
    auto close = [window] {
      GdkEvent* event = gdk_event_new(GDK_DELETE);
      event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
      gtk_main_do_event(event);
      gdk_event_free(event);
    };
    if (how == How::kCancelButton) {
      GtkWidget* cancel = cancelButton(window);
      ASSERT_TRUE(cancel);
      ASSERT_TRUE(gtk_widget_get_visible(cancel));
      // Two clicks and then the close event give three chances to end the session, and only the
      // first may reach the completion.
      gtk_button_clicked(GTK_BUTTON(cancel));
      gtk_button_clicked(GTK_BUTTON(cancel));
    }
    close();
    ASSERT_TRUE(tv::testing::spinMainLoopUntil([&] { return ending.has_value(); }));
    // The predicate is never true, so this just runs the loop for 0.2 to let a duplicate
    // completion show up.
    tv::testing::spinMainLoopUntil([] { return false; }, 0.2);
    EXPECT_EQ(ending->times, 1);
    EXPECT_FALSE(ending->callbackURL);
    ASSERT_TRUE(ending->error);
    EXPECT_EQ(ending->error->domain, kWebAuthenticationSessionErrorDomain);
    EXPECT_EQ(ending->error->code, kWebAuthenticationSessionErrorCanceledLogin);
    EXPECT_FALSE(sessionWindow());
  }

  std::optional<Ending> other;
  auto second = make(server.url(), other);
  ASSERT_TRUE(second->start());
  // A cancel from the caller ends the session without running its completion, as the empty other
  // shows.
  second->cancel();
  EXPECT_FALSE(sessionWindow());
  tv::testing::spinMainLoopUntil([] { return false; }, 0.2);
  EXPECT_FALSE(other);
}

// The header shows "Loading…" before the first page arrives, then the host and "Not secure" for
// plain http. Navigating to the second server under "localhost" changes the host only once that
// page has replaced the first.
TEST_F(WebAuthenticationWindowTest, HeaderNamesTheHostAndSecurityOfThePageOnScreen) {
  PageServer second(PageServer::Page("<p>second</p>"));
  PageServer first(PageServer::Page("<p>first</p>"));
  std::optional<Ending> ending;
  auto session = make(first.url(), ending);
  ASSERT_TRUE(session->start());
  GtkWidget* window = sessionWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(headerText(window), "127.0.0.1 | Loading…");
  EXPECT_TRUE(headerShows(window, "127.0.0.1 | Not secure")) << headerText(window);

  // Another site: the header follows once its page replaces this one.
  evaluate(window, "location.href = '" + second.url("localhost") + "'");
  EXPECT_TRUE(headerShows(window, "localhost | Not secure")) << headerText(window);
  EXPECT_EQ(evaluate(window, "document.body.innerText"), "second");
  session->cancel();
}

// The proxy routes every made-up host to the local server, so long names load with no name lookup.
// Each case checks the label inside the default 480-wide window: it shows the whole host, or "…"
// followed by the host's end, and that end always includes the whole site.
TEST_F(WebAuthenticationWindowTest, LongHostKeepsItsSiteWholeAtTheDefaultWidth) {
  // Every host's page comes through this server, as a proxy.
  PageServer server(PageServer::Page("<p>sign in</p>"));
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(
      ("http://127.0.0.1:" + std::to_string(server.port())).c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(device_.provider().context()),
      WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);

  // Labels of 60 and 63 characters, 63 being the longest a DNS label may be, make hosts far wider
  // than the header.
  const std::string a60(60, 'a'), b60(60, 'b'), q63(63, 'q');
  struct Case {
    std::string host;
    std::string end;  // what shows at the end: the site whole
  } cases[] = {
      {"accounts.example.com." + a60 + "." + b60 + ".evil.example", "evil.example"},
      {"login.accounts.example.com.secure.verify.session.update.a.b.c.d.e.f.g.h.i.j.k.l.m.n."
       "example.co.uk",
       "example.co.uk"},
      {std::string(63, 'x') + "." + std::string(63, 'y') + ".bank.example.com", "example.com"},
      {"accounts.example.com." + a60 + ".xn--80ak6aa92e.com", "xn--80ak6aa92e.com"},
      {"accounts.example.com.secure." + b60 + ".xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai"},
      {"accounts.example.com." + a60 + ".victim.github.io", "victim.github.io"},
      {"accounts.example.com", "example.com"},
      {"localhost", "localhost"},
      {"10.11.12.13", "10.11.12.13"},
      // A site longer than the header keeps its end, with the public suffix.
      {q63 + ".com", "qqq.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::optional<Ending> ending;
    auto session = make("http://" + c.host + "/login", ending);
    ASSERT_TRUE(session->start());
    GtkWidget* window = sessionWindow();
    ASSERT_TRUE(window);
    // The label's text holds the whole host; only its drawing may be cut.
    ASSERT_TRUE(headerShows(window, c.host + " | Not secure")) << headerText(window);
    EXPECT_EQ(evaluate(window, "document.body.innerText"), "sign in");
    // Drawn as laid out at its width, in the window at its default size.
    GtkLabel* host = headerLabel(window, "sign-in-host");
    bool drawn = false;
    // The flag is set after the label has drawn, so its layout then reflects the allocated width.
    // The handler is removed because the flag is local to this iteration.
    gulong handler = g_signal_connect_after(
        host, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return FALSE;
        }),
        &drawn);
    gtk_widget_queue_draw(GTK_WIDGET(host));
    EXPECT_TRUE(tv::testing::spinMainLoopUntil([&] { return drawn; }, 15));
    g_signal_handler_disconnect(host, handler);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    EXPECT_EQ(width, 480);
    // The label lies within the header, which spans the window.
    GtkWidget* bar = GTK_WIDGET(header(window));
    GtkAllocation at;
    gtk_widget_get_allocation(GTK_WIDGET(host), &at);
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(host), bar, 0, 0, &x, &y));
    EXPECT_GE(x, 0);
    EXPECT_LE(x + at.width, gtk_widget_get_allocated_width(bar));
    EXPECT_EQ(gtk_widget_get_allocated_width(bar), 480);
    // The host whole, or its end after the mark of what was cut.
    std::string shown = visibleText(host);
    // "…" is three bytes in UTF-8. For "…qqq.com", substr drops those bytes and checks that the
    // host ends with "qqq.com".
    EXPECT_TRUE(shown == c.host ||
                (shown.starts_with("…") && c.host.ends_with(shown.substr(strlen("…")))))
        << shown;
    EXPECT_TRUE(shown.ends_with(c.end)) << shown;
    session->cancel();
  }
}

TEST_F(WebAuthenticationWindowTest, HttpsWithACertificateInFaultIsNotSecure) {
  // The user let this certificate through for the host: the page loads, and its
  // connection still is not what a user may trust.
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(
      (std::string(TV_SOURCE_DIR) + "/tests/platform/web_view/webkit/tls/self_signed.pem").c_str(),
      nullptr);
  ASSERT_TRUE(certificate);
  webkit_web_context_allow_tls_certificate_for_host(device_.provider().context(), certificate,
                                                    "127.0.0.1");
  {
    // The block destroys the server before the certificate is released, because the server only
    // points at it.
    PageServer server(PageServer::Page("<p>over tls</p>"), certificate);
    std::optional<Ending> ending;
    auto session = make(server.url(), ending);
    ASSERT_TRUE(session->start());
    GtkWidget* window = sessionWindow();
    ASSERT_TRUE(window);
    // The page text is polled because the header is checked only once the page over TLS is on
    // screen.
    ASSERT_TRUE(tv::testing::spinMainLoopUntil(
        [&] { return evaluate(window, "document.body.innerText") == "over tls"; }, 15));
    EXPECT_TRUE(headerShows(window, "127.0.0.1 | Not secure")) << headerText(window);
    session->cancel();
  }
  g_object_unref(certificate);
}

// Two pages that cannot load: a port with no listener, and a self-signed server with no allowance
// in this test. Each shows an error page titled "Cannot open the sign-in page" that names the host
// and the reason, in fixed colours. The header says "Not secure", and the session does not
// complete.
TEST_F(WebAuthenticationWindowTest, PageThatCannotLoadIsShownReadablyWithItsHost) {
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(
      (std::string(TV_SOURCE_DIR) + "/tests/platform/web_view/webkit/tls/self_signed.pem").c_str(),
      nullptr);
  ASSERT_TRUE(certificate);
  PageServer untrusted(PageServer::Page("<p>never shown</p>"), certificate);
  struct Case {
    std::string url;
    std::string host;
    std::string reason;
  } cases[] = {
      {"http://localhost:" + std::to_string(ClosedPort()) + "/login", "localhost",
       "Connection refused"},
      {untrusted.url(), "127.0.0.1", "The site's certificate is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<Ending> ending;
    auto session = make(c.url, ending);
    ASSERT_TRUE(session->start());
    GtkWidget* window = sessionWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(tv::testing::spinMainLoopUntil(
        [&] { return evaluate(window, "document.title") == "Cannot open the sign-in page"; }, 15));
    std::string text = evaluate(window, "document.body.innerText");
    EXPECT_THAT(text, HasSubstr("The page of " + c.host + " could not be loaded."));
    EXPECT_THAT(text, HasSubstr(c.reason));
    // Dark text on a light ground, whatever the theme.
    EXPECT_EQ(evaluate(window,
                       "let s = getComputedStyle(document.body); s.color + ' on ' + "
                       "s.backgroundColor"),
              "rgb(28, 28, 28) on rgb(246, 245, 244)");
    // The header names the host of the failed address, not the error page.
    EXPECT_TRUE(headerShows(window, c.host + " | Not secure")) << headerText(window);
    EXPECT_FALSE(ending);
    session->cancel();
  }
  g_object_unref(certificate);
}

// Secure only when the scheme is https, in any case, a certificate is present and the error flags
// are zero. Any one error flag, or plain http, gives not secure.
TEST(SignInWindowTextTest, ConnectionIsSecureOnlyForHttpsWithAFaultlessCertificate) {
  struct Case {
    const char* uri;
    bool hasCertificate;
    unsigned errors;
    SignInConnection expected;
  } cases[] = {
      {"https://accounts.example.com/login", true, 0, SignInConnection::kSecure},
      {"HTTPS://accounts.example.com/login", true, 0, SignInConnection::kSecure},
      {"https://accounts.example.com/login", false, 0, SignInConnection::kNotSecure},
      {"https://accounts.example.com/login", true, G_TLS_CERTIFICATE_UNKNOWN_CA,
       SignInConnection::kNotSecure},
      {"https://accounts.example.com/login", true, G_TLS_CERTIFICATE_EXPIRED,
       SignInConnection::kNotSecure},
      {"http://accounts.example.com/login", true, 0, SignInConnection::kNotSecure},
      {"about:blank", false, 0, SignInConnection::kNotSecure},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SignInConnectionOf(c.uri, c.hasCertificate, c.errors), c.expected)
        << c.uri << " " << c.hasCertificate << " " << c.errors;
}

TEST(SignInWindowTextTest, HostIsTheAddressesOwnNotItsUserOrPath) {
  struct Case {
    const char* uri;
    const char* host;
  } cases[] = {
      {"https://Accounts.Example.com:8443/login?intent=x", "accounts.example.com"},
      {"https://accounts.example.com@evil.example/login", "evil.example"},
      {"http://[::1]:8080/", "[::1]"},
      {"about:blank", "about:"},
      {"data:text/html,<p>accounts.example.com</p>", "data:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SignInHostOf(c.uri), c.host) << c.uri;
}

// Splits a host into rest and site, with rest keeping its trailing dot. A trailing dot on the host
// stays on the site. Under an unknown suffix, the site is the last two labels. Public suffixes,
// single labels, addresses, hosts with an empty label, and anything that is not a host name stay
// whole, with rest empty.
TEST(SignInWindowTextTest, SiteIsTheRegistrableDomainOrTheWholeHost) {
  struct Case {
    const char* host;
    SignInSite parts;
  } cases[] = {
      {"accounts.example.com", {"accounts.", "example.com"}},
      {"a.b.example.co.uk", {"a.b.", "example.co.uk"}},
      {"example.com", {"", "example.com"}},
      {"example.com.", {"", "example.com."}},
      {"victim.github.io", {"", "victim.github.io"}},
      {"www.xn--80ak6aa92e.com", {"www.", "xn--80ak6aa92e.com"}},
      {"login.xn--e1afmkfd.xn--p1ai", {"login.", "xn--e1afmkfd.xn--p1ai"}},
      // Under a suffix the list does not know: its last two labels.
      {"accounts.example.com.evil.example", {"accounts.example.com.", "evil.example"}},
      {"accounts.example.com.evil.example.", {"accounts.example.com.", "evil.example."}},
      {"printer.office.internal", {"printer.", "office.internal"}},
      // The whole host: a public suffix, a single label, an address.
      {"co.uk", {"", "co.uk"}},
      {"github.io", {"", "github.io"}},
      {"localhost", {"", "localhost"}},
      {"127.0.0.1", {"", "127.0.0.1"}},
      {"1.2.3", {"", "1.2.3"}},
      {"accounts.example.com.0x7f", {"", "accounts.example.com.0x7f"}},
      {"[::1]", {"", "[::1]"}},
      {"[2001:db8::1]", {"", "[2001:db8::1]"}},
      {"a..example", {"", "a..example"}},
      {"about:", {"", "about:"}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    SignInSite parts = SignInSiteOf(c.host);
    EXPECT_EQ(parts.rest, c.parts.rest) << c.host;
    EXPECT_EQ(parts.site, c.parts.site) << c.host;
  }
}

// Host and reason are escaped as HTML entities, including both quote kinds, so no raw "<script>"
// reaches the page.
TEST(SignInWindowTextTest, ErrorPageEscapesTheHostAndTheReason) {
  std::string page = SignInErrorPage("a<b>&c", "<script>alert('x')</script> & \"more\"");
  EXPECT_THAT(page, HasSubstr("<strong>a&lt;b&gt;&amp;c</strong>"));
  EXPECT_THAT(
      page, HasSubstr("&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt; &amp; &quot;more&quot;"));
  EXPECT_THAT(page, Not(HasSubstr("<script>")));
}

// Non-web schemes and text with no scheme are refused by start.
TEST_F(WebAuthenticationWindowTest, RefusesToStartWithoutAWebPage) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "no scheme"}) {
    std::optional<Ending> ending;
    EXPECT_FALSE(make(url, ending)->start()) << url;
  }
}

}  // namespace
}  // namespace tv::platform
