/*
 * Checks the decoder and encoders for the one-line JSON messages of the runtime channel.
 * decodeCall turns a line into a CallMessage, ControlMessage, HelloMessage or BadMessage. A
 * BadMessage keeps the id whenever its token can be read, so the sender can still be answered.
 * Lines over kMaxLineBytes are checked two ways, through decodeCall and through a LineScan fed in
 * pieces followed by refuseOverlong, and both must find the same id. Ids are compared as their raw
 * JSON text in MessageId::json, and the encoders are checked by parsing their output back.
 */
#include "runtime/wire.h"

#include <gtest/gtest.h>

namespace tv::runtime::wire {
namespace {

using nlohmann::json;

// Member order does not matter, so options can come first and id last. The id is kept as its JSON
// text with its quotes, so "7" stays a string and is not read as the number 7.
TEST(WireTest, DecodesACallWithOrWithoutOptions) {
  auto d =
      decodeCall(R"({"options":{"key":"k"},"method":"set","plugin":"SettingsStorage","id":"7"})");
  auto* call = std::get_if<CallMessage>(&d);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id.json, "\"7\"");
  EXPECT_EQ(call->plugin, "SettingsStorage");
  EXPECT_EQ(call->method, "set");
  EXPECT_EQ(call->options, (json{{"key", "k"}}));

  // Without an options member, the call carries an empty JSON object, not null.
  auto bare = std::get<CallMessage>(decodeCall(R"({"id":"8","plugin":"P","method":"m"})"));
  EXPECT_EQ(bare.options, json::object());
}

TEST(WireTest, RefusesNestingDeeperThanACallNeedsWithoutParsingIt) {
  // The options value is depth opening brackets followed by depth closing ones. For example, depth
  // 2 gives {"v":[[]]}, so the line's nesting is depth plus the outer and options objects.
  auto nested = [](int depth) {
    return R"({"id":"1","plugin":"P","method":"m","options":{"v":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  // 100 arrays plus the two enclosing objects make 102 levels, which is under the limit of 128.
  EXPECT_TRUE(std::holds_alternative<CallMessage>(decodeCall(nested(100))));
  // A million levels is refused with the depth message rather than handed to the parser.
  auto deep = decodeCall(nested(1'000'000));
  ASSERT_TRUE(std::holds_alternative<BadMessage>(deep));
  EXPECT_EQ(std::get<BadMessage>(deep).message, "Message is nested more than 128 levels deep");
  // Brackets inside text do not count.
  std::string text = R"({"id":"2","plugin":"P","method":"m","options":{"v":")" +
                     std::string(1000, '[') + R"(\"]"}})";
  // The thousand brackets, the escaped quote and the closing bracket all lie inside one string.
  // The depth count must therefore track strings and their escapes.
  EXPECT_TRUE(std::holds_alternative<CallMessage>(decodeCall(text)));
}

// Every refused line whose id can be read keeps it, so the call gets its answer.
TEST(WireTest, RefusedLinesKeepTheirIdWhenItCanBeRead) {
  // 200 nested arrays, well past 128, used by the depth cases below.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // With the depth refusals, the id is kept whether it comes before or after the deep part. A
  // control line has no id to keep. An id spelled with an escape in its name still counts. An id
  // of 1e400 or a lone surrogate escape is kept as written. A NUL byte inside the id token, an id
  // of true, or an id found only inside options gives none.
  struct Case {
    std::string line;
    std::optional<std::string> id;  // JSON text; absent: no answer possible
    std::string message;            // the start of the refusal's message
  } cases[] = {
      {R"({"id":"1","plugin":"P","method":"m","options":{"v":)" + deep + "}}", "\"1\"",
       "Message is nested more than 128 levels deep"},
      {R"({"plugin":"P","options":{"v":)" + deep + R"(},"id":7})", "7", "Message is nested"},
      {R"({"control":"advance","seconds":)" + deep + "}", std::nullopt, "Message is nested"},
      {R"({"id":"s","plugin":"SettingsStorage","method":"set","options":{"key":"\ud800"}})",
       "\"s\"", "Message is not valid JSON: a text holds an unpaired surrogate"},
      {"{\"id\":\"u\",\"plugin\":\"P\",\"method\":\"m\",\"options\":{\"k\":\"\xff\"}}", "\"u\"",
       "Message is not valid JSON: a text is not valid UTF-8"},
      {std::string(R"({"id":"n","plugin":"P","method":"m"})") + '\0' + "x", "\"n\"",
       "Message holds a NUL byte"},
      {std::string(R"({"id":"m","plugin":"P","method":"m","options":{"k":"a)") + '\0' + "b\"}}",
       "\"m\"", "Message holds a NUL byte"},
      {std::string(R"({"id":18446744)") + '\0' + R"(\37,"plugin":"P","method":"m"})", std::nullopt,
       "Message holds a NUL byte"},
      {R"({"id":"t","plugin":"P",)", "\"t\"", "Message is not valid JSON (at byte"},
      {R"({"id":"o","plugin":"P","method":"m","options":{"v":-1e400}})", "\"o\"",
       "Message is not valid JSON: a number is out of range"},
      {R"({"id":1e400,"plugin":"P","method":"m"})", "1e400",
       "Message is not valid JSON: a number is out of range"},
      {R"({"id":true,"plugin":"P",)", std::nullopt, "Message is not valid JSON"},
      {R"({"id":"\ud800","plugin":"P"})", R"("\ud800")",
       "Message is not valid JSON: a text holds an unpaired surrogate"},
      {R"({"i\u0064":"e","plugin":"P",)", "\"e\"", "Message is not valid JSON"},
      {R"({"options":{"id":"inner"},)", std::nullopt, "Message is not valid JSON"},
  };
  // Each line must be refused. Only the message prefix is compared, so details such as byte
  // offsets may vary.
  for (const auto& c : cases) {
    auto decoded = decodeCall(c.line);
    auto* bad = std::get_if<BadMessage>(&decoded);
    ASSERT_TRUE(bad) << c.line.substr(0, 80);
    EXPECT_EQ(bad->message.substr(0, c.message.size()), c.message) << bad->message;
    // Comparing through the json text lets an absent id match an expected nullopt.
    EXPECT_EQ(bad->id ? std::optional(bad->id->json) : std::nullopt, c.id) << c.line.substr(0, 80);
  }
}

TEST(WireTest, LinesOverTheLimitAreRefusedWithTheIdFoundAnywhereInThem) {
  // This line is one byte over the limit and holds no id. The length refusal is reported here, not
  // the depth one.
  std::string brackets(kMaxLineBytes + 1, '[');
  auto decoded = decodeCall(brackets);
  ASSERT_TRUE(std::holds_alternative<BadMessage>(decoded));
  EXPECT_EQ(std::get<BadMessage>(decoded).message, "Message is longer than 16 MiB");
  EXPECT_FALSE(std::get<BadMessage>(decoded).id);

  // The filler ends in an escaped quote, a bracket and a brace. A scan that lost its place in the
  // string would misread everything after it.
  const std::string value = std::string(kMaxLineBytes, 'x') + "\\\"[{";
  struct Case {
    std::string line;
    // The id is found at the start, at the end, or in an unfinished line, but never inside the
    // long text. An id token as long as the limit, quotes included, is kept, while one two bytes
    // longer gives none.
    std::optional<MessageId> id;
  } cases[] = {
      {R"({"id":"big","plugin":"P","method":"m","options":{"v":")" + value + "\"}}",
       MessageId("\"big\"")},
      {R"({"plugin":"P","method":"m","options":{"v":")" + value + R"("},"id":"late"})",
       MessageId("\"late\"")},
      {R"({"plugin":"P","options":{"v":")" + value + R"("},"id":7)", MessageId("7")},
      // Inside the long text, "id" is no member name.
      {R"({"plugin":"P","options":{"v":")" + value + R"(\",\"id\":8"}})", std::nullopt},
      // An id as long as the limit is kept; one longer cannot be answered.
      {R"({"id":")" + std::string(kMaxLineBytes - 2, 'i') + R"(","plugin":"P"})",
       MessageId("\"" + std::string(kMaxLineBytes - 2, 'i') + "\"")},
      {R"({"id":")" + std::string(kMaxLineBytes, 'i') + R"(","plugin":"P"})", std::nullopt},
  };
  // Every case is over the limit, so the message is always the length one.
  for (const auto& c : cases) {
    auto refused = decodeCall(c.line);
    ASSERT_TRUE(std::holds_alternative<BadMessage>(refused));
    EXPECT_EQ(std::get<BadMessage>(refused).message, "Message is longer than 16 MiB");
    EXPECT_EQ(std::get<BadMessage>(refused).id, c.id) << c.line.substr(0, 40);
    // As the headless shell reads it: in pieces of 64 KiB and a few bytes.
    LineScan scan;
    // Pieces of 65539 bytes split the line at points unrelated to its structure, so escapes and
    // the id token can straddle two pieces.
    for (std::size_t at = 0; at < c.line.size(); at += 65539)
      scan.feed(std::string_view(c.line).substr(at, 65539));
    // refuseOverlong reads the id from what the scan gathered, and it must agree with decodeCall.
    EXPECT_EQ(refuseOverlong(scan).id, c.id) << c.line.substr(0, 40);
  }
}

// A refused line is answered only under the token that follows a member name "id" and
// its colon in the outer object; anything else that looks like an id is none.
TEST(WireTest, ARefusedLineIsAnsweredOnlyUnderTheTokenAfterItsIdAndColon) {
  // These lines give no id: the colon is missing or doubled, the token is not a plain text or
  // number, the "id" lies in an inner object or array, or it comes after the outer object closed.
  // A line broken anywhere else still yields the token after "id" and its colon. With two ids the
  // later one wins, even when the later one is unusable.
  struct Case {
    std::string line;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"id":,7,"plugin":"P","method":"m"})", std::nullopt},
      {R"({"id" "Heading","plugin":"P","method":"m"})", std::nullopt},
      {R"({"id" 7,"plugin":"P","method":"m"})", std::nullopt},
      {R"({"id"::7,"plugin":"P","method":"m"})", std::nullopt},
      {R"({"id":}, 7)", std::nullopt},
      {R"({"id" "x":7,"plugin":"P"})", std::nullopt},
      {R"({"a":"id":7,"plugin":"P"})", std::nullopt},  // a value, not a member name
      {R"({"x" "id":7,"plugin":"P"})", std::nullopt},
      {R"({"a":{"id":7},"plugin":"P",)", std::nullopt},  // not the outer object
      {R"([{"id":7},)", std::nullopt},
      {R"({"a":1}{"id":7})", std::nullopt},  // after the outer object
      {R"({"a":1}},"id":7})", std::nullopt},
      {R"("id":7,)", std::nullopt},
      {R"({"id":7x,"plugin":"P"})", std::nullopt},
      {R"({"id":"open\",)", std::nullopt},  // the text never ends
      {R"({"id":{"a":1},"plugin":"P",)", std::nullopt},
      {R"({"id":7,"id":[8],"plugin":"P",)", std::nullopt},  // the last one counts
      // The token after "id" and its colon, whatever is wrong elsewhere.
      {R"({"id":7 "plugin":"P","method":"m"})", "7"},
      {R"({ "id" : 7 ,"plugin":"P",)", "7"},
      {R"({"id":12)", "12"},
      {R"({"id":9,"plugin":)", "9"},
      {R"({"id":"a\"b\\","plugin":"P",)", R"("a\"b\\")"},
      {R"({"a":[1,{"b":"}"}],"id":"after","plugin":)", R"("after")"},
      {R"({"id":"x","id":8,"plugin":"P",)", "8"},
  };
  for (const auto& c : cases) {
    auto decoded = decodeCall(c.line);
    ASSERT_TRUE(std::holds_alternative<BadMessage>(decoded)) << c.line;
    auto id = std::get<BadMessage>(decoded).id;
    EXPECT_EQ(id ? std::optional(id->json) : std::nullopt, c.id) << c.line;
    // The same in pieces of every size.
    for (std::size_t size = 1; size < c.line.size(); ++size) {
      LineScan scan;
      for (std::size_t at = 0; at < c.line.size(); at += size)
        scan.feed(std::string_view(c.line).substr(at, size));
      // The piecewise scan must agree with decodeCall, including when there is no id.
      EXPECT_EQ(refuseOverlong(scan).id, id) << c.line << " in pieces of " << size;
    }
  }
}

// Any id that is a text or a number as JSON writes them is kept as written, whether the
// line is a call or refused (also refused for its id alone, which the parser cannot
// read); any other id cannot be answered.
TEST(WireTest, IdsAreKeptExactlyAsWrittenWheneverJsonCanWriteThem) {
  // Numbers that follow JSON grammar are kept as written whatever their size or exponent. Texts
  // are kept with their escapes intact, lone surrogate escapes included. Leading zeros, missing
  // digits, signs JSON lacks, bad or short escapes, raw tabs, invalid or overlong UTF-8, and
  // non-scalar values are refused.
  struct Case {
    std::string token;
    bool usable;
  } cases[] = {
      {"18446744073709551616", true},
      {"-0", true},
      {"1.0", true},
      {"1e2", true},
      {"1E-2", true},
      {"9007199254740993", true},
      {"1e400", true},
      {"-123456789012345678901234567890e999", true},
      {"1e-400", true},
      {R"("a\u0041")", true},
      {R"("")", true},
      {R"("\"\\\/\b\f\n\r\t\u0000")", true},
      {R"("\ud800")", true},
      {R"("a\uDFFFb\uDbff")", true},
      {R"("\ud83d\ude00")", true},
      {"\"\xc3\xa9\xf0\x9f\x98\x80\"", true},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"+1", false},
      {"-", false},
      {"1e", false},
      {"0x1", false},
      {"NaN", false},
      {"Infinity", false},
      {R"("\q")", false},
      {R"("\u12")", false},
      {R"("\ud80")", false},
      {R"("\udZ00")", false},
      {"\"a\tb\"", false},
      {"\"\xff\"", false},
      {"\"\xed\xa0\x80\"", false},  // a surrogate encoded in UTF-8
      {"\"\xc0\xaf\"", false},      // an overlong form
      {"true", false},
      {"null", false},
      {"[1]", false},
      {R"({"n":1})", false},
  };
  for (const auto& c : cases) {
    // The spaces around the colon and before the comma check that the id is cut to exactly its
    // token.
    auto decoded = decodeCall(R"({"plugin":"P", "id" : )" + c.token + R"( ,"method":"m"})");
    std::optional<MessageId> id;
    // A usable id can still come with a refused line, for example when a number is out of range
    // for the parser. So the id is taken from whichever alternative came back.
    if (auto* call = std::get_if<CallMessage>(&decoded))
      id = call->id;
    else
      id = std::get<BadMessage>(decoded).id;
    EXPECT_EQ(id, c.usable ? std::optional(MessageId(c.token)) : std::nullopt) << c.token;
    // Through the head of an overlong line too.
    EXPECT_EQ(refuseOverlong(R"({"id":)" + c.token + ",").id, id) << c.token;
    if (id) {
      // The answer begins with the token byte for byte, so 1.0 stays 1.0 and -0 stays -0.
      EXPECT_EQ(encodeRejection(*id, "No").rfind("{\"id\":" + c.token + ",", 0), 0u);
    }
  }
  // The parser keeps the last of two ids; so does the answer.
  auto twice = std::get<CallMessage>(decodeCall(R"({"id":1,"plugin":"P","method":"m","id":-0})"));
  // The later id, -0, is kept as written and not rewritten as 0.
  EXPECT_EQ(twice.id.json, "-0");
}

// A line with id, plugin and method is a call even when it has a control member. A control line
// that also has an id but no plugin is refused, and its id is kept.
TEST(WireTest, ALineIsAControlLineOnlyWhenItIsNotACall) {
  EXPECT_TRUE(std::holds_alternative<ControlMessage>(decodeCall(R"({"control":"advance"})")));
  EXPECT_TRUE(std::holds_alternative<HelloMessage>(decodeCall(R"({"hello":true})")));
  auto call = decodeCall(R"({"control":"advance","id":"c","plugin":"P","method":"m"})");
  EXPECT_TRUE(std::holds_alternative<CallMessage>(call));
  auto bad = decodeCall(R"({"control":"advance","id":"c"})");
  ASSERT_TRUE(std::holds_alternative<BadMessage>(bad));
  EXPECT_EQ(std::get<BadMessage>(bad).id, MessageId("\"c\""));
}

// The decoder takes a line apart without a tree for the outer object; what it keeps
// must be what a parser would have read.
TEST(WireTest, DecodedMessagesMatchTheParsedLine) {
  // Options of any JSON type, extra members and a repeated plugin, where the last one wins, must
  // decode to what json::parse reads.
  for (
      const char* line : {
          R"({"id":"1","plugin":"P","method":"m","options":{"a":[1,{"b":[null,true,2.5]}],"c":"d"}})",
          R"({"options":[1,[2]],"id":2,"method":"m","plugin":"P","extra":{"x":1}})",
          R"({"id":"3","plugin":"P","method":"m","options":"text"})",
          R"({"id":"4","plugin":5,"plugin":"P","method":"m","options":{}})",
      }) {
    auto parsed = json::parse(line);
    auto call = std::get<CallMessage>(decodeCall(line));
    EXPECT_EQ(call.plugin, parsed["plugin"]) << line;
    EXPECT_EQ(call.method, parsed["method"]) << line;
    EXPECT_EQ(call.options, parsed["options"]) << line;
  }
  // A control line keeps the whole parsed object as its message. This holds even when a plugin
  // member is present, because the line has no id.
  for (const char* line : {
           R"({"control":"kvChange","values":{"a":[1,{"b":2}]},"keys":["a"],"reason":0})",
           R"({"plugin":5,"method":"m","options":{"o":[]},"control":"x","plugin":"P"})",
       }) {
    auto control = std::get<ControlMessage>(decodeCall(line));
    EXPECT_EQ(control.message, json::parse(line)) << line;
  }
  // A later plugin or method of the wrong type overrides an earlier good one, so it counts as
  // missing. Array and null ids, a top level that is not an object, and a missing id are each
  // refused with their own message.
  struct Case {
    const char* line;
    std::string message;
  } refused[] = {
      {R"({"id":"5","plugin":"P","plugin":5,"method":"m"})", "Missing plugin name"},
      {R"({"id":"6","plugin":"P","method":"m","method":null})", "Missing method name"},
      {R"({"id":[1],"plugin":"P","method":"m"})", "Message id must be text or a number"},
      {R"({"id":null,"plugin":"P","method":"m"})", "Message id must be text or a number"},
      {R"([{"id":"7","plugin":"P","method":"m"}])", "Message is not a JSON object"},
      {R"("text")", "Message is not a JSON object"},
      {R"({"plugin":"P","method":"m"})", "Message has no id"},
  };
  for (const auto& c : refused) {
    auto decoded = decodeCall(c.line);
    ASSERT_TRUE(std::holds_alternative<BadMessage>(decoded)) << c.line;
    EXPECT_EQ(std::get<BadMessage>(decoded).message, c.message) << c.line;
  }
}

TEST(WireTest, EncodesTheFourAnswerShapes) {
  // Without data, the settlement has only id and ok.
  EXPECT_EQ(json::parse(encodeSettlement(json("7"), {true, std::nullopt, std::nullopt})),
            (json{{"id", "7"}, {"ok", true}}));
  EXPECT_EQ(json::parse(encodeSettlement(json("7"), {true, json{{"a", 1}}, std::nullopt})),
            (json{{"id", "7"}, {"ok", true}, {"data", {{"a", 1}}}}));
  // encodeRejection takes the id's raw JSON text, while encodeSettlement takes a json value.
  EXPECT_EQ(json::parse(encodeRejection(MessageId("\"7\""), "Missing key")),
            (json{{"id", "7"}, {"ok", false}, {"error", {{"message", "Missing key"}}}}));
  EXPECT_EQ(json::parse(encodeEvent("Favorites", "change", {{"x", 1}})),
            (json{{"plugin", "Favorites"}, {"event", "change"}, {"data", {{"x", 1}}}}));
}

TEST(WireTest, InvalidUtf8FromANativeValueIsReplacedNotThrown) {
  // The byte \xff is not valid UTF-8. It must come out as the Unicode replacement character rather
  // than throw while encoding.
  std::string line =
      encodeSettlement(json("1"), {true, json{{"v", std::string("a\xff")}}, std::nullopt});
  EXPECT_EQ(json::parse(line)["data"]["v"], "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tv::runtime::wire
