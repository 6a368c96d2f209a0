/*
 * Checks contactPageAddress and openContactPage. The address is the contact page with a fragment
 * built from the bundle's short version, the userID string in the ubiquitous key-value store, and
 * TS.deviceID in the user defaults. Values that are absent or of another type leave their part
 * empty, and values are inserted unescaped. Opening hands the address to the URL opener each time
 * and writes neither identifier. Nothing is opened or printed when the address does not parse or
 * the system cannot open it.
 */
#include "shell/contact_page.h"

#include <gtest/gtest.h>

#include "app_shell_fixture.h"
#include "platform/key_value_store/ubiquitous_key_value_store.h"
#include "platform/user_defaults/user_defaults.h"

namespace tv::shell {
namespace {

class ContactPageTest : public ::testing::Test, public AppShellFixture {};

TEST_F(ContactPageTest, FragmentCarriesVersionUserAndDeviceAsStored) {
  struct Case {
    std::optional<platform::Value> version;
    std::optional<std::string> user;
    std::optional<platform::Value> device;
    const char* fragment;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "via=app/v&user=&device="},
      {platform::Value("2.3"), "0f8e-user", platform::Value("DEV-1"),
       "via=app/v2.3&user=0f8e-user&device=DEV-1"},
      {platform::Value(7), std::nullopt, platform::Value(platform::Data{1, 2}),
       "via=app/v&user=&device="},
      // Values go in as they are, unescaped.
      {platform::Value("1.0 beta"), "a&b", platform::Value("x=y"),
       "via=app/v1.0 beta&user=a&b&device=x=y"},
  };
  // Each case sets or removes all three sources, so no value carries over from the case before.
  for (const auto& c : cases) {
    platform::Dictionary info;
    // A version that is not a string, such as 7, leaves the part after v empty.
    if (c.version)
      info["CFBundleShortVersionString"] = *c.version;
    platform::Bundle::main().setInfoDictionary(info);
    auto& store = platform::UbiquitousKeyValueStore::defaultStore();
    if (c.user)
      store.setString(*c.user, "userID");
    else
      store.removeObjectForKey("userID");
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    if (c.device)
      defaults.setObject(*c.device, "TS.deviceID");
    else
      defaults.removeObjectForKey("TS.deviceID");
    EXPECT_EQ(contactPageAddress(),
              std::string("https://tessavine.example/contact/#") + c.fragment);
  }
}

TEST_F(ContactPageTest, OpensEachTimeAndCreatesNoIdentifier) {
  // Two calls must open twice; no once-only guard applies.
  openContactPage();
  openContactPage();
  EXPECT_EQ(opened(), std::vector<std::string>(
                          2, "https://tessavine.example/contact/#via=app/v2.3&user=&device="));
  // Opening must not create a user or device identifier.
  EXPECT_FALSE(platform::UbiquitousKeyValueStore::defaultStore().stringForKey("userID"));
  EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().objectForKey("TS.deviceID"));
}

// Neither an address that does not parse nor one the system cannot open is handed to
// the opener, and nothing is said about it.
TEST_F(ContactPageTest, OpensNothingAndSaysNothingWhenTheAddressCannotBeOpened) {
  struct Case {
    const char* what;
    const char* userID;
    bool canOpen;
  } cases[] = {
      {"does not parse", "a b\n#", true},
      {"the system cannot open it", "0f8e-user", false},
  };
  for (const auto& c : cases) {
    // The first user ID holds a space, a newline and a second '#', which make the address fail to
    // parse.
    platform::UbiquitousKeyValueStore::defaultStore().setString(c.userID, "userID");
    device.sim<platform::SimURLOpener>().setCanOpen(c.canOpen);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    openContactPage();
    // Running until idle lets any deferred open or log happen before the checks.
    device.runUntilIdle();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.what;
    // In both cases nothing reaches the opener.
    EXPECT_TRUE(opened().empty()) << c.what;
  }
}

}  // namespace
}  // namespace tv::shell
