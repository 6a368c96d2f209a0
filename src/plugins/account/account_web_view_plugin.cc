/*
 * Turns a `present` call into an HTTPS account URL for the sign-in or profile page, looks up the
 * app's callback scheme, and starts a web authentication session on the main queue. The session's
 * completion hops back to the main queue, drops itself as stale unless its identifier is still the
 * running one, and reads the callback URL's query into a sign-in code or a sign-out for the call.
 * `dismiss`, `pageDidChange`, a new `present` and the destructor cancel the running session. Only
 * main-queue code touches the three session fields, and they are set and cleared together.
 */
#include "plugins/account/account_web_view_plugin.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/bundle/bundle.h"
#include "platform/core/device.h"
#include "platform/core/dispatch.h"
#include "platform/core/text.h"
#include "platform/url/url_components.h"
#include "runtime/bridge.h"

namespace tv::plugins {

using platform::URLComponents;
using platform::URLQueryItem;
using runtime::CallPtr;
using runtime::ReturnType;

namespace {

constexpr char kUnavailableMessage[] = "Account web view plugin unavailable";

}  // namespace

AccountWebViewPlugin::AccountWebViewPlugin()
    : BridgePlugin("AccountWebViewPlugin", "AccountWebView") {}

AccountWebViewPlugin::~AccountWebViewPlugin() {
  // Nothing else refers to the fields now, on whichever thread the last owner let go;
  // the session itself is ended where sessions live. Without a device it is already
  // torn down.
  if (!authSession_ || !platform::Device::currentOrNull())
    return;
  // Off the main queue the session is moved into the task, so it stays alive until it is cancelled
  // there after the plug-in is gone. Unlike cancelRunningSession, the pending call is not resolved
  // here.
  auto main = platform::DispatchQueue::main();
  if (main.isCurrent())
    authSession_->cancel();
  else
    main.async([session = std::move(authSession_)] { session->cancel(); });
}

std::vector<runtime::PluginMethod> AccountWebViewPlugin::pluginMethods() const {
  return {
      method("present", ReturnType::kPromise, &AccountWebViewPlugin::present),
      method("dismiss", ReturnType::kPromise, &AccountWebViewPlugin::dismiss),
  };
}

void AccountWebViewPlugin::pageDidChange() {
  // After any start the gone page asked for, before any the new one asks for.
  platform::DispatchQueue::main().async([weak = weakSelf()] {
    // A plug-in already gone by then has nothing left to cancel.
    if (auto self = weak.lock())
      self->cancelRunningSession();
  });
}

const char* AccountWebViewPlugin::pageText(AccountPage page) {
  // Any value other than kLogin maps to "profile".
  return page == AccountPage::kLogin ? "login" : "profile";
}

void AccountWebViewPlugin::present(CallPtr call) {
  auto baseURL = call->getString("baseURL");
  auto components = baseURL ? URLComponents::Parse(*baseURL) : std::nullopt;
  if (!components || !components->scheme() ||
      platform::AsciiLowercased(*components->scheme()) != "https" || !components->host() ||
      components->host()->empty())
    return call->reject("Invalid account baseURL");

  // Lower-casing beyond ASCII cannot turn any other text into "login" or "profile".
  auto pageOption = call->getString("page");
  std::optional<AccountPage> page;
  // The option is lower-cased and compared with each page's text, so "Login" selects kLogin. A
  // missing or unmatched option leaves `page` empty and is rejected.
  for (AccountPage candidate : {AccountPage::kLogin, AccountPage::kProfile})
    if (pageOption && platform::AsciiLowercased(*pageOption) == pageText(candidate))
      page = candidate;
  if (!page)
    return call->reject("Invalid account page");

  // Items are appended in order: the page's own item, then "platform", then "lang" only when
  // non-empty.
  std::vector<URLQueryItem> items;
  if (*page == AccountPage::kLogin) {
    auto intent = call->getString("intent");
    if (!intent || intent->empty())
      return call->reject("Missing login intent");
    items.push_back({"intent", *intent});
  } else {
    auto token = call->getString("webviewToken");
    if (!token || token->empty())
      return call->reject("Missing webview token");
    items.push_back({"webview_token", *token});
  }
  items.push_back({"platform", "ios"});
  if (auto lang = call->getString("lang"); lang && !lang->empty())
    items.push_back({"lang", *lang});

  components->setQuery(std::nullopt);
  components->setFragment(std::nullopt);
  components->setPath(std::string("/") + pageText(*page));
  components->setQueryItems(items);
  auto url = components->url();
  if (!url)
    return call->reject("Failed to build account URL");

  // The scheme is read before the hop, so a missing scheme rejects the call without starting
  // anything.
  auto scheme = callbackURLScheme();
  if (!scheme || scheme->empty())
    return call->reject("Missing callback scheme");

  platform::DispatchQueue::main().async([weak = weakSelf(), call, url = std::move(*url),
                                         scheme = std::move(*scheme), page = *page]() mutable {
    startAuthenticationSession(std::move(weak), std::move(call), std::move(url), std::move(scheme),
                               page);
  });
}

// A "CFBundleURLTypes" value that is not an array, or one holding any non-dictionary entry, yields
// nothing at all. A single entry whose scheme list holds a non-string is only skipped. For
// [{CFBundleURLSchemes: ["", "myapp"]}] the result is "myapp".
std::optional<std::string> AccountWebViewPlugin::callbackURLScheme() {
  auto types = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleURLTypes");
  const platform::Array* list = types ? types->asArray() : nullptr;
  if (!list)
    return std::nullopt;
  if (!std::all_of(list->begin(), list->end(),
                   [](const platform::Value& v) { return v.asDictionary() != nullptr; }))
    return std::nullopt;
  for (const auto& entry : *list) {
    const auto& type = *entry.asDictionary();
    auto schemes = type.find("CFBundleURLSchemes");
    if (schemes == type.end())
      continue;
    const platform::Array* names = schemes->second.asArray();
    if (!names || !std::all_of(names->begin(), names->end(),
                               [](const platform::Value& v) { return v.asString() != nullptr; }))
      continue;
    for (const auto& name : *names)
      if (!name.asString()->empty())
        return *name.asString();
  }
  return std::nullopt;
}

std::optional<AccountWebViewPlugin::CallbackResult> AccountWebViewPlugin::parseCallback(
    const std::string& url,
    AccountPage page) {
  std::vector<URLQueryItem> items;
  if (auto components = URLComponents::Parse(url))
    items = components->queryItems().value_or(std::vector<URLQueryItem>{});

  std::string code;
  auto first = std::find_if(items.begin(), items.end(),
                            [](const URLQueryItem& item) { return item.name == "code"; });
  if (first != items.end())
    code = first->value.value_or("");
  bool logout = std::any_of(items.begin(), items.end(), [](const URLQueryItem& item) {
    return item.name == "logout" && item.value == "1";
  });

  if (page == AccountPage::kLogin) {
    if (!code.empty() && !logout)
      return CallbackResult{false, std::move(code)};
  } else if (logout && code.empty()) {
    return CallbackResult{true, {}};
  }
  return std::nullopt;
}

void AccountWebViewPlugin::startAuthenticationSession(
    std::weak_ptr<AccountWebViewPlugin> weakPlugin,
    CallPtr call,
    std::string url,
    std::string callbackScheme,
    AccountPage page) {
  auto self = weakPlugin.lock();
  if (!self)
    return call->reject(kUnavailableMessage);
  // A new session replaces the running one, whose call is resolved without data.
  if (self->authSession_)
    self->cancelRunningSession();

  // A fresh identifier marks this session. A completion carrying any other identifier is treated
  // as stale.
  platform::Uuid sessionID;
  self->authSessionID_ = sessionID;
  // The platform may end the session on any thread; the stale check and the clearing
  // of the fields must run where the fields live. The completion holds the plug-in
  // weakly: the plug-in owns the session, so a strong hold would keep the plug-in (and
  // the session with it) for ever once nothing ends the session.
  auto session = platform::WebAuthenticationSession::Create(
      std::move(url), std::move(callbackScheme),
      [weakPlugin, sessionID, call, page](std::optional<std::string> callbackURL,
                                          std::optional<platform::Error> error) {
        platform::DispatchQueue::main().async([weakPlugin, sessionID, call, page,
                                               callbackURL = std::move(callbackURL),
                                               error = std::move(error)]() mutable {
          auto plugin = weakPlugin.lock();
          if (!plugin)
            return call->reject(kUnavailableMessage);
          plugin->handleAuthenticationCompletion(sessionID, call, page, std::move(callbackURL),
                                                 std::move(error));
        });
      });
  session->setPresentationContextProvider(
      std::static_pointer_cast<platform::WebAuthenticationPresentationContextProviding>(self));
  session->prefersEphemeralWebBrowserSession = false;
  // All three fields are set before `start`, so a failed start can clear them together.
  self->authSession_ = session;
  self->authSessionCall_ = call;

  if (!session->start()) {
    self->clearSession();
    call->reject("Failed to start authentication session");
  }
}

void AccountWebViewPlugin::handleAuthenticationCompletion(const platform::Uuid& sessionID,
                                                          const CallPtr& call,
                                                          AccountPage page,
                                                          std::optional<std::string> callbackURL,
                                                          std::optional<platform::Error> error) {
  // The session was cancelled or replaced. Its call is resolved without data, and the current
  // session's fields are left alone.
  if (!authSessionID_ || *authSessionID_ != sessionID)
    return call->resolve();
  clearSession();

  // A user-cancelled sign-in resolves without data. Any other error rejects with code
  // "SESSION_ERROR" and carries the error.
  if (error) {
    if (error->domain == platform::kWebAuthenticationSessionErrorDomain &&
        error->code == platform::kWebAuthenticationSessionErrorCanceledLogin)
      return call->resolve();
    return call->reject("Authentication session failed", "SESSION_ERROR", std::move(*error));
  }
  // A completion with neither an error nor a URL resolves without data.
  if (!callbackURL)
    return call->resolve();

  auto result = parseCallback(*callbackURL, page);
  if (page == AccountPage::kLogin) {
    if (!result)
      return call->reject("Invalid login callback payload");
    return call->resolve({{"action", "login"}, {"code", result->code}});
  }
  if (!result)
    return call->reject("Invalid logout callback payload");
  call->resolve({{"action", "logout"}});
}

void AccountWebViewPlugin::dismiss(CallPtr call) {
  // The work hops to the main queue, where the session fields live.
  platform::DispatchQueue::main().async([weak = weakSelf(), call]() mutable {
    cancelAuthenticationSession(std::move(weak), std::move(call));
  });
}

void AccountWebViewPlugin::cancelAuthenticationSession(
    std::weak_ptr<AccountWebViewPlugin> weakPlugin,
    CallPtr call) {
  // The call is resolved even when the plug-in is already gone.
  if (auto self = weakPlugin.lock())
    self->cancelRunningSession();
  call->resolve();
}

void AccountWebViewPlugin::cancelRunningSession() {
  // The fields are cleared before `cancel`. A completion triggered by the cancel then arrives
  // through the main queue, finds no matching identifier, and is handled as stale.
  auto session = std::move(authSession_);
  auto call = std::move(authSessionCall_);
  clearSession();
  if (session)
    session->cancel();
  if (call)
    call->resolve();
}

void AccountWebViewPlugin::clearSession() {
  authSession_.reset();
  authSessionID_.reset();
  authSessionCall_.reset();
}

std::shared_ptr<platform::Window> AccountWebViewPlugin::presentationAnchor(
    const platform::WebAuthenticationSession&) {
  // Each link from bridge to window may be missing. Any gap, or a window not held by a shared
  // pointer, falls back to a new Window.
  if (auto bridge = this->bridge()) {
    if (auto controller = bridge->viewController()) {
      if (platform::Window* window = controller->view()->window()) {
        if (auto shared = window->weak_from_this().lock())
          return std::static_pointer_cast<platform::Window>(shared);
      }
    }
  }
  return std::make_shared<platform::Window>();
}

std::weak_ptr<AccountWebViewPlugin> AccountWebViewPlugin::weakSelf() {
  // When the plug-in is not owned by a shared pointer, the lock yields null and the weak pointer
  // is empty, so the queued tasks see no plug-in.
  return std::static_pointer_cast<AccountWebViewPlugin>(weak_from_this().lock());
}

}  // namespace tv::plugins
