// The keychain's Linux face against a real Secret Service: each test process starts
// its own session bus and keyring daemon in a private directory, so the user's keyring
// is never touched.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/keychain/keychain.h"
#include "platform/keychain/read_line.h"

// The GLib type system and the D-Bus client keep process-wide allocations for the
// process's life.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libsecret-1\n";
}

namespace tv::platform {
namespace {

// Starts `argv` with stdin and stdout on pipes; false when it cannot be started. The
// child is killed when this process ends, even by a crash.
bool spawn(std::vector<std::string> argv, pid_t* pid, int* in, int* out) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0)
    return false;
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  pid_t parent = getpid();
  *pid = fork();
  if (*pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(1);
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
      close(fd);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  *in = toChild[1];
  *out = fromChild[0];
  return *pid > 0;
}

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

    int in, out;
    std::string address = "--address=unix:path=" + (dir_ / "bus").string();
    if (!spawn(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", address, "--print-address=1"},
            &bus_, &in, &out))
      return;
    close(in);
    std::string busAddress = readLine(out);  // printed once the bus listens
    close(out);
    if (busAddress.empty())
      return;
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);

    // The daemon forks; its first process ends once the unlocked keyring serves. The
    // daemon itself ends with the bus.
    pid_t keyring;
    if (!spawn({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, &keyring, &in, &out))
      return;
    (void)!write(in, "test", 4);
    close(in);
    while (!readLine(out).empty()) {
    }
    close(out);
    int status = 0;
    ready_ =
        waitpid(keyring, &status, 0) == keyring && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  static void TearDownTestSuite() {
    if (bus_ > 0) {
      kill(bus_, SIGTERM);
      waitpid(bus_, nullptr, 0);
    }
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
  static inline pid_t bus_ = 0;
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
