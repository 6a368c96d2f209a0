/*
 * Checks Value's conversion to and from JSON and its equality. Numbers, Booleans and null keep
 * distinct kinds, binary data and dates have a fixed JSON form, and containers compare by content.
 */
#include "platform/core/value.h"

#include <gtest/gtest.h>

namespace tv::platform {
namespace {

TEST(ValueTest, JsonRoundTripKeepsKindsAndNull) {
  auto json = nlohmann::json::parse(
      R"({"t":"x","i":-3,"big":18446744073709551615,"r":1.5,"b":true,"n":null,"a":[1,"2",[]],"o":{"k":{}}})");
  Value v = Value::FromJson(json);
  const Dictionary& d = *v.asDictionary();
  EXPECT_EQ(*d.at("i").asInteger(), -3);
  EXPECT_TRUE(d.at("big").asReal());          // beyond 64-bit signed: kept as a number
  EXPECT_EQ(d.at("b").asInteger(), nullptr);  // a Boolean is never a number
  EXPECT_EQ(d.at("i").asBool(), nullptr);     // and a number never a Boolean
  EXPECT_TRUE(d.at("n").isNull());
  auto back = v.toJson();
  // The unsigned maximum comes back as a real, so it is left out of both sides of the round-trip
  // comparison.
  back.erase("big");
  json.erase("big");
  EXPECT_EQ(back, json);
}

TEST(ValueTest, DataAndDatesHaveAJsonForm) {
  EXPECT_EQ(Value(Data{'M', 'a', 'n'}).toJson(), "TWFu");
  EXPECT_EQ(Value(Data{'M', 'a'}).toJson(), "TWE=");
  EXPECT_EQ(Value(Data{'M'}).toJson(), "TQ==");
  EXPECT_EQ(Value(Data{}).toJson(), "");
  // The date's 1.5 is written scaled by 1000, as 1500.0.
  EXPECT_EQ(Value(Date{1.5}).toJson(), 1500.0);
}

TEST(ValueTest, EqualityComparesContainersByContent) {
  EXPECT_EQ(Value(Array{1, "a"}), Value(Array{1, "a"}));
  // An integer and a real of equal value are unequal, so kind is part of equality.
  EXPECT_NE(Value(Array{1}), Value(Array{1.0}));
  EXPECT_NE(Value(Dictionary{{"a", 1}}), Value(Dictionary{{"a", 2}}));
}

}  // namespace
}  // namespace tv::platform
