#include "platform/web_view/webkit/web_authentication_window.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "support/main_loop.h"
#include "test_app_device.h"

namespace tv::platform {
namespace {

// A page on 127.0.0.1 that answers every request with a redirect to `location`. Each
// connection is served on a worker thread: the engine may open one and send nothing
// (a preconnection), which must not block the main loop.
class RedirectServer {
 public:
  explicit RedirectServer(std::string location) : location_(std::move(location)) {
    service_ = g_threaded_socket_service_new(4);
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
    g_signal_connect(service_, "run", G_CALLBACK(&Run), this);
  }
  ~RedirectServer() {
    g_socket_service_stop(service_);
    g_object_unref(service_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/login"; }
  std::atomic<int> requests = 0;

 private:
  static gboolean Run(GThreadedSocketService*,
                      GSocketConnection* connection,
                      GObject*,
                      gpointer data) {
    auto* self = static_cast<RedirectServer*>(data);
    char request[4096];
    gssize n = g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), request,
                                   sizeof request, nullptr, nullptr);
    if (n <= 0)
      return TRUE;
    ++self->requests;
    std::string reply = "HTTP/1.1 302 Found\r\nLocation: " + self->location_ +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), reply.data(),
                              reply.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }

  GSocketService* service_;
  std::string location_;
  guint16 port_ = 0;
};

class WebAuthenticationWindowTest : public ::testing::Test {
 protected:
  struct Ending {
    std::optional<std::string> callbackURL;
    std::optional<Error> error;
  };
  std::shared_ptr<WebAuthenticationSession> make(const std::string& url,
                                                 std::optional<Ending>& ending) {
    return sessions_->makeSession(url, "tessavine",
                                  [&ending](std::optional<std::string> u, std::optional<Error> e) {
                                    ending = Ending{std::move(u), std::move(e)};
                                  });
  }
  // The session's own top-level window.
  static GtkWidget* sessionWindow() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = all; w; w = w->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
      if (gtk_widget_get_visible(GTK_WIDGET(w->data)) && title && std::string(title) == "Sign in")
        found = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return found;
  }

  tv::testing::TestAppDevice device_{"tv_auth"};
  std::unique_ptr<WebKitAuthenticationSessions> sessions_ =
      std::make_unique<WebKitAuthenticationSessions>(device_.provider());
};

TEST_F(WebAuthenticationWindowTest, EndsWithTheCallbackURLWhenThePageRedirectsToTheScheme) {
  for (bool ephemeral : {false, true}) {
    RedirectServer server("TESSAVINE://callback?code=abc");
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
    tv::testing::spinMainLoopUntil([] { return !sessionWindow(); }, 5);
    EXPECT_FALSE(sessionWindow());
  }
}

TEST_F(WebAuthenticationWindowTest, ClosingTheWindowIsTheUsersCancelAndCancelEndsSilently) {
  RedirectServer server("https://127.0.0.1:1/elsewhere");
  std::optional<Ending> ending;
  auto session = make(server.url(), ending);
  ASSERT_TRUE(session->start());
  GtkWidget* window = sessionWindow();
  ASSERT_TRUE(window);
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  gtk_main_do_event(event);
  gdk_event_free(event);
  ASSERT_TRUE(tv::testing::spinMainLoopUntil([&] { return ending.has_value(); }));
  EXPECT_FALSE(ending->callbackURL);
  ASSERT_TRUE(ending->error);
  EXPECT_EQ(ending->error->domain, kWebAuthenticationSessionErrorDomain);
  EXPECT_EQ(ending->error->code, kWebAuthenticationSessionErrorCanceledLogin);

  std::optional<Ending> other;
  auto second = make(server.url(), other);
  ASSERT_TRUE(second->start());
  second->cancel();
  EXPECT_FALSE(sessionWindow());
  tv::testing::spinMainLoopUntil([] { return false; }, 0.2);
  EXPECT_FALSE(other);
}

TEST_F(WebAuthenticationWindowTest, RefusesToStartWithoutAWebPage) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "no scheme"}) {
    std::optional<Ending> ending;
    EXPECT_FALSE(make(url, ending)->start()) << url;
  }
}

}  // namespace
}  // namespace tv::platform
