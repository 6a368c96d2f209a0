/*
 * Makes random version-4 identifiers and converts them to and from the 36-character hyphenated
 * text form; parsing accepts either case, printing gives upper case.
 */
#include "platform/core/uuid.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/random_source.h"
#include "platform/core/text.h"

namespace tv::platform {

Uuid::Uuid() {
  if (!RandomSource::system().fill(bytes_.data(), bytes_.size())) {
    // The platform's UUID cannot fail; without entropy there is nothing safe to return.
    std::fputs("tessavine: random source failed\n", stderr);
    std::abort();
  }
  // The top nibble of byte 6 becomes the version 4 and the top two bits of byte 8 become 10, the
  // variant: 0xA7 turns into 0x47, 0xFF into 0xBF.
  bytes_[6] = (bytes_[6] & 0x0f) | 0x40;
  bytes_[8] = (bytes_[8] & 0x3f) | 0x80;
}

std::optional<Uuid> Uuid::FromString(std::string_view text) {
  if (text.size() != 36)
    return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t b = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Hyphens sit at offsets 8, 13, 18 and 23; every other offset starts a two-digit pair, so the
    // 32 digits fill all 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-')
        return std::nullopt;
      ++i;
      continue;
    }
    int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return Uuid(bytes);
}

std::string Uuid::uuidString() const {
  char out[37];
  std::snprintf(
      out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
      bytes_[0], bytes_[1], bytes_[2], bytes_[3], bytes_[4], bytes_[5], bytes_[6], bytes_[7],
      bytes_[8], bytes_[9], bytes_[10], bytes_[11], bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
  return out;
}

}  // namespace tv::platform
