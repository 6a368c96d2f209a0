// The keychain's Linux face against a real Secret Service: each test process starts
// its own session bus and keyring daemon in a private directory, so the user's keyring
// is never touched.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/keychain/keychain.h"
#include "support/private_session_bus.h"
#include "support/tied_process.h"

// The GLib type system and the D-Bus client keep process-wide allocations for the
// process's life.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libsecret-1\n";
}

namespace tv::platform {
namespace {

class LinuxKeychainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dirTemplate[] = "/tmp/tv-keyring-XXXXXX";
    if (!mkdtemp(dirTemplate))
      return;
    dir_ = dirTemplate;
    for (const char* sub : {"home", "data", "run"})
      std::filesystem::create_directory(dir_ / sub);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    unsetenv("DISPLAY");

    if (!bus_.start())
      return;

    // The daemon forks; its first process ends once the keyring is unlocked, which may
    // be before the daemon has taken the Secret Service's name on the bus. The daemon
    // itself ends with the bus.
    int in, out;
    const pid_t keyring =
        testing::spawnTied({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, &in, &out);
    if (keyring < 0)
      return;
    (void)!write(in, "test", 4);
    close(in);
    while (!testing::readLine(out).empty()) {
    }
    close(out);
    ready_ = succeeds(keyring) &&
             succeeds(testing::spawnTied(
                 {"gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.secrets"},
                 nullptr, nullptr));
  }

  static bool succeeds(pid_t child) {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  static void TearDownTestSuite() {
    bus_.stop();
    std::error_code ec;
    if (!dir_.empty())
      std::filesystem::remove_all(dir_, ec);
  }

  void SetUp() override {
    if (!ready_)
      GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon to run a keyring";
  }

  static Dictionary query(const std::string& account) {
    return {{kSecClass, kSecClassGenericPassword},
            {kSecAttrService, "org.tessavine.test"},
            {kSecAttrAccount, account}};
  }
  static Dictionary with(Dictionary d, const char* key, Value value) {
    d[key] = std::move(value);
    return d;
  }
  std::optional<Value> copyData(const std::string& account) {
    std::optional<Value> result;
    if (keychain->copyMatching(with(query(account), kSecReturnData, true), &result) !=
        kErrSecSuccess)
      return std::nullopt;
    return result;
  }

  static inline std::filesystem::path dir_;
  static inline testing::PrivateSessionBus bus_;
  static inline bool ready_ = false;
  std::unique_ptr<Keychain> keychain = Keychain::CreateLinux();
};

TEST_F(LinuxKeychainTest, KeepsBinaryItemsInTheSecretService) {
  const Data bytes = {0xff, 0x00, 0xfe, 't'};
  EXPECT_EQ(keychain->copyMatching(query("a"), nullptr), kErrSecItemNotFound);
  EXPECT_EQ(keychain->add(with(with(query("a"), kSecValueData, bytes), kSecAttrAccessible,
                               kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)),
            kErrSecSuccess);
  EXPECT_EQ(keychain->add(with(query("a"), kSecValueData, Data{1})), kErrSecDuplicateItem);
  EXPECT_EQ(copyData("a"), Value(bytes));
  // Another instance (a later process) finds the same item.
  std::optional<Value> again;
  EXPECT_EQ(Keychain::CreateLinux()->copyMatching(with(query("a"), kSecReturnData, true), &again),
            kErrSecSuccess);
  EXPECT_EQ(again, Value(bytes));
  // Nothing of the secret lands in the app's own files.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "home" / ".tessavine"));
}

TEST_F(LinuxKeychainTest, UpdateChangesOnlyTheDataAndDeleteRemovesTheItem) {
  EXPECT_EQ(keychain->update(query("b"), {{kSecValueData, Data{2}}}), kErrSecItemNotFound);
  ASSERT_EQ(keychain->add(with(with(query("b"), kSecValueData, Data{1}), kSecAttrAccessible,
                               kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly)),
            kErrSecSuccess);
  EXPECT_EQ(keychain->update(query("b"), {{kSecValueData, Data{2}}}), kErrSecSuccess);
  EXPECT_EQ(copyData("b"), Value(Data{2}));
  // Still one item: the update replaced it rather than adding a second one.
  EXPECT_EQ(keychain->remove(query("b")), kErrSecSuccess);
  EXPECT_EQ(keychain->remove(query("b")), kErrSecItemNotFound);
  EXPECT_EQ(copyData("b"), std::nullopt);
}

TEST(LinuxKeychainUnavailableTest, WithoutASessionBusEveryOperationSaysNotAvailable) {
  // Runs in its own process (each test does under ctest), before any connection.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tv-bus", 1);
  unsetenv("DISPLAY");
  auto keychain = Keychain::CreateLinux();
  Dictionary q = {
      {kSecClass, kSecClassGenericPassword}, {kSecAttrService, "s"}, {kSecAttrAccount, "a"}};
  std::optional<Value> result;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(keychain->copyMatching(q, &result), kErrSecNotAvailable);
  Dictionary add = q;
  const std::string secret = "tok-3141592";
  add[kSecValueData] = Data(secret.begin(), secret.end());
  EXPECT_EQ(keychain->add(add), kErrSecNotAvailable);
  EXPECT_EQ(keychain->update(q, {{kSecValueData, Data{1}}}), kErrSecNotAvailable);
  EXPECT_EQ(keychain->remove(q), kErrSecNotAvailable);
  // Each failure says why on stderr, and nothing of the secret.
  std::string err = ::testing::internal::GetCapturedStderr();
  std::size_t reasons = 0;
  for (auto at = err.find("no Secret Service"); at != std::string::npos;
       at = err.find("no Secret Service", at + 1))
    ++reasons;
  EXPECT_EQ(reasons, 4u) << err;
  EXPECT_EQ(err.find(secret), std::string::npos) << err;
}

}  // namespace
}  // namespace tv::platform
