// A 128-bit universally unique identifier (RFC 4122 version 4), drawn from the
// device's random source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::platform {

class Uuid {
 public:
  // A new random identifier.
  Uuid();
  static std::optional<Uuid> FromString(std::string_view text);

  // Upper-case hexadecimal in the 8-4-4-4-12 form, as the platform prints it.
  std::string uuidString() const;
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool operator==(const Uuid&) const = default;

 private:
  explicit Uuid(std::array<std::uint8_t, 16> bytes) : bytes_(bytes) {}
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace tv::platform
