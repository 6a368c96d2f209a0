/*
 * Tests the AccountWebView plug-in through a fake web app, acting as the page would. The fixture
 * puts a "tessavine" URL scheme into the main bundle's info dictionary and registers the plug-in.
 * Each test then calls present or dismiss, ends the simulated authentication session with a
 * callback URL and/or an error, and reads the answer. presentAndFinish carries the usual path:
 * present, take the running sim session, finish it, run the main queue, and read the answer.
 * Bundle::main() is shared by the whole process, so tests set its info dictionary again before
 * they depend on it.
 */
#include "plugins/account/account_web_view_plugin.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/bundle/bundle.h"
#include "platform/url/url_components.h"
#include "platform/web_authentication_session/web_authentication_session.h"
#include "runtime/wire.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::SimWebAuthenticationSession;
using platform::SimWebAuthenticationSessions;
using State = SimWebAuthenticationSession::State;

// An https address with a host, which the baseURL failure cases show is required; both option
// builders share it.
constexpr char kBase[] = "https://accounts.example.com";
// Code 1 of the session's own error domain counts as the user cancelling: the tests expect it to
// resolve without data, even when a callback URL comes with it, while code 2 of the same domain
// rejects.
const Error kUserCancel{platform::kWebAuthenticationSessionErrorDomain, 1, "cancelled"};

// Smallest valid login options; the failure table edits copies of these one key at a time.
json LoginOptions() {
  return {{"baseURL", kBase}, {"page", "login"}, {"intent", "signin"}};
}
// The profile page needs a non-empty webviewToken where the login page needs an intent.
json ProfileOptions() {
  return {{"baseURL", kBase}, {"page", "profile"}, {"webviewToken", "t"}};
}

// Wraps the given entries under CFBundleURLTypes, the key the plug-in reads to find its callback
// scheme.
Dictionary URLTypes(Array types) {
  return {{"CFBundleURLTypes", std::move(types)}};
}

class AccountWebViewTest : public ::testing::Test {
 protected:
  // The scheme must be listed before any present; without it present rejects with "Missing
  // callback scheme".
  AccountWebViewTest() {
    platform::Bundle::main().setInfoDictionary(
        URLTypes({Dictionary{{"CFBundleURLSchemes", Array{"tessavine"}}}}));
    app.add(plugin);
  }

  SimWebAuthenticationSessions& sessions() {
    return app.device().sim<SimWebAuthenticationSessions>();
  }
  // Unlike running(), this also returns sessions that were already cancelled or finished, so tests
  // can inspect a session after it ends; it is nullptr only before the first session.
  std::shared_ptr<SimWebAuthenticationSession> latest() {
    return sessions().sessions().empty() ? nullptr : sessions().sessions().back();
  }
  // Returns the call id; the answer may not exist yet, because a started session settles the call
  // only when it ends.
  std::string present(json options) { return app.call("AccountWebView", "present", options); }
  // Presents, lets the session end as given, and returns the answer.
  json presentAndFinish(json options,
                        std::optional<std::string> callbackURL,
                        std::optional<Error> error = std::nullopt) {
    auto id = present(std::move(options));
    auto session = sessions().running();
    // No running session means validation rejected the call or the session failed to start, so the
    // answer is already there. If there is none, a null json is returned, which fails the callers'
    // is_object check.
    if (!session)
      return app.answer(id).value_or(json());
    EXPECT_TRUE(session->finish(std::move(callbackURL), std::move(error)));
    // The completion is delivered through the main queue, so the call settles only once it runs.
    app.run();
    return app.answer(id).value_or(json());
  }
  // Runs `present` on a plug-in that is not registered and is gone before the main
  // queue runs; returns the answer as the page would read it.
  json presentOnVanishedPlugin(json options) {
    // The call is built by hand and given to a plug-in the app does not know about. Its settlement
    // is encoded as wire text and parsed back, so the result looks exactly like what a page
    // receives.
    json answer;
    auto call = std::make_shared<runtime::PluginCall>(
        "lone", "AccountWebView", "present", std::move(options), runtime::ReturnType::kPromise,
        [&](const runtime::PluginCall&, runtime::Settlement s) {
          answer = json::parse(runtime::wire::encodeSettlement("lone", s));
        });
    auto lone = std::make_shared<AccountWebViewPlugin>();
    lone->present(call);
    // The last strong reference goes before app.run(), so the queued work finds no plug-in to use.
    lone.reset();
    app.run();
    return answer;
  }

  testing::FakeWebApp app;
  std::shared_ptr<AccountWebViewPlugin> plugin = std::make_shared<AccountWebViewPlugin>();
};

// Every case must reject with its message. Only session errors add the code SESSION_ERROR, and the
// validation failures must not create any session.
TEST_F(AccountWebViewTest, EveryFailureRejectsWithItsMessageAndOnlySessionErrorsCarryACode) {
  // An intent this long fills the URL length limit by itself, so the page address built around it
  // (base, path, other query items) is longer than allowed.
  const std::string longText(platform::URLComponents::kMaxURLLength, 'a');
  // Swaps the info dictionary just for this present; these cases read the answer right after the
  // call, since no session is ever started.
  auto withInfo = [this](std::optional<Dictionary> info) {
    return [this, info] {
      platform::Bundle::main().setInfoDictionary(info);
      return present(LoginOptions());
    };
  };
  // A null value removes the key and any other value sets it. For example, {"page": nullptr}
  // yields options with baseURL and intent only.
  auto options = [](json changes) {
    json o = LoginOptions();
    for (auto& [k, v] : changes.items())
      v.is_null() ? (void)o.erase(k) : (void)(o[k] = v);
    return o;
  };
  struct Case {
    const char* what;
    std::function<json()> run;
    const char* message;
  } cases[] = {
      {"baseURL absent",
       [&] {
         return presentAndFinish(options({{"baseURL", nullptr}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL not text",
       [&] {
         return presentAndFinish(options({{"baseURL", 443}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL unparsable, page not examined",
       [&] {
         // The page "x" is invalid too, yet the message is the baseURL one, so baseURL is checked
         // first.
         return presentAndFinish(options({{"baseURL", "https://a b"}, {"page", "x"}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL without scheme",
       [&] {
         return presentAndFinish(options({{"baseURL", "//accounts.example.com"}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL http",
       [&] {
         return presentAndFinish(options({{"baseURL", "http://h"}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL empty",
       [&] {
         return presentAndFinish(options({{"baseURL", ""}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL empty host",
       [&] {
         return presentAndFinish(options({{"baseURL", "https:///login"}}), {});
       },
       "Invalid account baseURL"},
      {"baseURL port too large",
       [&] {
         return presentAndFinish(options({{"baseURL", "https://h:70000"}}), {});
       },
       "Invalid account baseURL"},
      {"page absent",
       [&] {
         return presentAndFinish(options({{"page", nullptr}}), {});
       },
       "Invalid account page"},
      {"page unknown",
       [&] {
         return presentAndFinish(options({{"page", "settings"}}), {});
       },
       "Invalid account page"},
      {"page not text",
       [&] {
         return presentAndFinish(options({{"page", true}}), {});
       },
       "Invalid account page"},
      {"intent empty, token given",
       [&] {
         // A token does not stand in for the intent on the login page.
         return presentAndFinish(options({{"intent", ""}, {"webviewToken", "t"}}), {});
       },
       "Missing login intent"},
      {"intent absent",
       [&] {
         return presentAndFinish(options({{"intent", nullptr}}), {});
       },
       "Missing login intent"},
      {"token absent, intent given",
       [&] {
         // On the profile page the login intent does not stand in for the token.
         return presentAndFinish(options({{"page", "profile"}}), {});
       },
       "Missing webview token"},
      {"token empty",
       [&] {
         return presentAndFinish(options({{"page", "profile"}, {"webviewToken", ""}}), {});
       },
       "Missing webview token"},
      {"address too long for a URL",
       [&] {
         return presentAndFinish(options({{"intent", longText}}), {});
       },
       "Failed to build account URL"},
      {"no URL types", [&] { return app.answer(withInfo(Dictionary{})()).value(); },
       "Missing callback scheme"},
      {"no information dictionary", [&] { return app.answer(withInfo(std::nullopt)()).value(); },
       "Missing callback scheme"},
      {"only empty schemes",
       [&] {
         return app.answer(withInfo(URLTypes({Dictionary{{"CFBundleURLSchemes", Array{""}}}}))())
             .value();
       },
       "Missing callback scheme"},
      {"a URL type that is not a dictionary",
       [&] {
         // A first entry that is a plain string makes the lookup fail, even though a valid entry
         // follows. Dictionary entries without usable schemes are skipped instead, as the scheme
         // test shows.
         return app
             .answer(withInfo(
                 URLTypes({"tessavine", Dictionary{{"CFBundleURLSchemes", Array{"tessavine"}}}}))())
             .value();
       },
       "Missing callback scheme"},
      {"plug-in gone before the main queue",
       [&] { return presentOnVanishedPlugin(LoginOptions()); },
       "Account web view plugin unavailable"},
      {"session does not start",
       [&] {
         sessions().setStartFails(true);
         auto answer = presentAndFinish(LoginOptions(), {});
         // The flag stays on until cleared, so later cases would fail to start as well.
         sessions().setStartFails(false);
         return answer;
       },
       "Failed to start authentication session"},
      {"session error",
       [&] {
         // An error from another domain rejects, whatever its code.
         return presentAndFinish(LoginOptions(), {}, Error{"NSURLErrorDomain", -1009, "x"});
       },
       "Authentication session failed"},
      {"session error of its own domain other than cancel",
       [&] {
         // An error other than cancel rejects even when a callback URL comes with it.
         return presentAndFinish(LoginOptions(), "tessavine://cb?code=a",
                                 Error{platform::kWebAuthenticationSessionErrorDomain, 2, "x"});
       },
       "Authentication session failed"},
      {"login callback without query",
       [&] { return presentAndFinish(LoginOptions(), "tessavine://callback"); },
       "Invalid login callback payload"},
  };
  // The withInfo cases replace the bundle's dictionary, so every case starts from the standard one
  // again.
  for (const auto& c : cases) {
    platform::Bundle::main().setInfoDictionary(
        URLTypes({Dictionary{{"CFBundleURLSchemes", Array{"tessavine"}}}}));
    // Recorded so the validation failures below can be shown to create no session.
    std::size_t sessionsBefore = sessions().sessions().size();
    json answer = c.run();
    ASSERT_TRUE(answer.is_object()) << c.what;
    EXPECT_EQ(answer["ok"], false) << c.what;
    EXPECT_EQ(answer["error"]["message"], c.message) << c.what;
    bool sessionError = std::string(c.message) == "Authentication session failed";
    // value("code", "") gives "" when the error has no code, which is the expectation for every
    // case except session errors.
    EXPECT_EQ(answer["error"].value("code", ""), sessionError ? "SESSION_ERROR" : "") << c.what;
    std::string message = c.message;
    // Only failures found while checking the options or the scheme are sure to come before any
    // session is created. The other cases may have created one, so their count is not checked.
    if (message.starts_with("Missing") || message.starts_with("Invalid account")) {
      EXPECT_EQ(sessions().sessions().size(), sessionsBefore) << c.what << ": nothing dispatched";
    }
    // Whether a case rejects early or at the session's end, no session is left running.
    EXPECT_FALSE(sessions().running()) << c.what;
  }
}

// Login callbacks resolve with the percent-decoded first code. Logout=0 is allowed, but logout=1,
// an empty or value-less first code, or no code at all reject. Profile callbacks resolve with
// action "logout" when logout=1 is present (even after a logout=2) and any code is empty. A
// non-empty code, a logout other than 1, or no logout rejects.
TEST_F(AccountWebViewTest, CallbackURLBecomesTheResultOfItsPage) {
  const json kInvalidLogin = {{"ok", false},
                              {"error", {{"message", "Invalid login callback payload"}}}};
  const json kInvalidLogout = {{"ok", false},
                               {"error", {{"message", "Invalid logout callback payload"}}}};
  struct Case {
    json options;
    const char* callbackURL;
    json answer;  // without the id
  } cases[] = {
      {LoginOptions(),
       "tessavine://callback?code=abc",
       {{"ok", true}, {"data", {{"action", "login"}, {"code", "abc"}}}}},
      {LoginOptions(),
       "tessavine://callback?state=s&code=a%2Fb%20c&code=later",
       {{"ok", true}, {"data", {{"action", "login"}, {"code", "a/b c"}}}}},
      {LoginOptions(),
       "tessavine://callback?code=abc&logout=0",
       {{"ok", true}, {"data", {{"action", "login"}, {"code", "abc"}}}}},
      {LoginOptions(), "tessavine://callback?code=abc&logout=1", kInvalidLogin},
      {LoginOptions(), "tessavine://callback?code=&code=abc", kInvalidLogin},
      {LoginOptions(), "tessavine://callback?code&code=abc", kInvalidLogin},
      {LoginOptions(), "tessavine://callback?logout=1", kInvalidLogin},
      {LoginOptions(), "tessavine://callback", kInvalidLogin},
      {LoginOptions(), "not a url", kInvalidLogin},
      {ProfileOptions(),
       "tessavine://callback?logout=1",
       {{"ok", true}, {"data", {{"action", "logout"}}}}},
      {ProfileOptions(),
       "tessavine://callback?code=&logout=2&logout=1",
       {{"ok", true}, {"data", {{"action", "logout"}}}}},
      {ProfileOptions(), "tessavine://callback?logout=1&code=abc", kInvalidLogout},
      {ProfileOptions(), "tessavine://callback?logout=true", kInvalidLogout},
      {ProfileOptions(), "tessavine://callback?logout", kInvalidLogout},
      {ProfileOptions(), "tessavine://callback?code=abc", kInvalidLogout},
      {ProfileOptions(), "tessavine://callback", kInvalidLogout},
  };
  for (const auto& c : cases) {
    json answer = presentAndFinish(c.options, c.callbackURL);
    // Ids differ from call to call, so only the rest of the answer is compared.
    answer.erase("id");
    EXPECT_EQ(answer, c.answer) << c.options["page"] << " " << c.callbackURL;
  }
}

// The base's scheme, credentials, host and port are kept as written. The page name is lowercased
// into the path, and the old path, query and fragment are dropped. The query is intent (login) or
// webview_token (profile), then platform=ios, then lang only when it is a non-empty string.
// Options the page does not use are left out, and every value is percent-encoded.
TEST_F(AccountWebViewTest, PageAddressKeepsTheBaseOriginAndReplacesPathQueryAndFragment) {
  struct Case {
    json options;
    const char* address;
  } cases[] = {
      {{{"baseURL", "HTTPS://u:p@Accounts.Example.com:8443/old/path?keep=no&intent=x#frag"},
        {"page", "Login"},
        {"intent", "signin"},
        {"webviewToken", "ignored"},
        {"lang", "de"}},
       "HTTPS://u:p@Accounts.Example.com:8443/login?intent=signin&platform=ios&lang=de"},
      {{{"baseURL", "https://h/"},
        {"page", "PROFILE"},
        {"intent", "ignored"},
        {"webviewToken", "t/k+n=="},
        {"lang", ""}},
       "https://h/profile?webview_token=t%2Fk%2Bn%3D%3D&platform=ios"},
      {{{"baseURL", "https://h"},
        {"page", "login"},
        {"intent", "x&platform=android#y"},
        {"lang", 7}},
       "https://h/login?intent=x%26platform%3Dandroid%23y&platform=ios"},
  };
  for (const auto& c : cases) {
    auto id = present(c.options);
    ASSERT_TRUE(latest()) << c.address;
    EXPECT_EQ(latest()->url(), c.address);
    EXPECT_EQ(latest()->callbackURLScheme(), "tessavine");
    EXPECT_EQ(latest()->state(), State::kStarted);
    EXPECT_FALSE(latest()->startedEphemeral());
    // A started session holds the call open; only its end settles it.
    EXPECT_FALSE(app.answer(id)) << "the session settles the call";
  }
  // Uses the last case's address: the & and # in its intent are encoded, so parsing finds two
  // items and gives the intent back whole.
  auto items = platform::URLComponents::Parse(latest()->url())->queryItems();
  ASSERT_EQ(items->size(), 2u) << "an option cannot add a query item";
  EXPECT_EQ((*items)[0].value, "x&platform=android#y");
}

// Entries without a list, with a list that holds a non-string ("mixed", 1), or with only empty
// strings are skipped. Inside a list, empty strings are passed over, so "second" wins over
// "third".
TEST_F(AccountWebViewTest, CallbackSchemeIsTheFirstNonEmptyListedOne) {
  platform::Bundle::main().setInfoDictionary(URLTypes({
      Dictionary{{"CFBundleURLName", "no schemes"}},
      Dictionary{{"CFBundleURLSchemes", "not a list"}},
      Dictionary{{"CFBundleURLSchemes", Array{"mixed", 1}}},
      Dictionary{{"CFBundleURLSchemes", Array{"", ""}}},
      Dictionary{{"CFBundleURLSchemes", Array{"", "second", "third"}}},
  }));
  EXPECT_EQ(AccountWebViewPlugin::callbackURLScheme(), "second");
  // CFBundleURLTypes that is not an array gives no scheme at all.
  platform::Bundle::main().setInfoDictionary(Dictionary{{"CFBundleURLTypes", "text"}});
  EXPECT_FALSE(AccountWebViewPlugin::callbackURLScheme());
}

// Each presentAndFinish call runs a fresh session, so every case presents three times in all.
TEST_F(AccountWebViewTest, SessionEndingsWithoutAResultResolveWithoutData) {
  struct Case {
    const char* what;
    std::optional<std::string> callbackURL;
    std::optional<Error> error;
  } cases[] = {
      {"user closed the sheet", std::nullopt, kUserCancel},
      {"user cancel wins over a callback URL", "tessavine://callback?code=abc", kUserCancel},
      {"neither URL nor error", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presentAndFinish(LoginOptions(), c.callbackURL, c.error)["ok"], true) << c.what;
    EXPECT_FALSE(presentAndFinish(LoginOptions(), c.callbackURL, c.error).contains("data"));
    // The fields were cleared: the next session's completion is not taken as stale.
    EXPECT_EQ(presentAndFinish(LoginOptions(), "tessavine://cb?code=z")["data"]["code"], "z")
        << c.what;
  }
}

// Calls the plug-in directly to see the raw Settlement: the rejection keeps the platform Error
// itself, not only a message.
TEST_F(AccountWebViewTest, SessionErrorRejectionCarriesTheErrorItself) {
  std::optional<runtime::Settlement> settled;
  auto call = std::make_shared<runtime::PluginCall>(
      "c", "AccountWebView", "present", LoginOptions(), runtime::ReturnType::kPromise,
      [&](const runtime::PluginCall&, runtime::Settlement s) { settled = std::move(s); });
  plugin->present(call);
  // Running the queue starts the session, so running() below has something to finish.
  app.run();
  const Error failure{"NSURLErrorDomain", -1009, "The Internet connection appears to be offline."};
  ASSERT_TRUE(sessions().running()->finish(std::nullopt, failure));
  app.run();
  ASSERT_TRUE(settled && settled->rejection);
  EXPECT_EQ(settled->rejection->code, "SESSION_ERROR");
  EXPECT_EQ(settled->rejection->error, failure);
}

TEST_F(AccountWebViewTest, DismissCancelsTheRunningSessionAndSettlesItsCall) {
  // Dismiss with nothing running still resolves, with an empty object.
  EXPECT_EQ(app.resolved(app.call("AccountWebView", "dismiss")), json::object())
      << "nothing running";

  auto first = present(LoginOptions());
  auto session = sessions().running();
  auto dismissed = app.call("AccountWebView", "dismiss");
  EXPECT_EQ(app.resolved(dismissed), json::object());
  EXPECT_EQ(session->state(), State::kCancelled);
  EXPECT_EQ(app.resolved(first), json::object())
      << "a cancelled session's call is not left waiting";

  // A platform that still reports a completion after the cancel changes nothing.
  ASSERT_TRUE(session->finish("tessavine://callback?code=late", std::nullopt));
  app.run();
  // The late completion produces no second answer.
  EXPECT_EQ(app.answerCount(first), 1u);
  EXPECT_EQ(presentAndFinish(LoginOptions(), "tessavine://cb?code=next")["data"]["code"], "next");
}

// Here the completion is reported but not yet run when dismiss arrives. The completion still wins,
// so the first call gets its login result exactly once.
TEST_F(AccountWebViewTest, CompletionBeforeDismissSettlesOnceWithTheResult) {
  auto first = present(LoginOptions());
  ASSERT_TRUE(sessions().running()->finish("tessavine://callback?code=abc", std::nullopt));
  auto dismissed = app.call("AccountWebView", "dismiss");
  EXPECT_EQ(app.resolved(first), (json{{"action", "login"}, {"code", "abc"}}));
  EXPECT_EQ(app.answerCount(first), 1u);
  EXPECT_EQ(app.resolved(dismissed), json::object());
}

// A second present cancels the first session and resolves its call with an empty object. Only the
// new session can settle the second call.
TEST_F(AccountWebViewTest, NewPresentReplacesTheRunningSession) {
  auto first = present(LoginOptions());
  auto firstSession = sessions().running();
  auto second = present(ProfileOptions());
  auto secondSession = sessions().running();
  ASSERT_NE(firstSession, secondSession);
  EXPECT_EQ(firstSession->state(), State::kCancelled);
  EXPECT_EQ(app.resolved(first), json::object());
  EXPECT_FALSE(app.answer(second));

  // The cancelled session still reporting a code must neither answer the first call again nor
  // settle the second.
  ASSERT_TRUE(firstSession->finish("tessavine://callback?code=late", std::nullopt));
  app.run();
  EXPECT_EQ(app.answerCount(first), 1u);
  EXPECT_FALSE(app.answer(second)) << "the stale completion left the new session alone";
  EXPECT_EQ(secondSession->state(), State::kStarted);

  ASSERT_TRUE(secondSession->finish("tessavine://callback?logout=1", std::nullopt));
  app.run();
  EXPECT_EQ(app.resolved(second), (json{{"action", "logout"}}));
}

// A HelloMessage on the bridge stands for a new page. Sessions that are running, or still
// starting, for the old page must be cancelled, and their calls must never be answered.
TEST_F(AccountWebViewTest, SessionOfAPageThatGoesEndsAsCancelledAnsweringNoOne) {
  auto line = [](const std::string& id) {
    return json{{"id", id},
                {"plugin", "AccountWebView"},
                {"method", "present"},
                {"options", LoginOptions()}}
        .dump();
  };
  // Running when the page reloads, or asked for just before it did (its start still on
  // the way to the main queue).
  for (bool started : {true, false}) {
    SCOPED_TRACE(started ? "running" : "starting");
    std::string id = started ? "running" : "starting";
    std::string call = line(id);
    // When started is false the queue is not run, so the session's start is still waiting when the
    // hello arrives.
    app.bridge().receive(std::string_view(call));
    if (started)
      app.run();
    app.bridge().receive(runtime::wire::Decoded(runtime::wire::HelloMessage{}));
    app.run();
    auto session = latest();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->state(), State::kCancelled);
    EXPECT_FALSE(sessions().running());

    // Whatever the platform still reports reaches no page, the new one included.
    ASSERT_TRUE(session->finish("tessavine://callback?code=late", std::nullopt));
    app.run();
    // The old call's id gets no answer at all, not even the empty object that dismiss gives.
    EXPECT_EQ(app.answerCount(id), 0u);
  }
  // The new page signs in as usual.
  EXPECT_EQ(presentAndFinish(LoginOptions(), "tessavine://cb?code=next")["data"]["code"], "next");
}

// Dismiss on a plug-in that is gone resolves without data, unlike present, which rejects with
// "Account web view plugin unavailable".
TEST_F(AccountWebViewTest, DismissOnAVanishedPluginResolves) {
  json answer;
  auto call = std::make_shared<runtime::PluginCall>(
      "d", "AccountWebView", "dismiss", json::object(), runtime::ReturnType::kPromise,
      [&](const runtime::PluginCall&, runtime::Settlement s) {
        answer = json::parse(runtime::wire::encodeSettlement("d", s));
      });
  auto lone = std::make_shared<AccountWebViewPlugin>();
  lone->dismiss(call);
  lone.reset();
  app.run();
  EXPECT_EQ(answer, (json{{"id", "d"}, {"ok", true}}));
}

// The running session must not keep its plug-in alive. When the plug-in goes, the session is
// cancelled and nothing is answered until the platform reports the end; that late report then
// rejects once as "unavailable".
TEST_F(AccountWebViewTest, RunningSessionDoesNotKeepItsPluginAndAnswersSafelyOnceItIsGone) {
  std::vector<json> answers;
  auto call = std::make_shared<runtime::PluginCall>(
      "s", "AccountWebView", "present", LoginOptions(), runtime::ReturnType::kPromise,
      [&](const runtime::PluginCall&, runtime::Settlement s) {
        answers.push_back(json::parse(runtime::wire::encodeSettlement("s", s)));
      });
  auto lone = std::make_shared<AccountWebViewPlugin>();
  std::weak_ptr<AccountWebViewPlugin> weak = lone;
  lone->present(call);
  app.run();
  auto session = sessions().running();
  ASSERT_TRUE(session);
  // Dropping the only strong reference must free the plug-in even though its session is still
  // open.
  lone.reset();
  app.run();
  EXPECT_TRUE(weak.expired()) << "the session's completion kept its plug-in";
  EXPECT_EQ(session->state(), State::kCancelled) << "a session nobody can answer stays open";
  EXPECT_TRUE(answers.empty());

  // A platform that reports after the cancel reaches no plug-in.
  ASSERT_TRUE(session->finish("tessavine://callback?code=late", std::nullopt));
  app.run();
  // Exactly one answer: the late completion turns into the "unavailable" rejection, not a login
  // result.
  EXPECT_EQ(answers,
            (std::vector<json>{{{"id", "s"},
                                {"ok", false},
                                {"error", {{"message", "Account web view plugin unavailable"}}}}}));
}

// The session is always given an anchor. It is the window of the bridge's view controller when
// that view is in a window, and some other window when the view has no window or there is no
// controller.
TEST(AccountWebViewAnchorTest, SessionPresentsInTheBridgeViewsWindowOrInANewOne) {
  auto window = std::make_shared<platform::Window>();
  auto inWindow = std::make_shared<platform::ViewController>();
  window->addSubview(inWindow->view());
  auto outOfWindow = std::make_shared<platform::ViewController>();
  struct Case {
    const char* what;
    std::shared_ptr<platform::ViewController> controller;
    bool expectBridgeWindow;
  } cases[] = {
      {"view in a window", inWindow, true},
      {"view in no window", outOfWindow, false},
      {"no view controller", nullptr, false},
  };
  for (const auto& c : cases) {
    // A fresh app per case, since each case needs a different view controller for the bridge.
    testing::FakeWebApp app({c.controller, {}});
    platform::Bundle::main().setInfoDictionary(
        URLTypes({Dictionary{{"CFBundleURLSchemes", Array{"tessavine"}}}}));
    app.add(std::make_shared<AccountWebViewPlugin>());
    app.call("AccountWebView", "present", LoginOptions());
    auto session = app.device().sim<SimWebAuthenticationSessions>().running();
    ASSERT_TRUE(session && session->anchored()) << c.what;
    // Only the in-window case may use that window; the others must be anchored somewhere else.
    EXPECT_EQ(session->anchor() == window, c.expectBridgeWindow) << c.what;
  }
}

}  // namespace
}  // namespace tv::plugins
