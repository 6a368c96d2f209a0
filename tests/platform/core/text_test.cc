/*
 * Checks two text helpers. CharacterCount counts user-perceived characters rather than bytes or
 * code points. BoundedForLog shortens log text to a byte bound without splitting a UTF-8 sequence,
 * then appends an ellipsis and the original byte size. Each test walks a table of cases and tags
 * every failure with that case's label.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tv::platform {
namespace {

// Each combined sequence counts as one character: the skin-tone modifier, the flag pair, the
// joined family and CR LF. An invalid byte counts as a character of its own, so "a", the bad byte
// and "b" give 3.
TEST(TextTest, CountsUserPerceivedCharacters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "TS.deviceID", 11},
      {"letter + combining acute", "e\xCC\x81", 1},
      {"precomposed e-acute (2 bytes)", "\xC3\xA9", 1},
      {"CJK (3 bytes)", "\xE6\x97\xA5", 1},
      {"thumbs up + skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},
      {"flag (two regional indicators)", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},
      {"family (zero-width joiners)",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
      {"CR LF", "\r\n", 1},
      {"invalid byte between letters",
       "a\xFF"
       "b",
       3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CharacterCount(c.text), c.count) << c.what;
}

// A 36-character limit cannot be checked with size(), because byte length and character count
// drift apart in both directions.
TEST(TextTest, ThirtySixCharactersAreNotThirtySixBytes) {
  std::string uuid = "0123abcd-0123-abcd-0123-0123456789ab";
  EXPECT_EQ(CharacterCount(uuid), 36u);
  // 35 letters and one letter with a combining accent: 38 bytes, 36 characters.
  EXPECT_EQ(CharacterCount(std::string(35, 'a') + "e\xCC\x81"), 36u);
  // 36 bytes, four of the characters three bytes long: 28 characters.
  std::string mixed(24, 'x');
  for (int i = 0; i < 4; ++i)
    mixed += "\xE6\x97\xA5";
  // 24 one-byte letters plus four 3-byte characters make 24 + 12 = 36 bytes, but only 24 + 4 = 28
  // characters.
  EXPECT_EQ(mixed.size(), 36u);
  EXPECT_EQ(CharacterCount(mixed), 28u);
}

// The default bound here is 200 bytes. Text at or under it comes back unchanged. Longer text is
// cut at the last character boundary at or before byte 200, then followed by an ellipsis and the
// full byte size in parentheses.
TEST(TextTest, LogTextIsCutAfterItsBoundAtACharacterBoundaryAndNamesItsSize) {
  const std::string a199(199, 'a'), a198(198, 'a'), a197(197, 'a');
  const std::string emoji = "\xF0\x9F\x91\x8D", cjk = "\xE6\x97\xA5", acute = "\xC3\xA9";
  struct Case {
    const char* what;
    std::string text;
    std::string shown;  // what stays before the ellipsis; the text itself when whole
    bool whole;
  } cases[] = {
      {"empty", "", "", true},
      {"200 bytes", std::string(200, 'a'), std::string(200, 'a'), true},
      {"201 bytes", std::string(201, 'a'), std::string(200, 'a'), false},
      {"1 MB", std::string(1 << 20, 'a'), std::string(200, 'a'), false},
      {"2-byte character across the cut", a199 + acute + "zz", a199, false},
      {"3-byte character across the cut", a198 + cjk + "zz", a198, false},
      {"4-byte character across the cut", a197 + emoji + "zz", a197, false},
      {"4-byte character ending at the cut", std::string(196, 'a') + emoji + "zz",
       std::string(196, 'a') + emoji, false},
      {"stray continuation bytes", std::string(300, '\x80'), std::string(200, '\x80'), false},
  };
  for (const auto& c : cases) {
    // For 201 letters the expected text is 200 letters, the ellipsis and " (201 bytes)". A
    // character straddling byte 200 is dropped whole; for example, a 2-byte one starting at byte
    // 199 leaves 199 letters. Bytes that are all continuation bytes, with no lead byte, are cut at
    // exactly 200.
    std::string expected =
        c.whole ? c.text : c.shown + "\u2026 (" + std::to_string(c.text.size()) + " bytes)";
    EXPECT_EQ(BoundedForLog(c.text), expected) << c.what;
  }
  // Another bound is kept alike.
  const std::string k16(16384, 'a'), k16less1(16383, 'a');
  EXPECT_EQ(BoundedForLog(k16, 16384), k16);
  // 16383 letters plus a 2-byte character make 16385 bytes. That character would end past the
  // 16384 bound, so only the letters stay.
  EXPECT_EQ(BoundedForLog(k16less1 + acute, 16384), k16less1 + "\u2026 (16385 bytes)");
}

}  // namespace
}  // namespace tv::platform
