// The web authentication session: shows a page (a sign-in page) in a browser sheet
// and ends when the page navigates to a URL with the given callback scheme, when the
// user closes the sheet, or on failure. Its completion receives the callback URL or an
// error (or, on some platforms, neither) and runs at most once.
//
// The simulated face records every session (address, scheme, ephemeral flag, the
// window it asked for) and leaves its ending to the test or the headless shell. The
// Linux face has no browser sheet of its own: its sessions do not start.
//
// Threads: create, start and cancel on the main queue; the provider is asked for the
// window there. The completion runs on the thread that ends the session (the main
// queue for the simulated face), so callers hop to their own queue if they need to.
//
// Ownership: the session holds its completion until the completion has run or the
// session is torn down; it refers to its presentation context provider, and to the
// window it presents over, weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/device.h"
#include "platform/core/error.h"
#include "platform/ui/ui.h"

namespace tv::platform {

// The session's own error domain; code 1 means the user cancelled the sign-in.
inline constexpr char kWebAuthenticationSessionErrorDomain[] =
    "WebAuthenticationSessionErrorDomain";
inline constexpr std::int64_t kWebAuthenticationSessionErrorCanceledLogin = 1;

class WebAuthenticationSession;

class WebAuthenticationPresentationContextProviding {
 public:
  virtual ~WebAuthenticationPresentationContextProviding() = default;
  // The window the session presents in. Main queue.
  virtual std::shared_ptr<Window> presentationAnchor(const WebAuthenticationSession& session) = 0;
};

class WebAuthenticationSession {
 public:
  using Completion =
      std::function<void(std::optional<std::string> callbackURL, std::optional<Error> error)>;

  // A session on the installed device.
  static std::shared_ptr<WebAuthenticationSession> Create(std::string url,
                                                          std::string callbackURLScheme,
                                                          Completion completion);
  virtual ~WebAuthenticationSession() = default;

  const std::string& url() const { return url_; }
  const std::string& callbackURLScheme() const { return callbackURLScheme_; }

  void setPresentationContextProvider(
      std::weak_ptr<WebAuthenticationPresentationContextProviding> provider) {
    provider_ = std::move(provider);
  }
  // False: the session shares cookies and website data with the user's browser.
  bool prefersEphemeralWebBrowserSession = false;

  // Whether the session started.
  [[nodiscard]] virtual bool start() = 0;
  virtual void cancel() = 0;

 protected:
  WebAuthenticationSession(std::string url, std::string callbackURLScheme, Completion completion)
      : url_(std::move(url)),
        callbackURLScheme_(std::move(callbackURLScheme)),
        completion_(std::move(completion)) {}

  // Asks the provider for the window; absent when there is no provider.
  std::shared_ptr<Window> askForAnchor() const;
  // Runs the completion once and releases it; false when it already ran.
  bool complete(std::optional<std::string> callbackURL, std::optional<Error> error);
  // Drops the completion without running it (the platform tearing the session down).
  void releaseCompletion() { completion_ = nullptr; }

 private:
  std::string url_;
  std::string callbackURLScheme_;
  Completion completion_;
  std::weak_ptr<WebAuthenticationPresentationContextProviding> provider_;
};

// The device's maker of sessions.
class WebAuthenticationSessions : public Service {
 public:
  static WebAuthenticationSessions& shared();
  static std::unique_ptr<WebAuthenticationSessions> Create(Device& device);

  virtual std::shared_ptr<WebAuthenticationSession> makeSession(
      std::string url,
      std::string callbackURLScheme,
      WebAuthenticationSession::Completion completion) = 0;
};

class SimWebAuthenticationSession final : public WebAuthenticationSession {
 public:
  enum class State { kCreated, kStarted, kCancelled, kFinished };

  SimWebAuthenticationSession(std::string url,
                              std::string callbackURLScheme,
                              Completion completion,
                              bool startFails)
      : WebAuthenticationSession(std::move(url),
                                 std::move(callbackURLScheme),
                                 std::move(completion)),
        startFails_(startFails) {}

  bool start() override;
  void cancel() override;

  State state() const { return state_; }
  // The ephemeral flag as it was when the session started.
  bool startedEphemeral() const { return startedEphemeral_; }
  // The window the provider gave at start, while it lives; absent when there was no
  // provider. Held weakly, as a sheet refers to the window it is shown over: that
  // window owns the view controller whose bridge holds the session's owner.
  std::shared_ptr<Window> anchor() const { return anchor_.lock(); }
  // Whether the provider gave a window at start (one made for the session goes at once).
  bool anchored() const { return anchored_; }

  // Ends the session as the platform would: the completion runs with these values. A
  // session that was cancelled can still be finished, like a platform that reports a
  // completion after a cancel. False when the session never started or has finished.
  bool finish(std::optional<std::string> callbackURL, std::optional<Error> error);
  void tearDown() { releaseCompletion(); }

 private:
  bool startFails_;
  State state_ = State::kCreated;
  bool startedEphemeral_ = false;
  std::weak_ptr<Window> anchor_;
  bool anchored_ = false;
};

class SimWebAuthenticationSessions final : public WebAuthenticationSessions {
 public:
  using Interface = WebAuthenticationSessions;
  ~SimWebAuthenticationSessions() override;

  std::shared_ptr<WebAuthenticationSession> makeSession(
      std::string url,
      std::string callbackURLScheme,
      WebAuthenticationSession::Completion completion) override;

  // Sessions made from now on fail to start (or start again).
  void setStartFails(bool fails) { startFails_ = fails; }
  // Every session made, oldest first.
  const std::vector<std::shared_ptr<SimWebAuthenticationSession>>& sessions() const {
    return sessions_;
  }
  // The newest session that has started and neither been cancelled nor finished.
  std::shared_ptr<SimWebAuthenticationSession> running() const;

 private:
  bool startFails_ = false;
  std::vector<std::shared_ptr<SimWebAuthenticationSession>> sessions_;
};

}  // namespace tv::platform
