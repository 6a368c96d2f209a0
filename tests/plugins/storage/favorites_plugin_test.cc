/*
 * Exercises the Favorites plugin's setFavorites and getFavorites calls against a simulated
 * ubiquitous key-value store, under the key "favorites". set only sends the call and returns its
 * id, because the tests expect it never to be answered, while get waits for the resolved value.
 * The fixture keeps a reference to the simulated store so that tests can inspect what was written,
 * read the times of synchronize calls and inject changes from another device. Events produced by
 * those changes are read back through the fake app once a listener has been added.
 */
#include "plugins/storage/favorites_plugin.h"

#include <gtest/gtest.h>

#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::Dictionary;
using platform::Value;

class FavoritesTest : public ::testing::Test {
 protected:
  // Returns the call id, not an answer, because setFavorites is expected never to answer.
  std::string set(json options) { return app.call("Favorites", "setFavorites", options); }
  json get() { return app.resolved(app.call("Favorites", "getFavorites")); }

  testing::FakeWebApp app;
  std::shared_ptr<FavoritesPlugin> plugin = app.add(std::make_shared<FavoritesPlugin>());
  // Refers into app's device, which is safe to bind here only because app is declared, and so
  // constructed, first.
  platform::SimUbiquitousKeyValueStore& store =
      app.device().sim<platform::SimUbiquitousKeyValueStore>();
};

TEST_F(FavoritesTest, SetReplacesTheWholeObjectAndGetResolvesItUnwrapped) {
  set({{"favorites", {{"a", 1}}}});
  EXPECT_EQ(get(), (json{{"a", 1}}));
  set({{"favorites", {{"A", true}, {"B", "x"}}}});
  set({{"favorites", {{"C", 2.5}}}});
  EXPECT_EQ(get(), (json{{"C", 2.5}}));
  // Only the last object remains: each set replaces the whole dictionary, with no merge of A, B
  // and C.
  EXPECT_EQ(store.dictionaryForKey("favorites"), (Dictionary{{"C", 2.5}}));
  set({{"favorites", json::object()}});
  EXPECT_EQ(store.dictionaryForKey("favorites"), Dictionary{});
  EXPECT_EQ(get(), json::object());
}

TEST_F(FavoritesTest, EveryJsonValueComesBackAsItWent) {
  // Nulls inside arrays, an empty array, a large integer, a real and non-ASCII text must all
  // compare equal after the round trip through the store.
  json favorites = {{"null", nullptr},
                    {"nested", {{"list", {1, nullptr, "two", false, {{"deep", -3}}}}}},
                    {"empty", json::array()},
                    {"big", 9007199254740993},
                    {"real", 0.1},
                    {"text", "\xC3\xA9t\xC3\xA9"}};
  set({{"favorites", favorites}});
  EXPECT_EQ(get(), favorites);
}

TEST_F(FavoritesTest, SetGetsNoAnswerAndSendsNoEvent) {
  app.addListener("Favorites", "change");
  auto id = set({{"favorites", {{"a", 1}}}});
  // Running all scheduled work first means a late answer or event would be counted.
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_EQ(app.answerCount(id), 0u);
  EXPECT_TRUE(app.events("Favorites", "change").empty());
}

TEST_F(FavoritesTest, SetWithoutAnObjectChangesNothingAndSchedulesNothing) {
  set({{"favorites", {{"kept", 1}}}});
  app.device().fastForwardUntilNoTasksRemain();
  // The one valid set has scheduled exactly one synchronize, and the loop checks that no invalid
  // form adds another task.
  ASSERT_EQ(store.synchronizeTimes().size(), 1u);
  // An array, a string holding object-like JSON, scalars, null and a different key are all
  // ignored. The text is not parsed as JSON.
  for (json options :
       {json::object(), json{{"favorites", json::array({1})}}, json{{"favorites", "{\"a\":1}"}},
        json{{"favorites", 1}}, json{{"favorites", nullptr}}, json{{"favorites", true}},
        json{{"other", {{"a", 1}}}}}) {
    auto id = set(options);
    EXPECT_EQ(app.answerCount(id), 0u) << options.dump();
    EXPECT_EQ(app.device().pendingTaskCount(), 0u) << options.dump();
  }
  EXPECT_EQ(get(), (json{{"kept", 1}}));
  app.device().fastForwardUntilNoTasksRemain();
  EXPECT_EQ(store.synchronizeTimes().size(), 1u);
}

TEST_F(FavoritesTest, GetWithoutStoredDictionaryResolvesAnEmptyObject) {
  EXPECT_EQ(get(), json::object());
  // Stored values that are not dictionaries, including an empty Value, read back as an empty
  // object instead of failing.
  for (Value stored : {Value("text"), Value(platform::Array{1}), Value(), Value(3)}) {
    store.setObject(stored, "favorites");
    EXPECT_EQ(get(), json::object());
  }
}

TEST_F(FavoritesTest, TwoSetsWithinASecondSynchroniseOnceASecondAfterTheSecond) {
  set({{"favorites", {{"a", 1}}}});
  app.advance(0.5);
  set({{"favorites", {{"b", 2}}}});
  app.device().fastForwardUntilNoTasksRemain();
  // With the first set at 0 and the second at 0.5, the single synchronize comes at 1.5. Each set
  // pushes the pending synchronize to one second after itself.
  EXPECT_EQ(store.synchronizeTimes(), (std::vector<double>{1.5}));
}

TEST_F(FavoritesTest, ChangeFromAnotherDeviceIsKeptUntilAListenerTakesIt) {
  store.deliverExternalChange({{"favorites", Value(Dictionary{{"x", 1}, {"y", Value()}})}},
                              {"userID", "favorites"}, 0);
  // With no listener, run() delivers nothing. Adding the listener hands over the kept event, with
  // the Value() inside the dictionary turned into JSON null.
  app.run();
  EXPECT_TRUE(app.events("Favorites", "change").empty());
  app.addListener("Favorites", "change");
  EXPECT_EQ(app.events("Favorites", "change"), (std::vector<json>{{{"x", 1}, {"y", nullptr}}}));
}

TEST_F(FavoritesTest, OnlyServerAndAccountChangesOfAStoredDictionarySendChange) {
  app.addListener("Favorites", "change");
  struct Case {
    const char* what;
    Dictionary values;
    std::vector<std::string> keys;
    // Per the case names, 0 is a server change, 3 an account change, 1 an initial sync and 2 a
    // quota violation. Only 0 and 3 send an event.
    int reason;
    bool sent;
  } cases[] = {
      {"server change", {{"favorites", Dictionary{{"n", 1}}}}, {"favorites"}, 0, true},
      {"account change", {{"favorites", Dictionary{{"n", 2}}}}, {"favorites"}, 3, true},
      {"initial sync", {{"favorites", Dictionary{{"n", 3}}}}, {"favorites"}, 1, false},
      {"quota violation", {{"favorites", Dictionary{{"n", 4}}}}, {"favorites"}, 2, false},
      {"other keys only", {{"userID", "u"}}, {"userID"}, 0, false},
      {"not a dictionary", {{"favorites", "text"}}, {"favorites"}, 0, false},
      {"removed", {}, {"favorites"}, 0, false},
  };
  for (const auto& c : cases) {
    // events accumulates across the loop, so the count is taken per case, and a case that sends
    // adds exactly one.
    auto before = app.events("Favorites", "change").size();
    store.deliverExternalChange(c.values, c.keys, c.reason);
    app.run();
    auto events = app.events("Favorites", "change");
    ASSERT_EQ(events.size(), before + (c.sent ? 1 : 0)) << c.what;
    if (c.sent) {
      // Turning the event back into a Value lets it be compared directly with the dictionary that
      // was delivered.
      EXPECT_EQ(Value::FromJson(events.back()), c.values.at("favorites")) << c.what;
    }
  }
}

}  // namespace
}  // namespace tv::plugins
