/*
 * Builds a PKCE pair for the web page: 64 verifier characters are drawn from a fixed 66-character
 * table using the system random source, and the challenge is the SHA-256 of the verifier,
 * base64url-encoded. `generate` calls `makeCodeVerifier` and then `makeCodeChallenge`, and it
 * rejects the call when any random draw fails. No state is kept between calls.
 */
#include "plugins/account/pkce_generator_plugin.h"

#include <cstdint>

#include "platform/core/random_source.h"
#include "platform/core/value.h"
#include "platform/crypto/sha256.h"

namespace tv::plugins {

using runtime::CallPtr;
using runtime::ReturnType;

namespace {

constexpr std::size_t kVerifierLength = 64;
__extension__ using UInt128 = unsigned __int128;

// The next search starts after the inserted text, so a replacement that contains `from` is never
// matched again. With an empty `to`, the search resumes at the same spot once the match has been
// removed.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

PKCEGeneratorPlugin::PKCEGeneratorPlugin() : BridgePlugin("PKCEGeneratorPlugin", "PKCEGenerator") {}

std::vector<runtime::PluginMethod> PKCEGeneratorPlugin::pluginMethods() const {
  return {method("generate", ReturnType::kPromise, &PKCEGeneratorPlugin::generate)};
}

void PKCEGeneratorPlugin::generate(CallPtr call) {
  auto verifier = makeCodeVerifier();
  // Resolving with a predictable verifier would be worse than no pair at all.
  if (!verifier)
    return call->reject("Random source unavailable");
  std::string challenge = makeCodeChallenge(*verifier);
  // The method is always "S256", because the challenge is always the SHA-256 form.
  call->resolve({{"codeVerifier", std::move(*verifier)},
                 {"codeChallenge", std::move(challenge)},
                 {"codeChallengeMethod", "S256"}});
}

const std::string& PKCEGeneratorPlugin::codeVerifierCharacters() {
  static const std::string kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  return kCharacters;
}

std::optional<std::string> PKCEGeneratorPlugin::makeCodeVerifier() {
  const std::string& table = codeVerifierCharacters();
  const std::uint64_t n = table.size();
  // 2^64 mod n, computed in 64 bits: the number of low parts that would favour the
  // first indices, so draws whose low part falls below it are thrown away.
  const std::uint64_t threshold = (0 - n) % n;
  auto& random = platform::RandomSource::system();
  std::string verifier;
  verifier.reserve(kVerifierLength);
  while (verifier.size() < kVerifierLength) {
    auto draw = random.nextUInt64();
    if (!draw)
      return std::nullopt;
    // For n = 66 the threshold is 16. A draw of 0 gives a low part of 0, which is below 16, so it
    // is redrawn. A draw of 2^63 gives a product of 33·2^64, whose low part is 0 as well, so it is
    // also thrown away.
    UInt128 product = static_cast<UInt128>(*draw) * n;
    if (static_cast<std::uint64_t>(product) < threshold)
      continue;
    // The high 64 bits are floor(draw·n / 2^64), so the index is always below n. For n = 66, a
    // draw of 2^63 + 1 gives a low part of 66, which is kept, and picks index 33.
    verifier += table[static_cast<std::size_t>(product >> 64)];
  }
  return verifier;
}

std::string PKCEGeneratorPlugin::makeCodeChallenge(std::string_view verifier) {
  platform::Sha256Digest digest = platform::Sha256(verifier);
  std::string encoded = platform::Base64Encode(platform::Data(digest.begin(), digest.end()));
  // A 32-byte digest encodes to 44 base64 characters ending in one '='. Mapping '+' and '/' to
  // their base64url forms and dropping the '=' leaves 43.
  return ReplaceAll(ReplaceAll(ReplaceAll(std::move(encoded), "+", "-"), "/", "_"), "=", "");
}

}  // namespace tv::plugins
