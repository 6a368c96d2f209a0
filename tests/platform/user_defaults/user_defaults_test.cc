/*
 * Checks UserDefaults in memory and on a file. stringForKey turns text, integers, booleans and
 * reals into text and refuses data, arrays, dictionaries and dates. Values of every kind written
 * through one instance reappear in another opened on the same file. A file that cannot be read
 * logs "unreadable", starts an empty store and is kept whole beside it under a .damaged name.
 */
#include "platform/user_defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/sim_device.h"
#include "platform/core/value_archive.h"
#include "support/store_damage.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

TEST(UserDefaultsTest, TextReaderGivesTextAndNumbersButNothingElse) {
  SimDevice device;
  auto& d = UserDefaults::standardUserDefaults();
  struct Case {
    Value value;
    std::optional<std::string> text;
  } cases[] = {
      {Value("abc"), "abc"},
      {Value(""), ""},
      {Value(42), "42"},
      {Value(true), "1"},
      {Value(2.5), "2.5"},
      {Value(0.1), "0.1"},
      {Value(Data{1, 2}), std::nullopt},
      {Value(Array{}), std::nullopt},
      {Value(Dictionary{}), std::nullopt},
      {Value(Date{1}), std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case reuses key "k", so each setObject replaces the last value and the final removal
    // leaves the store empty.
    d.setObject(c.value, "k");
    EXPECT_EQ(d.stringForKey("k"), c.text) << c.value.toJson().dump();
  }
  d.removeObjectForKey("k");
  EXPECT_EQ(d.stringForKey("k"), std::nullopt);
  EXPECT_TRUE(d.dictionaryRepresentation().empty());
}

TEST(UserDefaultsTest, DurableFaceKeepsEveryKindAcrossARestart) {
  testing::TempDir temp("tv-defaults");
  auto dir = temp.path();
  auto file = dir / "defaults.sqlite";
  Dictionary written{{"s", "text"},        {"i", 7},
                     {"r", 0.25},          {"b", false},
                     {"d", Data{0, 255}},  {"t", Date{1700000000.5}},
                     {"a", Array{1, "x"}}, {"m", Dictionary{{"n", Value()}}}};
  {
    // The block ends d before reread opens the same file, so reread sees only what d left there,
    // with b already removed.
    UserDefaults d(file);
    for (const auto& [k, v] : written)
      d.setObject(v, k);
    d.removeObjectForKey("b");
  }
  UserDefaults reread(file);
  written.erase("b");
  EXPECT_EQ(reread.dictionaryRepresentation(), written);

  // A damaged file starts empty rather than crashing, and is kept aside, not overwritten.
  { std::ofstream(file) << "{not json"; }
  ::testing::internal::CaptureStderr();
  UserDefaults damaged(file);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("unreadable"), std::string::npos);
  EXPECT_TRUE(damaged.dictionaryRepresentation().empty());
  // Writing to the new store must leave the set-aside copy intact; the next lines read that copy
  // back byte for byte.
  damaged.setObject(Value("new"), "k");
  std::ifstream aside(dir / "defaults.sqlite.damaged");
  std::string kept((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "{not json");
}

TEST(UserDefaultsTest, ADamagedFileIsSetAsideWholeAndANewStoreStarted) {
  testing::ExpectEachDamageSetAside(
      [](const std::filesystem::path& file, const Dictionary& writes) {
        UserDefaults defaults(file);
        // Each write is expected to succeed, and the returned contents go back to the helper for
        // checking.
        for (const auto& [key, value] : writes)
          EXPECT_TRUE(defaults.setObject(value, key)) << key;
        return defaults.dictionaryRepresentation();
      });
}

}  // namespace
}  // namespace tv::platform
