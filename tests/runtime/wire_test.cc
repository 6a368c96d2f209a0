#include "runtime/wire.h"

#include <gtest/gtest.h>

namespace tv::runtime::wire {
namespace {

using nlohmann::json;

TEST(WireTest, DecodesACallWithOrWithoutOptions) {
  auto d =
      decodeCall(R"({"options":{"key":"k"},"method":"set","plugin":"SettingsStorage","id":"7"})");
  auto* call = std::get_if<CallMessage>(&d);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, "7");
  EXPECT_EQ(call->plugin, "SettingsStorage");
  EXPECT_EQ(call->method, "set");
  EXPECT_EQ(call->options, (json{{"key", "k"}}));

  auto bare = std::get<CallMessage>(decodeCall(R"({"id":"8","plugin":"P","method":"m"})"));
  EXPECT_EQ(bare.options, json::object());
}

TEST(WireTest, RefusesNestingDeeperThanACallNeedsWithoutParsingIt) {
  auto nested = [](int depth) {
    return R"({"id":"1","plugin":"P","method":"m","options":{"v":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  EXPECT_TRUE(std::holds_alternative<CallMessage>(decodeCall(nested(100))));
  auto deep = decodeCall(nested(1'000'000));
  ASSERT_TRUE(std::holds_alternative<BadMessage>(deep));
  EXPECT_EQ(std::get<BadMessage>(deep).message, "Message is nested too deeply");
  // Brackets inside text do not count.
  std::string text = R"({"id":"2","plugin":"P","method":"m","options":{"v":")" +
                     std::string(1000, '[') + R"(\"]"}})";
  EXPECT_TRUE(std::holds_alternative<CallMessage>(decodeCall(text)));
}

TEST(WireTest, EncodesTheFourAnswerShapes) {
  EXPECT_EQ(json::parse(encodeSettlement("7", {true, std::nullopt, std::nullopt})),
            (json{{"id", "7"}, {"ok", true}}));
  EXPECT_EQ(json::parse(encodeSettlement("7", {true, json{{"a", 1}}, std::nullopt})),
            (json{{"id", "7"}, {"ok", true}, {"data", {{"a", 1}}}}));
  EXPECT_EQ(json::parse(encodeRejection("7", "Missing key")),
            (json{{"id", "7"}, {"ok", false}, {"error", {{"message", "Missing key"}}}}));
  EXPECT_EQ(json::parse(encodeEvent("Favorites", "change", {{"x", 1}})),
            (json{{"plugin", "Favorites"}, {"event", "change"}, {"data", {{"x", 1}}}}));
}

TEST(WireTest, InvalidUtf8FromANativeValueIsReplacedNotThrown) {
  std::string line = encodeSettlement("1", {true, json{{"v", std::string("a\xff")}}, std::nullopt});
  EXPECT_EQ(json::parse(line)["data"]["v"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tv::runtime::wire
