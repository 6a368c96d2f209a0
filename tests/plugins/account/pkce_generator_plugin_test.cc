/*
 * Tests the PKCEGenerator plug-in. generate answers with a 64-character verifier taken from a
 * 66-character table and its 43-character URL-safe S256 challenge. Each character comes from a
 * 64-bit random draw: multiplying the draw by 66 gives the index as the high 64 bits, and the draw
 * is drawn again when the low 64 bits are below 16. Since 2^64 mod 66 is 16, this leaves each
 * index exactly the same number of draws. DrawForIndex and LowPart repeat that arithmetic, so
 * tests can script draws that land on chosen indexes and low parts.
 */
#include "plugins/account/pkce_generator_plugin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/core/random_source.h"
#include "support/fake_web_app.h"

namespace tv::plugins {
namespace {

using nlohmann::json;
using platform::SimRandomSource;
// The product of a 64-bit draw and 66 needs up to 71 bits.
__extension__ using UInt128 = unsigned __int128;

// Must equal the plug-in's table length; the first test checks this.
constexpr std::uint64_t kTableSize = 66;

class PKCEGeneratorTest : public ::testing::Test {
 protected:
  PKCEGeneratorTest() { app.add(std::make_shared<PKCEGeneratorPlugin>()); }
  SimRandomSource& random() { return app.device().sim<SimRandomSource>(); }
  json generate() { return app.resolved(app.call("PKCEGenerator", "generate")); }

  testing::FakeWebApp app;
};

// The smallest draw whose product with the table size has `high` as its high part.
std::uint64_t DrawForIndex(std::uint64_t high) {
  // Returns the ceiling of high·2^64/66, the first draw whose product reaches high in its upper 64
  // bits. For high = 1 that is ceil(2^64/66).
  UInt128 product = static_cast<UInt128>(high) << 64;
  return static_cast<std::uint64_t>((product + kTableSize - 1) / kTableSize);
}
std::uint64_t LowPart(std::uint64_t draw) {
  // Truncating to 64 bits keeps the product modulo 2^64, its low part.
  return static_cast<std::uint64_t>(static_cast<UInt128>(draw) * kTableSize);
}

TEST_F(PKCEGeneratorTest, GeneratesAVerifierAndItsS256Challenge) {
  json first = generate();
  const std::string& table = PKCEGeneratorPlugin::codeVerifierCharacters();
  ASSERT_EQ(table.size(), kTableSize);
  std::string verifier = first["codeVerifier"];
  std::string challenge = first["codeChallenge"];
  EXPECT_EQ(verifier.size(), 64u);
  EXPECT_EQ(verifier.find_first_not_of(table), std::string::npos) << verifier;
  // 43 characters is the unpadded URL-safe base64 of a 32-byte digest, so +, / and = never appear.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(challenge.find_first_of("+/="), std::string::npos) << challenge;
  EXPECT_EQ(challenge, PKCEGeneratorPlugin::makeCodeChallenge(verifier));
  EXPECT_EQ(first["codeChallengeMethod"], "S256");
  // Two calls give different verifiers, so the draws are not fixed.
  EXPECT_NE(generate()["codeVerifier"], verifier);
}

// A known verifier and challenge pair checks the digest and encoding on their own.
TEST(PKCEChallengeTest, MatchesTheRfc7636Example) {
  EXPECT_EQ(PKCEGeneratorPlugin::makeCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(PKCEGeneratorTest, DrawsWhoseLowPartIsBelowSixteenAreDrawnAgain) {
  // Index 4 and index 0 land on low parts below 16; index 32 lands on exactly 16.
  const std::uint64_t rejectedAt4 = DrawForIndex(4), keptAt1 = DrawForIndex(1),
                      keptAt32 = DrawForIndex(32);
  ASSERT_LT(LowPart(rejectedAt4), 16u);
  ASSERT_EQ(LowPart(keptAt32), 16u);
  ASSERT_GE(LowPart(keptAt1), 16u);
  // Draw 0 is index 0 with low part 0, so it is rejected. Three draws are kept (indexes 1, 32 and
  // 3), and the 61 maximal draws give index 65 for the rest of the 64 characters.
  random().scriptUInt64({0, rejectedAt4, keptAt1, keptAt32, rejectedAt4 - 1});
  for (int i = 0; i < 61; ++i)
    random().scriptUInt64({UINT64_MAX});
  auto verifier = PKCEGeneratorPlugin::makeCodeVerifier();
  ASSERT_TRUE(verifier);
  // rejectedAt4 - 1 is the largest draw of index 3: kept.
  EXPECT_EQ(*verifier, "Bg" + std::string("D") + std::string(61, '~'));
}

TEST_F(PKCEGeneratorTest, EveryCharacterIsEquallyLikelyAtEveryPosition) {
  // Fixed seed: the bound is generous enough for any seed, but the test must not flake.
  constexpr int kVerifiers = 13200;  // 200 per character per position
  // Counts per position per table index, plus totals per index across all positions.
  std::array<std::array<int, kTableSize>, 64> counts{};
  std::array<int, kTableSize> totals{};
  const std::string& table = PKCEGeneratorPlugin::codeVerifierCharacters();
  for (int v = 0; v < kVerifiers; ++v) {
    auto verifier = PKCEGeneratorPlugin::makeCodeVerifier();
    ASSERT_TRUE(verifier);
    for (std::size_t p = 0; p < 64; ++p) {
      auto index = table.find((*verifier)[p]);
      ++counts[p][index];
      ++totals[index];
    }
  }
  // Chi-squared: over every position and character (4160 degrees of freedom, about
  // 4160 ± 91 when uniform) and over the totals (65, about 65 ± 11.4).
  double perCell = kVerifiers / double(kTableSize), perTotal = perCell * 64;
  double cellChi = 0, totalChi = 0;
  for (const auto& row : counts)
    for (int n : row)
      cellChi += (n - perCell) * (n - perCell) / perCell;
  for (int n : totals)
    totalChi += (n - perTotal) * (n - perTotal) / perTotal;
  // The spreads are sqrt(2·4160) ≈ 91.2 and sqrt(2·65) ≈ 11.4, so each bound allows six standard
  // deviations.
  EXPECT_LT(cellChi, 4160 + 6 * 91.2);
  EXPECT_LT(totalChi, 65 + 6 * 11.4);
  for (int n : totals)
    EXPECT_GT(n, 0);
}

TEST_F(PKCEGeneratorTest, FailingRandomSourceRejectsInsteadOfAPredictableVerifier) {
  // Only the next draw fails; the following generate shows the source recovers and a full verifier
  // comes back.
  random().failNext(1);
  EXPECT_EQ(app.rejected(app.call("PKCEGenerator", "generate")), "Random source unavailable");
  EXPECT_EQ(generate()["codeVerifier"].get<std::string>().size(), 64u);
}

}  // namespace
}  // namespace tv::plugins
