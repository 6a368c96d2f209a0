// "AccountWebView": opens the account service's sign-in or profile page in a web
// authentication session and tells the web application how the page ended (a sign-in
// code, a sign-out, a cancellation or a failure).
//
// Threads: `present`, `dismiss` and `pageDidChange` run on the call queue and touch no
// field; they hand their work to the main queue, holding the plug-in weakly. The session fields
// belong to the main queue: the start, the dismissal and the session's completion (which hops there
// first) are the only code that reads or writes them.
//
// Ownership: the plug-in owns the running session; the session's completion holds
// the plug-in weakly (the plug-in owns the session) and its session identifier, the
// `present` call and the page strongly, until it runs. When the plug-in is gone by
// then, the call is rejected as unavailable; with the bridge gone too, that answer
// goes nowhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/uuid.h"
#include "platform/web_authentication_session/web_authentication_session.h"
#include "runtime/bridge_plugin.h"

namespace tv::plugins {

class AccountWebViewPlugin : public runtime::BridgePlugin,
                             public platform::WebAuthenticationPresentationContextProviding {
 public:
  AccountWebViewPlugin();
  // Cancels the running session: with the plug-in gone, no page is left to answer.
  ~AccountWebViewPlugin() override;
  std::vector<runtime::PluginMethod> pluginMethods() const override;

  // The page that asked for the running session is gone: its window closes and the
  // session ends as cancelled, answering no one.
  void pageDidChange() override;

  virtual void present(runtime::CallPtr call);
  // Cancels the running session, if any, and resolves.
  virtual void dismiss(runtime::CallPtr call);
  // The window of the bridge's view controller's view; a new window when there is none.
  std::shared_ptr<platform::Window> presentationAnchor(
      const platform::WebAuthenticationSession& session) override;

  // The first non-empty URL scheme listed under "CFBundleURLTypes" in the main bundle.
  static std::optional<std::string> callbackURLScheme();

 private:
  enum class AccountPage : std::uint8_t { kLogin, kProfile };
  struct CallbackResult {
    bool logout = false;
    std::string code;  // the sign-in code; empty for a sign-out
  };

  static const char* pageText(AccountPage page);
  static std::optional<CallbackResult> parseCallback(const std::string& url, AccountPage page);

  static void startAuthenticationSession(std::weak_ptr<AccountWebViewPlugin> weakPlugin,
                                         runtime::CallPtr call,
                                         std::string url,
                                         std::string callbackScheme,
                                         AccountPage page);
  void handleAuthenticationCompletion(const platform::Uuid& sessionID,
                                      const runtime::CallPtr& call,
                                      AccountPage page,
                                      std::optional<std::string> callbackURL,
                                      std::optional<platform::Error> error);
  static void cancelAuthenticationSession(std::weak_ptr<AccountWebViewPlugin> weakPlugin,
                                          runtime::CallPtr call);
  // Cancels and forgets the running session. Its `present` call is resolved without
  // data, as its completion would be as a stale one: a platform that reports nothing
  // after a cancel would otherwise leave that call waiting for ever.
  void cancelRunningSession();
  void clearSession();
  std::weak_ptr<AccountWebViewPlugin> weakSelf();

  // Main queue only; present together or absent together.
  std::shared_ptr<platform::WebAuthenticationSession> authSession_;
  std::optional<platform::Uuid> authSessionID_;
  runtime::CallPtr authSessionCall_;
};

}  // namespace tv::plugins
