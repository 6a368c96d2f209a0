/*
 * Tests the ubiquitous key-value store in two forms. The simulated store, reached through
 * SimDevice, covers typed readers, scripted synchronize failures, and how an external change is
 * applied and then announced through the default notification center. The file-backed store is
 * opened on a path in a temporary directory. Its tests cover persistence across reopening, two
 * instances on one file, a path that cannot be opened, and damage to the whole file or to single
 * rows, applied by scripted damage helpers.
 */
#include "platform/key_value_store/ubiquitous_key_value_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/core/sim_device.h"
#include "support/store_damage.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

class SimKeyValueStoreTest : public ::testing::Test {
 protected:
  SimDevice device;
  // Members initialise in declaration order, so this runs after device exists and gets the store
  // the simulated device installs.
  UbiquitousKeyValueStore& store = UbiquitousKeyValueStore::defaultStore();
  SimUbiquitousKeyValueStore& sim = device.sim<SimUbiquitousKeyValueStore>();
};

TEST_F(SimKeyValueStoreTest, TypedReadersGiveOnlyTheirKindAndNullIsKept) {
  EXPECT_EQ(&store, &sim);
  // Nulls nested inside the dictionary and the array are kept and read back as nulls.
  Dictionary favorites{{"a", Value()}, {"b", Value(Array{Value(), 1, "x"})}};
  store.setObject(Value(favorites), "favorites");
  store.setString("abc", "userID");
  store.setObject(Value(), "nothing");
  EXPECT_EQ(store.dictionaryForKey("favorites"), favorites);
  EXPECT_EQ(store.stringForKey("userID"), "abc");
  EXPECT_EQ(store.objectForKey("nothing"), Value());
  // A typed reader answers empty for a value of another kind; a stored null is a present object
  // but not a string.
  EXPECT_FALSE(store.dictionaryForKey("userID"));
  EXPECT_FALSE(store.stringForKey("favorites"));
  EXPECT_FALSE(store.stringForKey("nothing"));
  EXPECT_FALSE(store.objectForKey("missing"));
  store.removeObjectForKey("userID");
  EXPECT_FALSE(store.objectForKey("userID"));
}

TEST_F(SimKeyValueStoreTest, SynchronizeFailsAsScriptedAndRecordsEachAttempt) {
  // The next two calls fail. Every attempt, failed or not, records the simulated time, so
  // advancing by 5 after the first gives 0, 5, 5, 5.
  sim.failNextSynchronizations(2);
  EXPECT_FALSE(store.synchronize());
  device.advanceBy(5);
  EXPECT_FALSE(store.synchronize());
  EXPECT_TRUE(store.synchronize());
  EXPECT_TRUE(store.synchronize());
  EXPECT_EQ(sim.synchronizeTimes(), (std::vector<double>{0, 5, 5, 5}));
}

TEST_F(SimKeyValueStoreTest, ExternalChangeWritesRemovesThenNotifiesWithKeysInOrder) {
  store.setString("old", "userID");
  store.setString("stays", "other");
  std::vector<Notification> seen;
  // Only its address is used, as the observer token.
  int observer = 0;
  NotificationCenter::defaultCenter().addObserver(
      &observer, kUbiquitousKeyValueStoreDidChangeExternallyNotification,
      [&](const Notification& n) {
        // The values are in place by the time observers run.
        EXPECT_EQ(store.objectForKey("favorites"), Value(Dictionary{{"k", 1}}));
        EXPECT_FALSE(store.objectForKey("userID"));
        seen.push_back(n);
      });
  // The arguments are new values, changed keys in order, and a reason. userID is listed without a
  // new value, so it is removed; the notification carries the keys in the order given.
  sim.deliverExternalChange({{"favorites", Value(Dictionary{{"k", 1}})}}, {"userID", "favorites"},
                            3);
  ASSERT_EQ(seen.size(), 1u);
  // any_cast on a pointer to the std::any yields null on a type mismatch instead of throwing,
  // which the ASSERT catches.
  auto* object = std::any_cast<UbiquitousKeyValueStore*>(&seen[0].object);
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, &store);
  EXPECT_EQ(*seen[0].userInfo,
            (Dictionary{{kUbiquitousKeyValueStoreChangedKeysKey, Array{"userID", "favorites"}},
                        {kUbiquitousKeyValueStoreChangeReasonKey, 3}}));
  // A key not named in the change is left as it was.
  EXPECT_EQ(store.stringForKey("other"), "stays");
}

class LinuxKeyValueStoreTest : public ::testing::Test {
 protected:
  testing::TempDir temp{"tv-kv"};
  std::filesystem::path dir = temp.path();
};

TEST_F(LinuxKeyValueStoreTest, ValuesSurviveARestartWithTheirKinds) {
  Dictionary favorites{{"n", Value()}, {"i", 1}, {"r", 1.5}, {"t", true}, {"s", "x"}};
  {
    LinuxUbiquitousKeyValueStore store(dir / "kv.sqlite");
    store.setObject(Value(favorites), "favorites");
    store.setString("id", "userID");
    EXPECT_TRUE(store.synchronize());
  }
  // A new instance on the same file reads back each kind, including the null, the real and the
  // Boolean.
  LinuxUbiquitousKeyValueStore reopened(dir / "kv.sqlite");
  EXPECT_EQ(reopened.dictionaryForKey("favorites"), favorites);
  EXPECT_EQ(reopened.stringForKey("userID"), "id");
}

TEST_F(LinuxKeyValueStoreTest, WritesBeforeAnySynchronisationAreNotLost) {
  { LinuxUbiquitousKeyValueStore(dir / "kv.sqlite").setString("id", "userID"); }
  EXPECT_EQ(LinuxUbiquitousKeyValueStore(dir / "kv.sqlite").stringForKey("userID"), "id");
}

TEST_F(LinuxKeyValueStoreTest, SynchronizeTakesUpWhatAnotherShellOfTheAppStored) {
  LinuxUbiquitousKeyValueStore mine(dir / "kv.sqlite");
  LinuxUbiquitousKeyValueStore other(dir / "kv.sqlite");
  mine.setString("mine", "userID");
  other.setObject(Value(Dictionary{{"k", 1}}), "favorites");
  other.setString("theirs", "userID");  // per key, the last writer wins
  // One instance does not see another's writes until it synchronizes; until then it answers its
  // own value.
  EXPECT_EQ(mine.stringForKey("userID"), "mine");
  EXPECT_TRUE(mine.synchronize());
  // Synchronize takes up the other instance's later userID and its new favorites key.
  EXPECT_EQ(mine.stringForKey("userID"), "theirs");
  EXPECT_EQ(mine.dictionaryForKey("favorites"), (Dictionary{{"k", 1}}));
  other.removeObjectForKey("favorites");
  EXPECT_TRUE(mine.synchronize());
  // Removals carry across too: after the other instance removes favorites, the next synchronize
  // drops it here.
  EXPECT_FALSE(mine.objectForKey("favorites"));
}

TEST_F(LinuxKeyValueStoreTest, AStoreThatCannotBeOpenedFailsEveryReadAndWrite) {
  std::filesystem::create_directories(dir);
  // A regular file where the parent directory should be makes opening fail with "Not a directory",
  // which is logged to stderr.
  std::ofstream(dir / "blocker") << "a file where a directory should be";
  ::testing::internal::CaptureStderr();
  LinuxUbiquitousKeyValueStore store(dir / "blocker" / "kv.sqlite");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Not a directory"), std::string::npos);
  // Never an empty store in its place: nothing is answered that was not read or kept.
  EXPECT_FALSE(store.setString("id", "userID"));
  bool failed = false;
  // The out-flag tells a failed read from a missing key; here the read fails rather than answering
  // empty.
  EXPECT_FALSE(store.stringForKey("userID", &failed));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(store.synchronize());
}

TEST_F(LinuxKeyValueStoreTest, ACorruptFileStartsEmptyAndIsKeptAside) {
  std::filesystem::create_directories(dir);
  // Contents that are not a database: the store starts empty and the old file is kept under a
  // .damaged name.
  std::ofstream(dir / "kv.sqlite") << "{not json";
  ::testing::internal::CaptureStderr();
  LinuxUbiquitousKeyValueStore store(dir / "kv.sqlite");
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(store.dictionaryRepresentation().empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "kv.sqlite.damaged"));
}

TEST_F(LinuxKeyValueStoreTest, ADamagedFileIsSetAsideWholeAndANewStoreStarted) {
  testing::ExpectEachDamageSetAside(
      [](const std::filesystem::path& file, const Dictionary& writes) {
        // The helper applies each damage in turn; this callback opens the damaged file, writes the
        // given settings and returns the store's full contents.
        LinuxUbiquitousKeyValueStore store(file);
        for (const auto& [key, value] : writes)
          store.setObject(value, key);
        EXPECT_TRUE(store.synchronize());  // every change stored
        return store.dictionaryRepresentation();
      });
}

TEST_F(LinuxKeyValueStoreTest, AValueThatCannotBeDecodedFailsItsReadsUntilSetAgain) {
  // For each kind of row damage, a fresh file holds a row to be damaged under userID and a sound
  // row under other.
  for (const auto& damage : testing::kRowDamages) {
    SCOPED_TRACE(damage.name);
    testing::TempDir rows("tv-kv-rows");
    const auto file = rows.path() / "kv.sqlite";
    {
      LinuxUbiquitousKeyValueStore store(file);
      ASSERT_TRUE(store.setObject(testing::RowToDamage(), "userID"));
      ASSERT_TRUE(store.setString("x", "other"));
    }
    // The damage is applied after the store is closed, so the reopened instance meets it on load.
    damage.apply(file);
    ::testing::internal::CaptureStderr();
    LinuxUbiquitousKeyValueStore store(file);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Loading logs the unreadable key by name, while the sound row still loads.
    EXPECT_NE(err.find("\"userID\" cannot be read"), std::string::npos) << err;
    bool failed = false;
    EXPECT_FALSE(store.stringForKey("userID", &failed));
    EXPECT_TRUE(failed);
    EXPECT_EQ(store.stringForKey("other", &failed), "x");
    EXPECT_FALSE(failed);
    ::testing::internal::CaptureStderr();
    // Synchronize succeeds but does not clear the failure; only a new write makes userID readable.
    // Stderr stays empty throughout, so nothing is logged again.
    EXPECT_TRUE(store.synchronize());
    EXPECT_FALSE(store.stringForKey("userID", &failed));
    EXPECT_TRUE(failed);
    EXPECT_TRUE(store.setString("new", "userID"));
    EXPECT_EQ(store.stringForKey("userID", &failed), "new");
    EXPECT_FALSE(failed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// The file is damaged under two running shells of the app; one writes (its pages are
// still in its memory), so the other reads the file afresh when it synchronises.
TEST_F(LinuxKeyValueStoreTest, SynchronizingWithAFileDamagedMeanwhileFailsAndKeepsTheValues) {
  const auto file = dir / "kv.sqlite";
  const Dictionary favorites{{"k", 1}};
  {
    LinuxUbiquitousKeyValueStore first(file);
    for (const auto& [key, value] : testing::ManySettings())
      first.setObject(value, key);
    first.setObject(Value(favorites), "favorites");
  }
  LinuxUbiquitousKeyValueStore mine(file);
  LinuxUbiquitousKeyValueStore other(file);
  testing::kStoreDamages[3].apply(file);  // a middle page of zeroes
  other.setString("theirs", "userID");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(mine.setString("mine", "userID"));  // its row is on a page still sound
  // The other instance's write makes mine reread the file on synchronize. The damaged page makes
  // that fail, logging a malformed-database error.
  EXPECT_FALSE(mine.synchronize());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("malformed"), std::string::npos) << err;
  // Nothing taken for "removed".
  EXPECT_EQ(mine.dictionaryForKey("favorites"), favorites);
  // Every setting is still there, plus favorites and userID: ManySettings plus two.
  EXPECT_EQ(mine.dictionaryRepresentation().size(), testing::ManySettings().size() + 2);
  EXPECT_EQ(mine.stringForKey("userID"), "mine");
  ::testing::internal::CaptureStderr();
  // Synchronize fails again while the file stays damaged.
  EXPECT_FALSE(mine.synchronize());
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tv::platform
