/*
 * Checks that ParseBoundedJson accepts JSON nested up to kMaxJsonDepth levels, reports kTooDeep
 * beyond that, and reports kNotJson for truncated or empty input. Whenever it reports a fault, it
 * leaves a discarded value. A successful result must equal nlohmann::json's own parse of the same
 * text.
 */
#include "platform/core/json_depth.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tv::platform {
namespace {

// `levels` arrays and objects, alternating, around a number.
std::string nested(int levels) {
  // Openers are appended and closers prepended so that they mirror; nested(3) traces to
  // {"k":[{"k":1}]}.
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += i % 2 ? "[" : R"({"k":)";
    close.insert(0, i % 2 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(JsonDepthTest, ParsesUpToTheBoundAndRefusesDeeperWithoutBuildingIt) {
  using Fault = BoundedJson::Fault;
  struct Case {
    std::string text;
    Fault fault;
  } cases[] = {
      {nested(kMaxJsonDepth), Fault::kNone},
      {nested(kMaxJsonDepth + 1), Fault::kTooDeep},
      {nested(50'000), Fault::kTooDeep},
      {std::string(1'000'000, '['), Fault::kTooDeep},  // never closed: too deep first
      {R"({"k": "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["})",
       Fault::kNone},
      {"{\"k\": ", Fault::kNotJson},
      {"", Fault::kNotJson},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    BoundedJson parsed = ParseBoundedJson(in);
    EXPECT_EQ(parsed.fault, c.fault) << c.text.substr(0, 40);
    // A million unclosed brackets must fail as too deep, not as not-JSON; brackets inside a string
    // add no depth.
    if (c.fault == Fault::kNone) {
      EXPECT_EQ(parsed.value, nlohmann::json::parse(c.text));
    } else {
      EXPECT_TRUE(parsed.value.is_discarded());
    }
  }
  EXPECT_EQ(NestedTooDeeplyReason(), "nested deeper than 128 levels");
}

}  // namespace
}  // namespace tv::platform
