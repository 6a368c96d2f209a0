#include "platform/web_view/webkit/web_view_webkit.h"

#include <gio/gio.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/linux_device/linux_device.h"
#include "platform/ui/view_animation.h"
#include "runtime/bridge_view_controller.h"
#include "shell/plugin_registration.h"
#include "support/main_loop.h"
#include "support/window_pixels.h"

namespace tv::platform {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// What the test pages report, and a few things for them to call.
class ProbePlugin : public runtime::BridgePlugin {
 public:
  // The second name, "Probe", is the one the tests pass to emitEvent and listenerCount.
  ProbePlugin() : BridgePlugin("ProbePlugin", "Probe") {}
  // The return type given with each method decides how the page's promise settles: kPromise
  // methods answer with what they resolve, and kNone methods, per the calls test, settle with
  // null.
  std::vector<runtime::PluginMethod> pluginMethods() const override {
    return {method("report", runtime::ReturnType::kPromise, &ProbePlugin::report),
            method("poke", runtime::ReturnType::kNone, &ProbePlugin::poke),
            method("emit", runtime::ReturnType::kPromise, &ProbePlugin::emit),
            method("later", runtime::ReturnType::kPromise, &ProbePlugin::later)};
  }
  // Stores the page's value under its name, replacing any earlier report of that name; a missing
  // value is stored as JSON null and a missing name as the empty key.
  void report(runtime::CallPtr call) {
    // The test thread reads reports through reportFor while page calls write them, so both take
    // this lock.
    std::lock_guard lock(mutex);
    reports[call->getString("name", "")] = call->options().value("value", json());
    call->resolve();
  }
  void poke(runtime::CallPtr call) {
    std::lock_guard lock(mutex);
    ++pokes;
    // The object given here is not expected on the page: the calls test expects every poke's
    // promise to resolve with null because the method is declared kNone.
    call->resolve({{"never", "sent"}});
  }
  // Turns a page call into a "kept" event carrying the call's options; with kNo it goes only to
  // listeners present now and is not held for later ones.
  void emit(runtime::CallPtr call) {
    // Sends the call's own options as the event's data.
    emitEvent("kept", call->options(), runtime::RetainUntilConsumed::kNo);
    call->resolve();
  }

  // Answers after its method has returned, as a plug-in waiting for a service does.
  void later(runtime::CallPtr call) {
    // The lambda holds its own copy of the call pointer, so the call stays alive after later
    // returns, until the main queue runs the task after `seconds` (0 when absent) and echoes the
    // options back as the answer.
    Device::current().mainQueue().postDelayedTask(call->options().value("seconds", 0.0),
                                                  [call] { call->resolve(call->options()); });
  }

  // Returns a copy of the stored value, so the caller can use it after the lock is released;
  // nullopt means the page has not reported that name yet.
  std::optional<json> reportFor(const std::string& name) {
    std::lock_guard lock(mutex);
    auto it = reports.find(name);
    return it == reports.end() ? std::nullopt : std::optional<json>(it->second);
  }

  std::mutex mutex;
  std::map<std::string, json> reports;
  // Counts every poke that reached the plugin; the calls test expects 2002 in all.
  int pokes = 0;
};

// Gives the bridge the shell's plugins plus the test's probe, so pages can call both.
class TestViewController final : public runtime::BridgeViewController {
 public:
  explicit TestViewController(runtime::InstanceConfiguration c)
      : BridgeViewController(std::move(c)) {}
  // Made together with the controller, so tests reach the same plugin through `controller_->probe`
  // whenever the bridge registers it.
  std::shared_ptr<ProbePlugin> probe = std::make_shared<ProbePlugin>();

 protected:
  // Runs once the bridge exists: the shell's plugins go in first, then the probe.
  void bridgeDidLoad() override {
    shell::registerPlugins(*bridge());
    bridge()->registerPlugin(probe);
  }
};

// Builds the whole stack for each test and tears it down in reverse; subclasses choose the app's
// address by passing `serverUrl`.
class WebKitViewTest : public ::testing::Test {
 protected:
  // The test app's folder, or with `serverUrl` a development server.
  explicit WebKitViewTest(std::string serverUrl = {}) {
    // The process id in the folder name keeps test processes running side by side from sharing one
    // data folder.
    dataDir_ = std::filesystem::temp_directory_path() / ("tv_webkit_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dataDir_);
    // Set before the device and provider are made, so they are created with this folder in the
    // environment.
    setenv("TESSAVINE_DATA_DIR", dataDir_.c_str(), 1);
    device_ = std::make_unique<LinuxDevice>();
    WebKitViewProvider::Options options;
    if (serverUrl.empty()) {
      options.folder =
          AppFolder::Open(std::string(TV_SOURCE_DIR) + "/tests/platform/web_view/webkit/app");
    } else {
      options.url = serverUrl;
    }
    // Each element of log_ is one log entry as handed over, which may hold several lines and ends
    // with a newline.
    options.log = [this](std::string_view text) { log_.emplace_back(text); };
    // The view the controller makes below comes from this provider, so it must be installed first.
    device_->set<WebViewProvider>(std::make_unique<WebKitViewProvider>(std::move(options)));
    controller_ = std::make_shared<TestViewController>(
        runtime::InstanceConfiguration{"Version/1.0 Mobile/15E148 Safari/604.1 Tessavine/2.3"});
    view_ = std::static_pointer_cast<WebKitView>(controller_->view());
    // 640 by 480 is the window the pixel tests read from.
    view_->showInWindow("test", 640, 480);
  }
  // Lets go of the view and the controller before the device that made them, and removes the data
  // folder only after all three are gone.
  ~WebKitViewTest() override {
    view_.reset();
    controller_.reset();
    device_.reset();
    std::filesystem::remove_all(dataDir_);
  }

  // Loads a case of the test page and turns the main loop until it reports.
  json run(const std::string& scenario) {
    // The page reads `case` from its address to choose which scenario to run and which name to
    // report under.
    webkit_web_view_load_uri(view_->engine(), ("app://localhost/?case=" + scenario).c_str());
    std::optional<json> report;
    // The lambda assigns the report on every poll, so the value found in the last poll is the one
    // returned.
    spinUntil([&] { return (report = probe().reportFor(scenario)).has_value(); });
    // On timeout the test fails with the whole log, and the null JSON returned makes every later
    // field read null rather than crash.
    EXPECT_TRUE(report) << "the page did not report \"" << scenario << "\"; log:\n" << logText();
    return report.value_or(json());
  }

  // Turns the main loop until `done` holds or `limitSeconds` pass; tests that need only a pause
  // pass a predicate that is never true.
  static bool spinUntil(const std::function<bool()>& done, double limitSeconds = 30) {
    return tv::testing::spinMainLoopUntil(done, limitSeconds);
  }

  void expectMissingPartsLogged(const std::string& page, bool cut);

  ProbePlugin& probe() { return *controller_->probe; }
  // Entries already end in newlines, so joining them gives the log as printed.
  std::string logText() const {
    std::string all;
    for (const auto& l : log_)
      all += l;
    return all;
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<LinuxDevice> device_;
  std::shared_ptr<TestViewController> controller_;
  std::shared_ptr<WebKitView> view_;
  std::vector<std::string> log_;
};

TEST_F(WebKitViewTest, PageCallsPluginsThroughTheGlobalObject) {
  // Each entry of r is the outcome of one page call, written as {"resolved": value} or
  // {"rejected": message}.
  json r = run("calls");
  EXPECT_EQ(r["early"], (json{{"resolved", nullptr}}));
  EXPECT_EQ(r["all"], (json{{"resolved", {{"early", "1"}}}}));
  EXPECT_EQ(r["missingKey"], (json{{"rejected", "Missing key"}}));
  EXPECT_EQ(r["unknownPlugin"], (json{{"rejected", "Unknown plugin \"Nope\""}}));
  EXPECT_EQ(r["unknownMethod"],
            (json{{"rejected", "Unknown method \"nope\" of plugin \"SettingsStorage\""}}));
  EXPECT_EQ(r["badOptions"], (json{{"rejected", "Options must be an object"}}));
  // Only the prefix is fixed; the reason after it comes from the encoder.
  EXPECT_THAT(std::string(r["unencodable"]["rejected"]),
              ::testing::StartsWith("Options of SettingsStorage.set cannot be sent: "));
  // A rejected call must not stop the calls that follow it.
  EXPECT_EQ(r["afterUnencodable"], (json{{"resolved", nullptr}}));
  // "none" calls give a promise that resolves once handled, before and after the bridge
  // is ready, and leave no reply waiting behind them.
  EXPECT_EQ(r["earlyNone"], (json{{"resolved", nullptr}}));
  EXPECT_EQ(r["none"], (json{{"resolved", nullptr}}));
  // Every poke the page made reached the plugin, early ones included.
  EXPECT_EQ(probe().pokes, 2002);
  // Once every call has been handled.
  EXPECT_TRUE(spinUntil([&] { return view_->keptReplies() <= 1; }));
  std::string agent = r["userAgent"];
  EXPECT_THAT(agent, ::testing::EndsWith(" Version/1.0 Mobile/15E148 Safari/604.1 Tessavine/2.3"));
  // Status codes the page saw for its two requests, 200 for the first and 404 for the second.
  EXPECT_EQ(r["inside"], 200);
  EXPECT_EQ(r["outside"], 404);
  // The view's configuration must leave lockdown mode off.
  EXPECT_FALSE(view_->configuration().defaultWebpagePreferences.isLockdownModeEnabled);
}

TEST_F(WebKitViewTest, EveryDocumentGetsItsAnswersAcrossReloadsAndNavigations) {
  // The page reloads and navigates between steps, and each new document must still get answers for
  // its own calls.
  json r = run("documents");
  EXPECT_EQ(r["answered"], 16);
  EXPECT_EQ(r["step"], 4);
  EXPECT_EQ(r["stored"], "4");
  // As in the calls test, replies may still be outstanding after the report; wait for them to
  // drain.
  EXPECT_TRUE(spinUntil([&] { return view_->keptReplies() <= 1; }));
}

TEST_F(WebKitViewTest, PageConsoleAndUncaughtErrorsAreLoggedWithSourceAndLine) {
  run("console");
  // "lost" comes from the last of the page's messages, the unhandled rejection, so once it is seen
  // the others have been logged.
  ASSERT_TRUE(spinUntil([&] { return logText().find("lost") != std::string::npos; })) << logText();
  // Matches the page address up to the colon before the line and column numbers.
  std::string page = "app://localhost/[^ ]*:";
  EXPECT_THAT(logText(), ::testing::ContainsRegex("tessavine: page console.log " + page +
                                                  "[0-9]+:[0-9]+: plain \\{\"a\":1\\} 2\n"));
  // A page cannot send escape sequences to the terminal.
  EXPECT_THAT(logText(), ::testing::ContainsRegex("tessavine: page console.error " + page +
                                                  "[0-9]+:[0-9]+: bad \\?\\[31mthing\n"));
  // Uncaught errors carry the source and position, like console messages.
  EXPECT_THAT(logText(), ::testing::ContainsRegex("tessavine: page uncaught error " + page +
                                                  "[0-9]+:[0-9]+: Error: boom\n"));
  EXPECT_THAT(logText(), HasSubstr("tessavine: page unhandled rejection: Error: lost"));
}

TEST_F(WebKitViewTest, PageTextIsWholeUpToItsBoundThenCutWithItsSizeAndGoesOnIndented) {
  // The page logs a megabyte through console.log and throws an error of the same size, and also
  // logs a multi-line console.warn.
  run("longText");
  ASSERT_TRUE(spinUntil([&] { return logText().find("uncaught error") != std::string::npos; }))
      << logText().substr(0, 1000);
  const std::string entry = "tessavine: page ";
  const std::string where = "app://localhost/[^ ]*:[0-9]+:[0-9]+: ";
  // Returns the first entry that starts with `pattern`, or an empty string when none does.
  auto entryMatching = [&](const std::string& pattern) -> std::string {
    for (const auto& line : log_)
      if (::testing::Matches(::testing::ContainsRegex("^" + pattern))(line))
        return line;
    return "";
  };
  // A megabyte from the console and in an uncaught error: the page's text (its kind,
  // source and message) kept to its bound, then its whole size.
  for (const std::string& kind : {std::string("console.log ") + where + "X",
                                  std::string("uncaught error ") + where + "Error: Y"}) {
    SCOPED_TRACE(kind);
    // The kind, source and first character of the message together pick out the one entry for each
    // case.
    std::string logged = entryMatching(entry + kind);
    ASSERT_FALSE(logged.empty());
    // The cut is marked by an ellipsis, which is three bytes in UTF-8, then a space and an opening
    // bracket.
    auto cut = logged.find("\u2026 (");
    ASSERT_NE(cut, std::string::npos);
    // The page's text, from its kind on, is kept up to exactly kMaxPageTextBytes after the shell's
    // prefix.
    EXPECT_EQ(cut, entry.size() + WebKitView::kMaxPageTextBytes);
    // The first X or Y is where the megabyte message begins, so everything before it minus the
    // prefix is the kind, source and position.
    std::size_t message = logged.find_first_of("XY");
    // Whole size of the page's text: its part before the message plus the 1 << 20 byte message;
    // for example with a 16 byte prefix and the message starting at 100 this gives 84 + 1048576 =
    // 1048660, so the entry ends with "1048660 bytes)\n".
    std::string size = std::to_string(message - entry.size() + (1 << 20)) + " bytes)\n";
    EXPECT_THAT(logged, ::testing::EndsWith(size));
    // Nothing lies between the cut marker and the size, so the entry's length follows: the cut,
    // five bytes of marker, and the size text.
    EXPECT_EQ(logged.size(), cut + std::string("\u2026 (").size() + size.size());
  }
  // Each line after the first of one entry is indented: none reads as the shell's own.
  EXPECT_THAT(log_, Contains(::testing::MatchesRegex(
                        entry + "console.warn " + where +
                        "first\n  second\n  tessavine: cannot load app://localhost/: 404 Not "
                        "Found\n")));
  // Every newline that is not the last character must be followed by two spaces, in every entry of
  // the log.
  for (const auto& logged : log_) {
    for (auto at = logged.find('\n'); at != std::string::npos && at + 1 < logged.size();
         at = logged.find('\n', at + 1))
      EXPECT_EQ(logged.compare(at + 1, 2, "  "), 0) << logged.substr(0, 200);
  }
}

TEST_F(WebKitViewTest, AppFilesCarryTheirContentTypeAndLength) {
  // The page fetches each path and reports its status, the Content-Type and Content-Length
  // headers, and the number of bytes received.
  json r = run("files");
  struct Case {
    const char* path;
    const char* type;
    int length;
  } cases[] = {
      {"/", "text/html; charset=utf-8", -1},
      {"/files/empty.wasm", "application/wasm", 8},
      {"/files/clip.mp4", "video/mp4", 12},
      {"/files/font.ttf", "font/ttf", 6},
      {"/files/page.xhtml", "application/xhtml+xml; charset=utf-8", 87},
      {"/nothing", "text/plain; charset=utf-8", 9},
  };
  // A length of -1 skips the byte count check but still requires the header to match the bytes
  // received.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const json& file = r[c.path];
    // Only /nothing is absent from the app folder.
    EXPECT_EQ(file["status"], c.path == std::string("/nothing") ? 404 : 200);
    EXPECT_EQ(file["type"], c.type);
    // Content-Length is a header string, so it is compared with the byte count written as text.
    EXPECT_EQ(file["length"], std::to_string(file["bytes"].get<int>()));
    if (c.length >= 0) {
      EXPECT_EQ(file["bytes"], c.length);
    }
  }
  // The WebAssembly file was served in a form the page could instantiate.
  EXPECT_EQ(r["wasm"], "instantiated");
  EXPECT_EQ(r["plain"], (json{{"charset", "UTF-8"}, {"title", "caf\u00e9"}}));
  // A folder without its trailing slash: its index, with relative addresses that work.
  EXPECT_EQ(r["/sub"]["status"], 200);
  EXPECT_EQ(r["/sub"]["type"], "text/html; charset=utf-8");
  EXPECT_EQ(r["sub"],
            (json{{"url", "app://localhost/sub/"}, {"title", "sub index, relative script ran"}}));
}

TEST_F(WebKitViewTest, RepeatedRefusalsAreCountedNotEachLogged) {
  auto start = std::chrono::steady_clock::now();
  // The page sends 5000 messages that the bridge must refuse.
  json r = run("flood");
  EXPECT_EQ(r["refused"], 5000);
  std::uint64_t reported = 0;
  ASSERT_TRUE(spinUntil([&] {
    // Counts again from zero on every poll, since earlier lines may be joined by newer ones.
    reported = 0;
    for (const auto& line : log_) {
      if (line.find("refused a bridge message") == std::string::npos)
        continue;
      auto open = line.rfind(" (");
      // A line ending in " (N..." stands for N refusals and any other refusal line for one;
      // std::stoull reads only the leading digits, so a line ending " (1200 more)" adds 1200.
      reported += open == std::string::npos ? 1 : std::stoull(line.substr(open + 2));
    }
    return reported == 5000;
  })) << reported
      << " refusals reported; log:\n"
      << logText();
  // The first at once, then at most one line with the count each second.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // With the first line at once and one per second after, 3.7 seconds allow at most 2 + 3 = 5
  // entries in the whole log.
  EXPECT_LE(log_.size(), 2 + static_cast<std::size_t>(seconds)) << logText();
}

class WebKitServerTest : public WebKitViewTest {
 protected:
  // closedPort is static, so it can run while the base is still being built.
  WebKitServerTest() : WebKitViewTest("http://127.0.0.1:" + std::to_string(closedPort()) + "/") {}

  // A loopback port that nothing listens on.
  static int closedPort() {
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname then reads
    // back.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // Closing the socket before any listen leaves that port with nothing behind it, so connecting
    // is refused.
    close(fd);
    return ntohs(address.sin_port);
  }
};

TEST_F(WebKitServerTest, ServerThatIsNotRunningIsNamedWithItsErrorReadablyInTheWindow) {
  // Black text on this black view would be unreadable, which the pixel check below would catch.
  view_->backgroundColor = Color::black();  // as the app's main view has it
  view_->loadApp();
  ASSERT_TRUE(spinUntil([&] { return logText().find("cannot load") != std::string::npos; }));
  // The provider installed by the fixture is a WebKitViewProvider, so the cast recovers its start
  // address.
  auto& provider = static_cast<WebKitViewProvider&>(device_->get<WebViewProvider>());
  EXPECT_THAT(logText(), HasSubstr("tessavine: cannot load " + provider.startUrl() + ": "));
  EXPECT_THAT(logText(), ::testing::ContainsRegex("[Cc]onnection refused"));
  // The log must not contain the phrase "closed to" for this failure.
  EXPECT_THAT(logText(), Not(HasSubstr("closed to")));
  ASSERT_TRUE(spinUntil([&] {
    const char* title = webkit_web_view_get_title(view_->engine());
    // The error page is titled with the address that failed.
    return title && std::string(title) == "Cannot load " + provider.startUrl();
  }));
  // The heading and the address, over a background of the page's own: light and dark
  // pixels both, where black text on the black view would give only dark ones.
  int light = 0, dark = 0;
  // Checks the top 480 by 160 pixels, where the heading and address are, for up to 10 seconds; the
  // expectations below report the last counts if it never settles.
  spinUntil(
      [&] {
        light = dark = 0;
        for (const auto& p : tv::testing::windowPixels(view_->gtkWindow(), 0, 0, 480, 160)) {
          // A pixel counts as light when its brightest channel is above 200 and as dark when it is
          // below 80, so mid tones count as neither.
          light += p.brightest() > 200;
          dark += p.brightest() < 80;
        }
        return light > 0 && dark > 0;
      },
      10);
  EXPECT_GT(light, 0);
  EXPECT_GT(dark, 0);
}

// WebKit refuses some ports outright (9 is "discard").
class WebKitBlockedPortTest : public WebKitViewTest {
 protected:
  // Nothing needs to listen on port 9: the refusal comes before any connection.
  WebKitBlockedPortTest() : WebKitViewTest("http://127.0.0.1:9/") {}
};

TEST_F(WebKitBlockedPortTest, RefusedAddressIsNamedWithTheReason) {
  view_->loadApp();
  ASSERT_TRUE(spinUntil([&] { return logText().find("cannot load") != std::string::npos; }, 10))
      << logText();
  // In the window too, and nothing else on stderr.
  ASSERT_TRUE(spinUntil([&] {
    const char* title = webkit_web_view_get_title(view_->engine());
    return title && std::string(title) == "Cannot load http://127.0.0.1:9/";
  }));
  // Waits half a second with a predicate that never holds, so any later log lines have time to
  // arrive.
  spinUntil([] { return false; }, 0.5);
  // Exactly one log entry, naming the port in its reason.
  EXPECT_THAT(log_, ::testing::ElementsAre(::testing::MatchesRegex(
                        "tessavine: cannot load http://127.0.0.1:9/: [^\n]*port 9[^\n]*\n")));
}

// An https server on loopback with a self-signed certificate that does not name its
// address as the browser expects: every handshake fails.
class UntrustedTlsServer {
 public:
  // Loads the certificate, listens on a loopback port chosen by the system and starts handshakes
  // for each connection; if binding fails port_ stays 0, which the test checks.
  UntrustedTlsServer() {
    std::string pem =
        std::string(TV_SOURCE_DIR) + "/tests/platform/web_view/webkit/tls/self_signed.pem";
    // With the error ignored, a certificate that cannot be read leaves certificate_ null.
    certificate_ = g_tls_certificate_new_from_file(pem.c_str(), nullptr);
    service_ = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    // `bound` receives the address actually bound, from which the chosen port is read.
    if (g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr)) {
      port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
      g_object_unref(bound);
    }
    g_object_unref(address);
    g_object_unref(loopback);
    // `this` is passed as user data, so the server must outlive its service; the destructor stops
    // the service before letting it go.
    g_signal_connect(service_, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                    gpointer self) -> gboolean {
                       // Wraps the raw connection so the server side of the handshake uses the
                       // test certificate.
                       GIOStream* tls = g_tls_server_connection_new(
                           G_IO_STREAM(connection),
                           static_cast<UntrustedTlsServer*>(self)->certificate_, nullptr);
                       if (tls) {
                         g_tls_connection_handshake_async(
                             G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, nullptr,
                             +[](GObject* stream, GAsyncResult* result, gpointer) {
                               // The handshake's result is not looked at: failing it is the
                               // client's job here, and the stream is released once it ends either
                               // way.
                               g_tls_connection_handshake_finish(G_TLS_CONNECTION(stream), result,
                                                                 nullptr);
                               g_object_unref(stream);
                             },
                             nullptr);
                       }
                       // TRUE marks the connection as handled, so no other handler takes it.
                       return TRUE;
                     }),
                     this);
    g_socket_service_start(service_);
  }
  ~UntrustedTlsServer() {
    // Stopping and closing the listener frees the port before the service itself is released.
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    if (certificate_)
      g_object_unref(certificate_);
  }
  int port() const { return port_; }

 private:
  GTlsCertificate* certificate_ = nullptr;
  GSocketService* service_ = nullptr;
  int port_ = 0;
};

// Bases are built in the order listed, so the server already has its port when WebKitViewTest is
// given the address.
class WebKitTlsTest : protected UntrustedTlsServer, public WebKitViewTest {
 protected:
  WebKitTlsTest() : WebKitViewTest("https://127.0.0.1:" + std::to_string(port()) + "/") {}
};

TEST_F(WebKitTlsTest, UntrustedCertificateIsNamedAsATlsFailure) {
  // A zero port means the server could not bind, and the address below would be meaningless.
  ASSERT_NE(port(), 0);
  view_->loadApp();
  ASSERT_TRUE(spinUntil([&] { return logText().find("cannot load") != std::string::npos; }));
  // The whole log must be exactly this one entry, naming both reasons the certificate failed.
  EXPECT_EQ(logText(), "tessavine: cannot load https://127.0.0.1:" + std::to_string(port()) +
                           "/: TLS failure: the certificate's issuer is not trusted, the "
                           "certificate is for another host\n");
}

TEST_F(WebKitViewTest, WidgetFollowsTheViewsColourOpacityAndAlpha) {
  // Alpha maps to the widget's opacity and the view's colour to WebKit's background.
  view_->alpha = 0.25;
  view_->backgroundColor = Color{0, 0, 0, 0.5};
  ASSERT_TRUE(
      spinUntil([&] { return std::abs(gtk_widget_get_opacity(view_->widget()) - 0.25) < 0.01; }));
  // Opaque: a page without a background of its own lies on the web's white ground,
  // not on the view's colour.
  GdkRGBA rgba;
  webkit_web_view_get_background_color(view_->engine(), &rgba);
  // Red, green, blue and alpha all at 1 sum to 4, which is opaque white.
  EXPECT_EQ(rgba.red + rgba.green + rgba.blue + rgba.alpha, 4);

  // Not opaque: the view's colour, with its own alpha, shows through the page.
  view_->opaque = false;
  ASSERT_TRUE(spinUntil([&] {
    webkit_web_view_get_background_color(view_->engine(), &rgba);
    // Stored in 8 bits, 0.5 comes back as 128/255, about 0.502, hence the tolerance.
    return std::abs(rgba.alpha - 0.5) < 0.01;  // kept in 8 bits
  }));
  // The view's colour is black, so no colour channel may be lit.
  EXPECT_EQ(rgba.red + rgba.green + rgba.blue, 0);
}

// The area of the window the view fills, as its user sees it.
struct Shown {
  double lightShare = 0;  // pixels with every channel above 200
  int dark = 0;           // pixels with none above 80
  int black = 0;          // pixels that are 0, 0, 0
  // Number of pixels read; 0 when the window gave none.
  std::size_t count = 0;
  double average = 0;  // of all channels
  // With pixels listed row by row, for a 640 by 480 window this is pixel 240 * 640 + 320 = 153920.
  tv::testing::Rgb centre;
};

// Reads every pixel of the window's allocated area and summarises it; an empty read returns the
// zeroed summary.
Shown shownIn(GtkWidget* window) {
  Shown s;
  int width = gtk_widget_get_allocated_width(window),
      height = gtk_widget_get_allocated_height(window);
  auto pixels = tv::testing::windowPixels(window, 0, 0, width, height);
  s.count = pixels.size();
  if (pixels.empty())
    return s;
  int light = 0;
  for (const auto& p : pixels) {
    // Light means every channel above 200, stricter than the dark test, which looks only at the
    // brightest channel.
    light += std::min({p.red, p.green, p.blue}) > 200;
    s.dark += p.brightest() < 80;
    s.black += p == tv::testing::Rgb{0, 0, 0};
    // Averages the three channels of each pixel, then over all pixels below.
    s.average += (p.red + p.green + p.blue) / 3.0;
  }
  s.lightShare = static_cast<double>(light) / pixels.size();
  s.average /= pixels.size();
  s.centre = pixels[(height / 2) * width + width / 2];
  return s;
}

// Prints a summary, so a failed check shows what the window looked like.
std::ostream& operator<<(std::ostream& out, const Shown& s) {
  return out << s.count << " pixels, light " << s.lightShare * 100 << "%, dark " << s.dark
             << ", black " << s.black << ", average " << s.average << ", centre " << s.centre;
}

TEST_F(WebKitViewTest, PagesShowOnTheWebsWhiteOrTheirOwnGroundOnceFadedInFromABlackWindow) {
  // As the app's scene holds its main view: opaque and black, in a black window, not
  // yet faded in.
  auto window = std::make_shared<Window>();
  // Makes the controller's view the window's root and shows it, the way the app's scene does.
  window->backgroundColor = Color::black();
  window->rootViewController = controller_;
  window->makeKeyAndVisible();
  view_->opaque = true;
  view_->backgroundColor = Color::black();
  struct Case {
    const char* page;
    const char* title;
    std::function<bool(const Shown&)> seen;
  } cases[] = {
      // Mostly the web's white, with the heading and text in dark.
      {"unstyled.html", "Plain", [](const Shown& s) { return s.lightShare > 0.9 && s.dark > 100; }},
      {"styled.html", "Own ground",
       [](const Shown& s) {
         auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
         // The styled page's own ground colour at the window's centre, to within 2 per channel.
         return near(s.centre.red, 30) && near(s.centre.green, 90) && near(s.centre.blue, 160);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    // Hidden again before each page, so the first check sees the state before fading in.
    view_->alpha = 0.0;
    webkit_web_view_load_uri(view_->engine(), (std::string("app://localhost/") + c.page).c_str());
    ASSERT_TRUE(spinUntil([&] {
      const char* title = webkit_web_view_get_title(view_->engine());
      // The title matching and loading finished means the page has been laid out.
      return title && std::string(title) == c.title && !webkit_web_view_is_loading(view_->engine());
    }));
    // Loaded, but before the view fades in the window shows only its own black.
    spinUntil([] { return false; }, 0.3);
    Shown before = shownIn(view_->gtkWindow());
    EXPECT_GT(before.count, 0u);
    // Every pixel, not most, must be pure black while the view is hidden.
    EXPECT_EQ(before.black, static_cast<int>(before.count)) << before;

    // Each case's test is polled for up to 10 seconds, then checked once more so a failure prints
    // the last summary.
    view_->alpha = 1.0;
    Shown after;
    spinUntil(
        [&] {
          after = shownIn(view_->gtkWindow());
          return c.seen(after);
        },
        10);
    EXPECT_TRUE(c.seen(after)) << after;
  }
}

TEST_F(WebKitViewTest, BeforeThePageShowsTheWindowShowsItsOwnBackground) {
  // As the app's scene holds its main view: in a black window, not yet faded in.
  auto window = std::make_shared<Window>();
  window->backgroundColor = Color::black();
  window->rootViewController = controller_;
  window->makeKeyAndVisible();
  view_->alpha = 0.0;
  // Counts the window's draws, so the pixel read comes from at least one real draw.
  int draws = 0;
  g_signal_connect_after(view_->gtkWindow(), "draw",
                         G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
                           ++*static_cast<int*>(count);
                           // FALSE lets the draw signal continue to other handlers.
                           return FALSE;
                         }),
                         &draws);
  std::optional<tv::testing::Rgb> centre;
  spinUntil(
      [&] {
        centre = tv::testing::centrePixel(view_->gtkWindow());
        return draws > 0 && centre == tv::testing::Rgb{0, 0, 0};
      },
      10);
  // The handler points at a local variable, so it is removed before that variable goes out of
  // scope.
  g_signal_handlers_disconnect_by_data(view_->gtkWindow(), &draws);
  ASSERT_TRUE(centre);
  EXPECT_EQ(*centre, (tv::testing::Rgb{0, 0, 0}));
  EXPECT_GT(draws, 0);
}

TEST_F(WebKitViewTest, AnimatedAlphaFadesInStepsAfterTheDelay) {
  view_->alpha = 0.0;
  // Starts from a settled opacity of 0, so the recording holds only the fade's own changes.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_opacity(view_->widget()) == 0.0; }));
  struct Recording {
    gint64 start = g_get_monotonic_time();
    std::vector<std::pair<double, double>> steps;  // seconds after the start, opacity
  } recording;
  // Records the time and opacity of every change of the widget's opacity.
  g_signal_connect(view_->widget(), "notify::opacity",
                   G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer data) {
                     auto* r = static_cast<Recording*>(data);
                     r->steps.emplace_back((g_get_monotonic_time() - r->start) / 1e6,
                                           gtk_widget_get_opacity(widget));
                   }),
                   &recording);
  auto& animator = ViewAnimator::current();
  // The main view controller's fade in.
  animator.animate(0.35, 0.35, [this] { view_->alpha = 1.0; });
  // Waits until the animator has nothing running or waiting and the widget is fully visible.
  ASSERT_TRUE(spinUntil([&] {
    return animator.runningCount() == 0 && animator.waitingCount() == 0 &&
           gtk_widget_get_opacity(view_->widget()) == 1.0;
  }));
  // The recording is local, so the handler is removed before it goes.
  g_signal_handlers_disconnect_by_data(view_->widget(), &recording);

  std::string shown;
  for (const auto& [seconds, opacity] : recording.steps)
    shown += std::to_string(seconds) + "s:" + std::to_string(opacity) + " ";
  SCOPED_TRACE(shown);
  ASSERT_FALSE(recording.steps.empty());
  // Nothing shows before the delay; then values in between, each above the last...
  EXPECT_GE(recording.steps.front().first, 0.34);
  int between = 0;
  for (std::size_t i = 0; i < recording.steps.size(); ++i) {
    double opacity = recording.steps[i].second;
    // Values strictly between 0 and 1 show that the fade went in steps rather than jumping.
    between += opacity > 0 && opacity < 1;
    if (i > 0) {
      EXPECT_GT(opacity, recording.steps[i - 1].second);
    }
  }
  EXPECT_GE(between, 2);
  // ...up to fully visible once the duration has passed.
  EXPECT_EQ(recording.steps.back().second, 1.0);
  EXPECT_GE(recording.steps.back().first, 0.69);
  EXPECT_LT(recording.steps.back().first, 10.0);
}

TEST_F(WebKitViewTest, AChangeOfAlphaOutsideAnAnimationShowsAtOnce) {
  auto& animator = ViewAnimator::current();
  // A five second fade to 0 with no delay is running when alpha is set directly.
  animator.animate(5.0, 0.0, [this] { view_->alpha = 0.0; });
  ASSERT_TRUE(spinUntil([&] { return animator.runningCount() == 1; }));
  view_->alpha = 1.0;  // mid-fade
  // The direct value must win within two seconds, long before the fade would end.
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_opacity(view_->widget()) == 1.0; }, 2));
}

// Loads `page` (the test app's missing.html, from wherever it is served) and checks
// that each of its parts that cannot be loaded is logged once, with the status or the
// error.
// Loads `page` (the test app's missing.html, from wherever it is served) and checks
// that each of its parts that cannot be loaded is logged once, with the status or, for
// the server's cut connection, the error.
void WebKitViewTest::expectMissingPartsLogged(const std::string& page, bool cut) {
  std::string base = page.substr(0, page.rfind('/') + 1);
  webkit_web_view_load_uri(view_->engine(), page.c_str());
  std::vector<std::string> expected;
  for (const char* part : {"gone/style.css", "gone/script.js", "gone/image.png", "gone/cut.png"}) {
    // For the server's cut connection the expected text ends after ": ", so any error message
    // after it matches as a prefix.
    expected.push_back("tessavine: cannot load " + base + part + ": " +
                       (cut && std::string_view(part) == "gone/cut.png" ? "" : "404 Not Found\n"));
  }
  // Counts, for each expected line, the log entries that start with it.
  auto logged = [&] {
    std::map<std::string, int> counts;
    for (const auto& line : log_)
      for (const auto& e : expected)
        counts[e] += line.compare(0, e.size(), e) == 0;
    return counts;
  };
  // The page must be done loading and every part must have been logged at least once, within 10
  // seconds.
  ASSERT_TRUE(spinUntil(
      [&] {
        auto counts = logged();
        return !webkit_web_view_is_loading(view_->engine()) &&
               std::all_of(counts.begin(), counts.end(), [](auto& c) { return c.second > 0; });
      },
      10))
      << logText();
  // Nothing more comes for them, though the page asks for some of them twice.
  spinUntil([] { return false; }, 0.5);
  for (const auto& [line, count] : logged()) {
    EXPECT_EQ(count, 1) << line;
  }
  // Four entries in all: nothing besides the missing parts was logged.
  EXPECT_EQ(log_.size(), expected.size()) << logText();
}

TEST_F(WebKitViewTest, FailedScriptsStyleSheetsAndImagesAreLoggedOnceEach) {
  // Served from the app folder nothing cuts the connection, so every part expects 404.
  expectMissingPartsLogged("app://localhost/missing.html", false);
}

// A development server on loopback; `handler` answers every request, given the server.
class LoopbackServer {
 public:
  // The handler gets this object as user data, so it can reach the port; port_ stays 0 if
  // listening fails.
  explicit LoopbackServer(SoupServerCallback handler) {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, handler, this, nullptr);
    // Port 0 lets the system choose; the actual port is read from the first address the server
    // reports.
    if (soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
      GSList* uris = soup_server_get_uris(server_);
      if (uris)
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
      g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
  }
  // Releases the server that soup_server_new returned.
  ~LoopbackServer() { g_object_unref(server_); }
  int port() const { return port_; }
  std::string address(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  SoupServer* server_ = nullptr;
  int port_ = 0;
};

// The test app's missing.html at /page.html, the connection cut for /gone/cut.png,
// "Not Found" for everything else.
class MissingPartsServer : public LoopbackServer {
 public:
  MissingPartsServer()
      : LoopbackServer(
            +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
              std::string_view asked = path;
              if (asked == "/page.html") {
                std::ifstream in(std::string(TV_SOURCE_DIR) +
                                 "/tests/platform/web_view/webkit/app/missing.html");
                // Reads the whole file into the body, copied by libsoup below.
                std::string body(std::istreambuf_iterator<char>(in), {});
                soup_server_message_set_status(message, 200, nullptr);
                soup_server_message_set_response(message, "text/html; charset=utf-8",
                                                 SOUP_MEMORY_COPY, body.data(), body.size());
              } else if (asked == "/gone/cut.png") {
                // Taking the connection from libsoup and closing it sends no answer at all, so the
                // client sees a network error instead of a status.
                GIOStream* stream = soup_server_message_steal_connection(message);
                g_io_stream_close(stream, nullptr, nullptr);
                g_object_unref(stream);
              } else {
                // A 404 with no body.
                soup_server_message_set_status(message, 404, nullptr);
              }
            }) {}
};

class WebKitDevServerTest : protected MissingPartsServer, public WebKitViewTest {
 protected:
  // The server base is built first, so address() already has its port.
  WebKitDevServerTest() : WebKitViewTest(address("/")) {}
};

TEST_F(WebKitDevServerTest, FailedScriptsStyleSheetsAndImagesAreLoggedOnceEach) {
  ASSERT_NE(port(), 0);
  // With the server cutting one part's connection, that line expects an error, not a status.
  expectMissingPartsLogged(address("/page.html"), true);
}

// Pages that answer with errors, each with a page of its own, and one that redirects
// to another origin (the same server by another name).
class ErrorAnswersServer : public LoopbackServer {
 public:
  ErrorAnswersServer()
      : LoopbackServer(+[](SoupServer*,
                           SoupServerMessage* message,
                           const char* path,
                           GHashTable*,
                           gpointer self) {
          std::string_view asked = path;
          // Sends a status together with a small HTML page, so the view has the server's own page
          // to show.
          auto answer = [&](guint status, std::string body) {
            soup_server_message_set_status(message, status, nullptr);
            soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                             body.data(), body.size());
          };
          if (asked == "/missing") {
            answer(404, "<title>server 404</title><p>no page here</p>");
          } else if (asked == "/broken") {
            answer(500, "<title>server 500</title><p>the server broke</p>");
          } else if (asked == "/away") {
            // User data is the LoopbackServer built in the base constructor, so its port is
            // available here.
            int port = static_cast<LoopbackServer*>(self)->port();
            std::string elsewhere = "http://localhost:" + std::to_string(port) + "/elsewhere";
            soup_server_message_set_redirect(message, 302, elsewhere.c_str());
          } else {
            answer(200, "<title>elsewhere</title>");
          }
        }) {}
};

class WebKitErrorAnswersTest : protected ErrorAnswersServer, public WebKitViewTest {
 protected:
  // The start address redirects off the app's origin, which the redirect test uses through
  // loadApp.
  WebKitErrorAnswersTest() : WebKitViewTest(address("/away")) {}

  // The text the view shows once its title is `title`.
  std::string shownText(const std::string& title) {
    // Waits until the page with this title has finished loading; a timeout returns a marker text
    // that fails the comparison.
    bool titled = spinUntil([&] {
      const char* shown = webkit_web_view_get_title(view_->engine());
      return shown && shown == title && !webkit_web_view_is_loading(view_->engine());
    });
    if (!titled)
      return "(not shown: " + title + ")";
    struct Result {
      bool done = false;
      std::string text;
    } result;
    webkit_web_view_evaluate_javascript(
        view_->engine(), "document.body.innerText", -1, nullptr, nullptr, nullptr,
        +[](GObject* engine, GAsyncResult* async, gpointer data) {
          auto* r = static_cast<Result*>(data);
          // When evaluation fails, text stays empty; done is set either way, so the wait below
          // ends.
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(engine),
                                                                           async, nullptr)) {
            gchar* text = jsc_value_to_string(value);
            r->text = text;
            g_free(text);
            g_object_unref(value);
          }
          r->done = true;
        },
        &result);
    // Turns the main loop until the callback has run, since `result` lives on this stack.
    spinUntil([&] { return result.done; });
    return result.text;
  }
};

TEST_F(WebKitErrorAnswersTest, TheAppsPageAnsweringAnErrorIsNamedAndTheServersPageShown) {
  ASSERT_NE(port(), 0);
  struct Case {
    const char* path;
    const char* title;
    const char* text;
    const char* status;
  } cases[] = {
      {"/missing", "server 404", "no page here", "404 Not Found"},
      {"/broken", "server 500", "the server broke", "500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared per case, so each case's log holds only its own entry.
    log_.clear();
    webkit_web_view_load_uri(view_->engine(), address(c.path).c_str());
    // The server's own error page is shown, not replaced.
    EXPECT_EQ(shownText(c.title), c.text);
    // The failure is logged once, with the status code and its reason phrase.
    EXPECT_THAT(log_, ::testing::ElementsAre("tessavine: cannot load " + address(c.path) + ": " +
                                             c.status + "\n"));
  }
}

TEST_F(WebKitErrorAnswersTest, AStartPageRedirectingToAnotherOriginExplainsWhyInTheWindow) {
  ASSERT_NE(port(), 0);
  std::string target = "http://localhost:" + std::to_string(port()) + "/elsewhere";
  view_->loadApp();
  // The start page's refusal is explained in a page of the view's own, titled with the start
  // address.
  std::string text = shownText("Cannot load " + address("/away"));
  EXPECT_THAT(text, HasSubstr(address("/away")));
  EXPECT_THAT(text, HasSubstr("It redirects to " + target + ", which is not followed"));
  EXPECT_THAT(text, HasSubstr("only pages of the app's origin, http://127.0.0.1:" +
                              std::to_string(port())));
  // The refusal is logged once, with the target and the address that redirected there.
  EXPECT_THAT(log_, ::testing::ElementsAre("tessavine: refused to navigate to " + target +
                                           " (not the app's origin), redirected from " +
                                           address("/away") + "\n"));
  // Once the app's page shows, a redirect out of the origin leaves it showing.
  webkit_web_view_load_uri(view_->engine(), address("/missing").c_str());
  // A page of the app's origin now shows; the next load redirects off the origin.
  ASSERT_EQ(shownText("server 404"), "no page here");
  webkit_web_view_load_uri(view_->engine(), address("/away").c_str());
  // Logged again (or counted as a repeat within the second).
  ASSERT_TRUE(spinUntil([&] {
    return std::count_if(log_.begin(), log_.end(), [](const std::string& line) {
             return line.find("refused to navigate") != std::string::npos;
           }) == 2;
  })) << logText();
  // Waits for the refused navigation to settle before reading the page again.
  spinUntil([&] { return !webkit_web_view_is_loading(view_->engine()); });
  // The page shown before the refused redirect is still there.
  EXPECT_EQ(shownText("server 404"), "no page here");
}

TEST_F(WebKitViewTest, KeptEventWaitsForTheFirstListenerAndEventsFanOutUntilRemoved) {
  // Emitted before the page exists.
  controller_->bridge()->emitEvent("Probe", "kept", {{"n", 1}}, runtime::RetainUntilConsumed::kYes);
  json r = run("events");
  EXPECT_EQ(r["seen"],
            json::parse(R"([["first",1],["first",2],["first",3],["second",3],["second",4]])"));
  // The page has removed all its listeners by the time it reports.
  EXPECT_EQ(controller_->bridge()->listenerCount("Probe", "kept"), 0u);
}

TEST_F(WebKitViewTest, ManyKeptEventsReachTheFirstListenerInOrderInBoundedReplies) {
  constexpr int kEvents = 5000;
  std::string pad(120, 'x');
  // 5000 events of about 120 bytes each, all kept until the page listens.
  for (int n = 0; n < kEvents; ++n) {
    controller_->bridge()->emitEvent("Probe", "kept", {{"n", n}, {"pad", pad}},
                                     runtime::RetainUntilConsumed::kYes);
  }
  json r = run("manyKept");
  EXPECT_EQ(r["count"], kEvents + 1);
  EXPECT_EQ(r["inOrder"], true);
  // Well over one reply's worth, so they went out in several.
  EXPECT_GT(kEvents * pad.size(), 2 * WebKitView::kMaxReplyBytes);
  // No single reply may have gone over the bound.
  EXPECT_LE(view_->largestReplyBytes(), WebKitView::kMaxReplyBytes);
}

TEST_F(WebKitViewTest, AnswersThatComeAfterTheMethodReturnedReachThePage) {
  json r = run("late");
  // The page's answers and the order it saw them in, from calls that were resolved after their
  // method returned.
  EXPECT_EQ(r["answers"], json::parse(R"([2, 1])"));
  EXPECT_EQ(r["order"], json::parse(R"(["at once", 1, 2])"));
  // As with the other scenarios, wait for the kept replies to drain.
  EXPECT_TRUE(spinUntil([&] { return view_->keptReplies() <= 1; }));
}

TEST_F(WebKitViewTest, OtherOriginsAreRefusedAndNavigationToThemDoesNotHappen) {
  json r = run("intruder");
  // A frame of another origin could not use the bridge, and its report never arrived.
  EXPECT_THAT(std::string(r["frameCall"]), HasSubstr("refused"));
  EXPECT_EQ(r["parentBridge"], "blocked");
  EXPECT_FALSE(probe().reportFor("intruder-frame"));
  EXPECT_THAT(logText(), HasSubstr("refused a bridge message from a frame of another origin"));
  // The page tries to navigate to another origin; that must be logged as refused, and loading must
  // end.
  ASSERT_TRUE(spinUntil([&] {
    return logText().find("refused to navigate to https://example.com/") != std::string::npos &&
           !webkit_web_view_is_loading(view_->engine());
  })) << logText();
  EXPECT_THAT(logText(), Not(HasSubstr("closed to")));
  // The view is still on the scenario's page.
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view_->engine())),
            "app://localhost/?case=intruder");
}

// An origin keeps scheme and host, lowercases the host, and drops a port only when it is the
// scheme's default, 80 for http and 443 for https.
TEST(WebKitOriginTest, OriginKeepsSchemeHostAndOnlyAnExplicitNonDefaultPort) {
  EXPECT_EQ(OriginOf("app://localhost/a/b?c#d"), "app://localhost");
  EXPECT_EQ(OriginOf("http://127.0.0.1:5173/"), "http://127.0.0.1:5173");
  EXPECT_EQ(OriginOf("http://LOCALHOST:80/x"), "http://localhost");
  EXPECT_EQ(OriginOf("https://example.com:443"), "https://example.com");
  // Addresses without a host give no origin.
  EXPECT_FALSE(OriginOf("about:blank"));
  EXPECT_FALSE(OriginOf("not a url"));
}

}  // namespace
}  // namespace tv::platform
