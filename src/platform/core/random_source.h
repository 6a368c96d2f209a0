// The system's random source. The Linux face reads the kernel's cryptographically
// secure generator (getrandom); the simulated face is a seeded generator whose next
// draws a test can script, so that UUIDs and verifiers are reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "platform/core/device.h"

namespace tv::platform {

class RandomSource : public Service {
 public:
  static RandomSource& system();
  static std::unique_ptr<RandomSource> Create(Device& device);

  // Fills `size` bytes; returns false when the source failed.
  [[nodiscard]] virtual bool fill(std::uint8_t* out, std::size_t size) = 0;
  // One 64-bit draw from 8 bytes, read in the machine's byte order.
  std::optional<std::uint64_t> nextUInt64();
};

class SimRandomSource final : public RandomSource {
 public:
  using Interface = RandomSource;
  explicit SimRandomSource(std::uint64_t seed = 0x7e55a71e) : engine_(seed) {}

  bool fill(std::uint8_t* out, std::size_t size) override;
  // Queues bytes handed out before the generator's own.
  void scriptBytes(const std::vector<std::uint8_t>& bytes);
  // Queues whole 64-bit draws (as nextUInt64 reads them).
  void scriptUInt64(std::initializer_list<std::uint64_t> draws);
  // Makes the next `count` fills fail.
  void failNext(int count) { failures_ = count; }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
  std::deque<std::uint8_t> scripted_;
  int failures_ = 0;
};

}  // namespace tv::platform
