/*
 * Checks URLComponents: Parse splits text into scheme, user, password, host, port, path, query and
 * fragment, or refuses it; queryItems decodes the query into name/value pairs; setQueryItems
 * encodes pairs so they reparse unchanged; and url() rebuilds text only from components that form
 * a valid reference. Each test parses first, then reads or edits the result.
 */
#include "platform/url/url_components.h"

#include <gtest/gtest.h>

namespace tv::platform {
namespace {

using namespace std::string_literals;

// The defaulted operator== compares all eight fields memberwise, so an absent component (nullopt)
// never equals an empty one ("").
struct Parts {
  std::optional<std::string> scheme, user, password, host;
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query, fragment;
  bool operator==(const Parts&) const = default;
};

Parts PartsOf(const URLComponents& c) {
  return {c.scheme(), c.user(), c.password(), c.host(),
          c.port(),   c.path(), c.query(),    c.fragment()};
}

TEST(URLComponentsTest, ParsesEveryComponentAndRefusesWhatIsNotAReference) {
  const auto none = std::nullopt;
  struct Case {
    const char* text;
    std::optional<Parts> parts;
  } cases[] = {
      {"https://u:p@Example.com:8443/a/b?x=1&y#frag",
       Parts{"https", "u", "p", "Example.com", 8443, "/a/b", "x=1&y", "frag"}},
      {"HTTPS://host", Parts{"HTTPS", none, none, "host", none, "", none, none}},
      {"https://user@host/", Parts{"https", "user", none, "host", none, "/", none, none}},
      {"https://[::1]:8/p", Parts{"https", none, none, "[::1]", 8, "/p", none, none}},
      {"https://h:/", Parts{"https", none, none, "h", none, "/", none, none}},
      {"https://h:65535", Parts{"https", none, none, "h", 65535, "", none, none}},
      {"https://h?#", Parts{"https", none, none, "h", none, "", "", ""}},
      // Valid references without a usable host or scheme: callers decide.
      {"", Parts{none, none, none, none, none, "", none, none}},
      {"https:///path", Parts{"https", none, none, "", none, "/path", none, none}},
      {"mailto:a@b", Parts{"mailto", none, none, none, none, "a@b", none, none}},
      {"/relative?q", Parts{none, none, none, none, none, "/relative", "q", none}},
      {"https://h:65536/", std::nullopt},
      {"https://h:99999999999999999999/", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"https://h/%zz", std::nullopt},
      {"https://h/#a#b", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = URLComponents::Parse(c.text);
    // A case whose parts are nullopt expects refusal, and the ASSERT ends the test before *c.parts
    // could be read while it is empty.
    ASSERT_EQ(parsed.has_value(), c.parts.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(PartsOf(*parsed), *c.parts) << c.text;
    }
  }
  EXPECT_FALSE(URLComponents::Parse("https://h/\0x"s)) << "an embedded NUL is not a URL";
}

TEST(URLComponentsTest, QueryItemsAreDecodedAndMayLackAValue) {
  // Covers each decoding rule: %20 becomes a space and %3D an equals sign while + stays literal;
  // "empty=" gives "" but "bare" gives no value; the empty piece between && gives no item; and a
  // repeated name keeps both items in order.
  auto c = URLComponents::Parse("x://cb?code=a%20b&empty=&bare&code=2&plus=a+b&nul=a%00b&&e=%3D");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c->queryItems(), (std::vector<URLQueryItem>{{"code", "a b"},
                                                         {"empty", ""},
                                                         {"bare", std::nullopt},
                                                         {"code", "2"},
                                                         {"plus", "a+b"},
                                                         {"nul", "a\0b"s},
                                                         {"e", "="}}));
  EXPECT_FALSE(URLComponents::Parse("x://cb")->queryItems());
  EXPECT_TRUE(URLComponents::Parse("x://cb?")->queryItems()->empty());
}

TEST(URLComponentsTest, SetQueryItemsKeepsEveryValueOneItem) {
  std::vector<URLQueryItem> items = {
      {"intent", "x&platform=android#y"},
      {"platform", "ios"},
      {"sp ace", "a b+c=d?/"},
      {"lang", "é中"},
      {"nul", "a\0b"s},
      {"empty", ""},
      {"bare", std::nullopt},
  };
  auto c = URLComponents::Parse("https://h/");
  c->setQueryItems(items);
  // The &, = and # inside the intent value are percent-encoded, so the value cannot turn into a
  // second platform item or start a fragment.
  EXPECT_TRUE(c->query()->starts_with("intent=x%26platform%3Dandroid%23y&platform=ios&"))
      << *c->query();
  auto url = c->url();
  ASSERT_TRUE(url);
  auto reparsed = URLComponents::Parse(*url);
  ASSERT_TRUE(reparsed);
  EXPECT_FALSE(reparsed->fragment());
  EXPECT_EQ(*reparsed->queryItems(), items);
}

TEST(URLComponentsTest, FormsTheURLOnlyFromComponentsThatMakeOne) {
  for (const char* text : {"https://u:p@h:8/a?b#c", "https://h", "HTTPS://[::1]/", "mailto:a@b"})
    EXPECT_EQ(URLComponents::Parse(text)->url(), text);

  auto c = URLComponents::Parse("https://h/a?q#f");
  c->setQuery(std::nullopt);
  c->setFragment(std::nullopt);
  c->setPath("/login");
  EXPECT_EQ(c->url(), "https://h/login");
  c->setPath("login");
  EXPECT_FALSE(c->url()) << "a path after a host starts with a slash";
  c->setPath("/bad path");
  EXPECT_FALSE(c->url());

  auto relative = URLComponents::Parse("/a");
  // With no host, a path starting with // would read back as an authority.
  relative->setPath("//not-a-host");
  EXPECT_FALSE(relative->url());

  auto longURL = URLComponents::Parse("https://h/");
  // The value alone is kMaxURLLength long, so once the scheme, the host and "v=" are added the
  // whole text is over the limit.
  longURL->setQueryItems({{"v", std::string(URLComponents::kMaxURLLength, 'a')}});
  EXPECT_FALSE(longURL->url());
}

}  // namespace
}  // namespace tv::platform
