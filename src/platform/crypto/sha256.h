// SHA-256 (FIPS 180-4) over a byte sequence, computed by OpenSSL. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tv::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::string_view bytes);

}  // namespace tv::platform
