// The real web view on Linux: WebKitGTK (GTK 3). The provider owns the engine's web
// context: the app scheme (app://localhost/, serving the app's folder with each file's
// content type and length, registered as secure and CORS-enabled), the web-process
// sandbox, the website data under the data directory. Each view injects the page's
// bridge script at document start and carries wire lines through a script message
// handler.
//
// Lines for the page go only to the document showing: each document's bridge names
// itself, the latest hello makes a document the showing one, and messages of any
// other document are refused. A call is answered once it has been handled, in the
// reply to its own message, which carries the lines for the page by then (usually its
// answer); per document, native keeps one more message waiting to carry lines that
// come while no call is open (events, late answers). So one call is one message each
// way, and nothing piles up per call. A reply carries at most kMaxReplyBytes of lines
// (one longer line alone); the rest goes with the next reply.
//
// Only the app's own origin may reach the bridge: messages from any other document
// (a cross-origin frame, a page of another origin) are refused and logged (a repeated
// refusal at most once a second, with its count), and top-level navigation to another
// origin or into a new window is refused. The page's console messages and uncaught
// errors are logged with their source and line, their text whole up to
// kMaxPageTextBytes, each line after the first indented. An app page that cannot be
// loaded (a development server that is not running, a TLS failure) is logged with the
// address and the error, which the view also shows; one that answers with an HTTP
// error is logged with the status, the server's own page shown; a start page that
// redirects out of the app's origin shows why it was not followed. A part of the page
// that cannot be loaded (a script, a style sheet, an image, a fetch) is logged with its
// address and the error or the status (load_failures.cc).
//
// A page that sets no background of its own lies on the web's white ground while the
// view is opaque; only a view that is not opaque shows its background colour through
// the page.
//
// Threads: main thread only (GTK must be initialised). Ownership: the provider keeps
// the web context; each view keeps its widget, and its window once shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/ui/view_animation.h"
#include "platform/web_view/app_folder.h"
#include "platform/web_view/web_view.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;
typedef struct _GError GError;

namespace tv::platform {

// "scheme://host[:port]" of an absolute URL, the port only when not the scheme's
// default; absent for URLs without a host.
std::optional<std::string> OriginOf(std::string_view url);

// Text as it may stand in an HTML page.
std::string HtmlEscaped(std::string_view text);

// Text from a page or a server for a terminal: control characters other than line
// feed and tab shown as "?", so that it cannot drive the terminal.
std::string PrintableForLog(std::string_view text);

// A page of our own, shown in place of one that could not be loaded: a title, a heading
// and paragraphs (each already HTML). It has colours of its own, so it reads the same
// whatever is behind the view and whatever the desktop's theme.
std::string MessagePage(std::string_view title,
                        std::string_view heading,
                        std::initializer_list<std::string> paragraphs);

class WebKitViewProvider;

class WebKitView final : public WebView, public AnimatedView {
 public:
  WebKitView(WebKitViewProvider& provider, WebViewConfiguration configuration);
  ~WebKitView() override;

  void sendToPage(std::string_view line) override;

  // The engine's widget (a WebKitWebView); owned by this view.
  GtkWidget* widget() const;
  WebKitWebView* engine() const { return engine_; }
  // Loads the app's start page.
  void loadApp();
  // Puts the view in a shown top-level window (an unmapped view's timers are
  // throttled, so a view always lives in a shown window). Idempotent. In the window the
  // view's frame follows the engine's allocation, and the widgets of subviews that have
  // one (`nativeWidget`) lie above the page at their view's frame, shown unless hidden.
  // The top-level window takes the background colour of the `Window` the view is in.
  void showInWindow(const std::string& title, int width, int height);
  GtkWidget* gtkWindow() const { return window_; }
  // Page messages kept to carry the next lines: once every call has been handled, at
  // most one, whatever the traffic.
  std::size_t keptReplies() const { return held_.size() + (waiting_ ? 1 : 0); }

  // An animation's change of alpha fades the widget's opacity over its duration.
  void willAnimate() override;
  void didAnimate(double duration) override;

  static constexpr std::size_t kMaxReplyBytes = 256 * 1024;
  // The most bytes of a console message's or an uncaught error's text that one log
  // entry carries whole; longer text is cut there, followed by its whole size.
  static constexpr std::size_t kMaxPageTextBytes = 16 * 1024;
  // The most bytes of lines one reply has carried so far.
  std::size_t largestReplyBytes() const { return largestReply_; }

 private:
  struct Waiting;
  struct Held;

  void messageReceived(JSCValue* value, WebKitScriptMessageReply* reply);
  // Answers `reply` with the lines waiting for the page (possibly none), up to
  // kMaxReplyBytes.
  void answer(const Waiting& reply);
  // The call carried by held message `sequence` (and every one before it) has been
  // handled.
  void handled(std::uint64_t sequence);
  void answerOldestHeld();
  void forgetDocument();
  // Loads and their failures (load_failures.cc).
  void loadChanged(int event);
  bool loadFailed(const char* uri, const GError* error);
  bool loadFailedWithTls(const char* uri, unsigned errors);
  bool loadFailedWith(const char* uri, const std::string& error);
  bool showLoadError(const char* uri, const std::string& error);
  // Shows our page for `address` with `why` (a paragraph of HTML) in place of the app.
  void showErrorPage(std::string address, const std::string& why);
  // The response (a WebKitURIResponse*) of a top-level document of the app's origin.
  void pageAnswered(void* response);
  // Logs the refusal of a top-level document of another origin.
  void refuseOtherOrigin(const char* uri);
  bool decidePolicy(void* decision, int type);
  // A script, style sheet, image or other part of the page (a WebKitWebResource*) that
  // fails is logged once, with the error or the status.
  void resourceLoadStarted(void* resource);
  void resourceFinished(void* resource);
  // `now`: the frame's time on the monotonic clock, in microseconds.
  void applyViewProperties(std::int64_t now);
  void applyWindowBackground();
  void engineAllocated(int width, int height);
  // Puts subviews' widgets on the overlay and follows their hidden flag and frame.
  void placeNativeSubviews();
  // The allocation (a GdkRectangle*) of a subview's widget; false when not a subview's.
  bool positionNativeSubview(GtkWidget* child, void* allocation);

  WebKitViewProvider& provider_;
  WebKitUserContentManager* contentManager_ = nullptr;
  WebKitWebView* engine_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;  // owned by the window
  std::string token_;
  bool pageAllowed_ = false;
  std::string loading_;        // the address of the latest load started
  bool shown_ = false;         // a load has committed: the view shows a page
  bool blankInPlace_ = false;  // the engine shows an empty page in place of an app address
  // The failed parts of the showing document already logged; forgotten past the bound.
  static constexpr std::size_t kMaxFailuresRemembered = 1024;
  std::set<std::string> failuresLogged_;
  std::string document_;              // the showing document's id; empty: none yet
  std::unique_ptr<Waiting> waiting_;  // its kept message
  std::list<Held> held_;              // its calls' messages, until handled, oldest first
  std::uint64_t nextSequence_ = 1;
  // The sequence number of the last held message answered; read by the call queue, so
  // that a call already answered does not wake the main loop once more.
  std::shared_ptr<std::atomic<std::uint64_t>> answeredThrough_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::size_t largestReply_ = 0;
  std::string outbox_;  // lines for the page, joined by "\n"
  struct Applied;
  std::unique_ptr<Applied> applied_;
};

class WebKitViewProvider final : public WebViewProvider {
 public:
  struct Options {
    // The app: a folder served at app://localhost/, or (when absent) a development
    // server URL such as http://127.0.0.1:5173/.
    std::optional<AppFolder> folder;
    std::string url;
    // Where refusals, page console messages and load errors are reported; default
    // standard error.
    std::function<void(std::string_view)> log;
  };

  explicit WebKitViewProvider(Options options);
  ~WebKitViewProvider() override;

  std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration) override;

  const std::string& startUrl() const { return startUrl_; }
  const std::string& appOrigin() const { return appOrigin_; }
  WebKitWebContext* context() const { return context_; }
  void log(std::string_view text) const;
  // Logs `text` at once the first time; the same text again within the second after
  // is only counted, and the count is logged when that second ends.
  void logRepeated(const std::string& text);

 private:
  static void serveThunk(void* request, void* self);
  void serve(void* request);
  bool reportRepeats();

  Options options_;
  std::string startUrl_;
  std::string appOrigin_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::uint64_t> repeats_;  // text -> times held back this second
  unsigned repeatTimer_ = 0;
};

}  // namespace tv::platform
