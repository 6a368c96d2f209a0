/*
 * Exercises the SQLite-backed settings store against real files in a fresh temporary directory per
 * test. The tests cover exact-byte keys and owner-only file modes, a one-time import of earlier
 * JSON files, setting aside of a damaged or non-regular database file and of undecodable rows, and
 * durability under crashes and concurrent writers. The crash and concurrency tests fork children
 * running writeForever, which report each answered key on a pipe; the parent collects them with
 * readLines, then reopens the store to confirm every reported key is there. rawValue reads rows
 * directly through SQLite to compare bytes before and after a row is moved.
 */
#include "platform/sqlite_store/sqlite_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "platform/core/value_archive.h"
#include "support/store_damage.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

// Names of the entries directly in dir, without recursing; used to spot files other than the
// database and its journal files.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// What `store` holds under `key`; the read must succeed.
std::optional<Value> valueOf(const SqliteStore& store, const std::string& key) {
  std::optional<Value> value;
  // The read itself must succeed; an empty result then means nothing is stored under key.
  EXPECT_TRUE(store.get(key, &value)) << key;
  return value;
}

class SqliteStoreTest : public ::testing::Test {
 protected:
  testing::TempDir temp{"tv-sqlite"};
  fs::path dir = temp.path();
  fs::path file = dir / "store.sqlite";
};

TEST_F(SqliteStoreTest, KeysAreExactBytesAndTheFilesAreTheUsersAlone) {
  auto store = SqliteStore::Open(file);
  ASSERT_TRUE(store);
  const char oddBytes[] = "a\0b'; DROP TABLE entries; --";
  // sizeof counts the terminating NUL, so subtracting one keeps the embedded NUL and gives a
  // 28-byte key.
  const std::string odd(oddBytes, sizeof oddBytes - 1);
  EXPECT_TRUE(store->set(odd, Value("x")));
  EXPECT_TRUE(store->set("A", Value(1)));
  // A and a are stored as separate keys.
  EXPECT_TRUE(store->set("a", Value(2)));
  // Removing a key that was never stored still reports success.
  EXPECT_TRUE(store->remove("never stored"));
  EXPECT_EQ(valueOf(*store, odd), Value("x"));
  EXPECT_EQ(valueOf(*store, std::string("a")), Value(2));
  // The 3-byte prefix of the odd key finds nothing, so keys are not cut at the NUL.
  EXPECT_FALSE(valueOf(*store, std::string("a\0b", 3)));
  EXPECT_EQ(store->all(), (Dictionary{{odd, "x"}, {"A", 1}, {"a", 2}}));
  // Text that is not UTF-8 cannot be archived: refused, nothing half-written.
  EXPECT_FALSE(store->set("bad", Value(std::string("\xff\xfe"))));
  EXPECT_FALSE(valueOf(*store, "bad"));
  // Each of the three files must have mode 0600 exactly, with no group or other bits.
  for (const char* name : {"store.sqlite", "store.sqlite-wal", "store.sqlite-shm"})
    EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
}

TEST_F(SqliteStoreTest, EarlierJsonIsImportedOnceAndKeptAside) {
  const Dictionary earlier{{"TS.theme", "dark"}, {"n", 3}, {"m", Dictionary{{"k", Value()}}}};
  fs::path legacy = dir / "user-defaults.json";
  ASSERT_TRUE(WriteArchive(legacy, Value(earlier)));
  const std::string written = testing::ContentsOf(legacy);
  // This name is already taken, so the import must be kept aside under the next free name,
  // .imported.2.
  std::ofstream(dir / "user-defaults.json.imported") << "an earlier import";
  {
    // The missing first file is skipped and the second one is imported.
    auto store = SqliteStore::Open(file, {dir / "missing.json", legacy});
    ASSERT_TRUE(store);
    EXPECT_EQ(store->all(), earlier);
    EXPECT_TRUE(store->set("TS.theme", Value("light")));
  }
  // Moved aside after the import, leaving the earlier .imported file untouched.
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(testing::ContentsOf(dir / "user-defaults.json.imported"), "an earlier import");
  EXPECT_EQ(testing::ContentsOf(dir / "user-defaults.json.imported.2"), written);

  // A JSON file that turns up again later is not imported over the database.
  ASSERT_TRUE(WriteArchive(legacy, Value(earlier)));
  // The database already exists, so legacy is neither imported nor moved.
  auto reopened = SqliteStore::Open(file, {legacy});
  EXPECT_EQ(valueOf(*reopened, "TS.theme"), Value("light"));
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(SqliteStoreTest, ADamagedDatabaseIsKeptAsideAndANewOneStarted) {
  // 4096 bytes that are not a SQLite database.
  std::ofstream(file) << std::string(4096, 'x');
  std::ofstream(dir / "store.sqlite.damaged") << "an earlier one";
  ::testing::internal::CaptureStderr();
  auto store = SqliteStore::Open(file);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(store);
  EXPECT_NE(err.find("unreadable"), std::string::npos) << err;
  EXPECT_EQ(store->all(), Dictionary());
  EXPECT_EQ(testing::ContentsOf(dir / "store.sqlite.damaged"), "an earlier one");
  // .damaged is taken, so the unreadable file goes to the next free name.
  EXPECT_EQ(testing::ContentsOf(dir / "store.sqlite.damaged.2"), std::string(4096, 'x'));
}

TEST_F(SqliteStoreTest, CallsThatMeetDamageFailAndTheFileIsSetAsideWhenNextOpened) {
  for (const auto& damage : testing::kStoreDamages) {
    // Only damage that leaves the header intact can get past an open with Check::kHeaderOnly.
    if (!damage.headerIntact)
      continue;  // found before any page is read, with or without the check
    SCOPED_TRACE(damage.name);
    testing::TempDir damagedDir("tv-sqlite-damaged");
    const fs::path damagedFile = damagedDir.path() / "store.sqlite";
    {
      auto store = SqliteStore::Open(damagedFile);
      for (const auto& [key, value] : testing::ManySettings())
        ASSERT_TRUE(store->set(key, value));
    }
    damage.apply(damagedFile);
    ::testing::internal::CaptureStderr();
    {
      // Only the header is checked, so the damage is met by the first call that reads pages.
      auto store = SqliteStore::Open(damagedFile, {}, SqliteStore::Check::kHeaderOnly);
      ASSERT_TRUE(store);
      // all returns an optional; empty means the read failed, unlike an empty dictionary.
      EXPECT_FALSE(store->all());
      // From then on nothing more goes into the file.
      std::optional<Value> value = Value("stale");
      EXPECT_FALSE(store->get("TS.setting-1", &value));
      // A failed get clears the value rather than leaving stale in it.
      EXPECT_FALSE(value);
      EXPECT_FALSE(store->set("new", Value(1)));
      EXPECT_FALSE(store->remove("TS.setting-1"));
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("moved aside when next opened"), std::string::npos) << err;
    ::testing::internal::CaptureStderr();
    // Opened with the default check, the damage is found at open and the file is set aside as
    // store.sqlite.damaged.
    auto reopened = SqliteStore::Open(damagedFile);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(damagedFile.string() + " is unreadable"), std::string::npos) << err;
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->all(), Dictionary());
    EXPECT_TRUE(fs::exists(damagedDir.path() / "store.sqlite.damaged"));
  }
}

// The raw bytes of `column` in the row of `table` under `key`, read with SQLite itself;
// absent when there is no such row.
std::optional<std::string> rawValue(const fs::path& file,
                                    const char* table,
                                    const std::string& key) {
  // Opens read-only and reads the column cast to a blob, so its raw bytes come back whatever its
  // stored type; sqlite3_close runs even when opening fails and accepts a null handle.
  sqlite3* db = nullptr;
  std::optional<std::string> found;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    std::string sql = std::string("SELECT CAST(value AS BLOB) FROM ") + table + " WHERE key = ?";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      sqlite3_bind_blob(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      if (sqlite3_step(statement) == SQLITE_ROW) {
        auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        // sqlite3_column_blob gives null for a zero-length value, hence the empty fallback.
        found = std::string(bytes ? bytes : "", sqlite3_column_bytes(statement, 0));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return found;
}

TEST_F(SqliteStoreTest, ARowThatCannotBeDecodedFailsTheReadThatMeetsItAndIsKeptAside) {
  for (const auto& damage : testing::kRowDamages) {
    SCOPED_TRACE(damage.name);
    testing::TempDir rowDir("tv-sqlite-row");
    const fs::path rowFile = rowDir.path() / "store.sqlite";
    {
      auto store = SqliteStore::Open(rowFile);
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->set("other", Value(1)));
      ASSERT_TRUE(store->set("damaged", testing::RowToDamage()));
      ASSERT_TRUE(store->set("removed", Value(2)));
    }
    damage.apply(rowFile);
    const auto bytes = rawValue(rowFile, "entries", "damaged");
    ASSERT_TRUE(bytes);

    ::testing::internal::CaptureStderr();
    auto store = SqliteStore::Open(rowFile);
    ASSERT_TRUE(store);  // every page is sound
    // The first full read meets the undecodable row and fails; the next succeeds without it, the
    // row having been moved to damaged_entries.
    EXPECT_FALSE(store->all());
    EXPECT_EQ(store->all(), (Dictionary{{"other", 1}, {"removed", 2}}));
    std::optional<Value> value;
    EXPECT_FALSE(store->get("damaged", &value));  // not "nothing stored"
    EXPECT_EQ(valueOf(*store, "other"), Value(1));
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string named = rowFile.string() + ": the value of \"damaged\" cannot be read";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    // Searching again past the first match checks that the key is reported only once, despite two
    // all calls and a get.
    EXPECT_EQ(err.find(named, err.find(named) + 1), std::string::npos) << "named twice: " << err;
    EXPECT_EQ(store->damagedKeys(), (std::set<std::string>{"damaged"}));
    // The moved row keeps its bytes unchanged.
    EXPECT_EQ(rawValue(rowFile, "damaged_entries", "damaged"), bytes);

    // Set again, the key reads again; a new start says nothing more of it.
    ASSERT_TRUE(store->set("damaged", Value(3)));
    EXPECT_EQ(valueOf(*store, "damaged"), Value(3));
    EXPECT_EQ(store->damagedKeys(), std::set<std::string>());
    store.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SqliteStore::Open(rowFile)->all(),
              (Dictionary{{"other", 1}, {"damaged", 3}, {"removed", 2}}));
    // Reopening after the key was set again writes nothing to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(SqliteStoreTest, AValueKeptAsideStillFailsItsReadsAfterARestartUntilRemoved) {
  {
    auto store = SqliteStore::Open(file);
    ASSERT_TRUE(store->set("deviceID", testing::RowToDamage()));
  }
  // Applies the first row damage to the deviceID row.
  testing::kRowDamages[0].apply(file);
  ::testing::internal::CaptureStderr();
  // This open and its full read move the row aside; the store is closed at once.
  EXPECT_FALSE(SqliteStore::Open(file)->all());
  auto store = SqliteStore::Open(file);
  std::optional<Value> value;
  // Both reads of the kept-aside key fail after the restart, not just the first.
  EXPECT_FALSE(store->get("deviceID", &value));
  EXPECT_FALSE(store->get("deviceID", &value));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"deviceID\" was found unreadable"), std::string::npos) << err;
  // Removing the key is what clears it from damagedKeys.
  EXPECT_TRUE(store->remove("deviceID"));
  EXPECT_FALSE(valueOf(*store, "deviceID"));
  EXPECT_EQ(store->damagedKeys(), std::set<std::string>());
}

TEST_F(SqliteStoreTest, WhatIsNotARegularFileIsSetAsideWithoutBlocking) {
  // Opening a FIFO for reading waits for a writer: a blocked open ends the test here.
  alarm(60);
  for (const char* name : {"store.sqlite", "store.sqlite-wal", "legacy.json"}) {
    SCOPED_TRACE(name);
    testing::TempDir fifoDir("tv-sqlite-fifo");
    const fs::path fifoFile = fifoDir.path() / "store.sqlite";
    // Places the FIFO at the database, its WAL file or the legacy JSON in turn; each must be
    // renamed with .damaged while the store still opens and works.
    ASSERT_EQ(mkfifo((fifoDir.path() / name).c_str(), 0600), 0);
    ::testing::internal::CaptureStderr();
    auto store = SqliteStore::Open(fifoFile, {fifoDir.path() / "legacy.json"});
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store) << err;
    EXPECT_NE(err.find("not a regular file but a FIFO"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_fifo(fifoDir.path() / (std::string(name) + ".damaged")));
    EXPECT_TRUE(store->set("k", Value(1)));
    EXPECT_EQ(valueOf(*store, "k"), Value(1));
  }
  // Cancels the pending alarm once no open has blocked.
  alarm(0);
}

// A child that writes key after key and reports each one on `out` once `set` returned.
[[noreturn]] void writeForever(const fs::path& file,
                               const std::string& prefix,
                               int out,
                               int limit) {
  // The child dies with the parent, so a failed test leaves no writer running.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto store = SqliteStore::Open(file);
  if (!store)
    _exit(2);
  // With limit -1 the loop has no end of its own and the child writes until it is killed.
  for (int i = 0; i != limit; ++i) {
    std::string key = prefix + std::to_string(i);
    if (!store->set(key, Value(i)))
      _exit(3);
    std::string line = key + "\n";
    // A key is reported only after set returned true, so each line is a write the store answered.
    if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      _exit(4);
  }
  _exit(0);
}

// Every line the child wrote before `out` closed.
std::vector<std::string> readLines(int in, std::string* partial, std::size_t atLeast) {
  std::vector<std::string> lines;
  char buf[4096];
  while (true) {
    // Complete lines already buffered are taken first; a trailing fragment stays in partial for
    // the next call.
    auto nl = partial->find('\n');
    if (nl != std::string::npos) {
      lines.push_back(partial->substr(0, nl));
      partial->erase(0, nl + 1);
      continue;
    }
    // Returns once atLeast lines are in hand: 0 returns only what was already buffered, while
    // SIZE_MAX reads until end of file or an error.
    if (lines.size() >= atLeast)
      return lines;
    ssize_t n = read(in, buf, sizeof buf);
    if (n <= 0)
      return lines;
    partial->append(buf, n);
  }
}

TEST_F(SqliteStoreTest, AWriterKilledAtAnyMomentLosesNoAnsweredWrite) {
  constexpr int kKills = 200;
  // A random seed, traced so that a failing run can be repeated.
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::set<std::string> allowed = {"store.sqlite", "store.sqlite-wal", "store.sqlite-shm"};
  std::set<std::string> answered;
  // Held open across the kills so that closing each fresh connection below does not
  // checkpoint (and flush to the disk) every time; the writer never uses it.
  auto witness = SqliteStore::Open(file);
  ASSERT_TRUE(witness);
  for (int kill = 0; kill < kKills; ++kill) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      writeForever(file, "k" + std::to_string(kill) + "-", pipeFds[1], -1);
    }
    close(pipeFds[1]);
    // Killed after 0 to 4 answered writes: at open, inside a write, or between two.
    std::string partial;
    // random() % 5 gives 0 to 4 lines to wait for before killing.
    std::vector<std::string> lines = readLines(pipeFds[0], &partial, random() % 5);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The writer has no limit, so any exit of its own is a failure.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    // Lines the child wrote before dying still sit in the pipe and are read to end of file, since
    // each was an answered write.
    for (auto& line : readLines(pipeFds[0], &partial, SIZE_MAX))
      lines.push_back(std::move(line));
    close(pipeFds[0]);
    answered.insert(lines.begin(), lines.end());

    std::set<std::string> names = namesIn(dir);
    // After each kill only the database, its WAL and its shared-memory file may exist.
    for (const auto& name : names)
      ASSERT_TRUE(allowed.count(name)) << "stray file " << name << " after kill " << kill;
    auto store = SqliteStore::Open(file);
    ASSERT_TRUE(store) << "kill " << kill;
    // Each key answered in this round must read back after reopening.
    for (const auto& key : lines)
      ASSERT_TRUE(valueOf(*store, key)) << key << " lost after kill " << kill;
  }
  witness.reset();
  auto store = SqliteStore::Open(file);
  // A failed read counts as empty, so every answered key would then fail its check.
  Dictionary all = store->all().value_or(Dictionary());
  for (const auto& key : answered)
    EXPECT_TRUE(all.count(key)) << key;
  store.reset();
  // The last connection closed cleanly: only the database is left.
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"store.sqlite"}));
  std::printf("%d kills, %zu answered writes, none lost\n", kKills, answered.size());
}

TEST_F(SqliteStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  // Each child writes 2000 keys under its own prefix, p0- or p1-.
  constexpr int kEach = 2000;
  pid_t children[2];
  int fds[2][2];
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(pipe(fds[c]), 0);
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      close(fds[c][0]);
      writeForever(file, "p" + std::to_string(c) + "-", fds[c][1], kEach);
    }
    close(fds[c][1]);
  }
  std::size_t answered = 0;
  for (int c = 0; c < 2; ++c) {
    std::string partial;
    // Read to end of file before waiting, so the child is never left blocked on a full pipe.
    answered += readLines(fds[c][0], &partial, SIZE_MAX).size();
    close(fds[c][0]);
    int status = 0;
    ASSERT_EQ(waitpid(children[c], &status, 0), children[c]);
    // Each child must exit 0; codes 2 to 4 would mean a failed open, set or report.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(answered, 2u * kEach);
  auto store = SqliteStore::Open(file);
  Dictionary all = store->all().value_or(Dictionary());
  // All 4000 keys must be present, each holding its own index.
  EXPECT_EQ(all.size(), 2u * kEach);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kEach; ++i)
      ASSERT_EQ(all["p" + std::to_string(c) + "-" + std::to_string(i)], Value(i));
  std::printf("two processes: %zu of %d keys stored\n", all.size(), 2 * kEach);
}

}  // namespace
}  // namespace tv::platform
