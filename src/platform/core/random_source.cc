/*
 * Chooses the random source by device face and builds nextUInt64 on fill. The Linux face calls
 * getrandom until every byte is written. The simulated face hands out scripted bytes first and
 * generator output after them, and it can be made to fail a set number of fills.
 */
#include "platform/core/random_source.h"

#include <cstring>

#include <sys/random.h>

namespace tv::platform {
namespace {

class LinuxRandomSource final : public RandomSource {
 public:
  bool fill(std::uint8_t* out, std::size_t size) override {
    while (size > 0) {
      // getrandom may return fewer bytes than asked, so the loop advances and asks again. EINTR
      // retries; any other error returns false.
      ssize_t n = ::getrandom(out, size, 0);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return false;
      }
      out += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
};

}  // namespace

RandomSource& RandomSource::system() {
  return Device::current().get<RandomSource>();
}

std::unique_ptr<RandomSource> RandomSource::Create(Device& device) {
  if (device.face() == Device::Face::kSimulated)
    return std::make_unique<SimRandomSource>();
  return std::make_unique<LinuxRandomSource>();
}

std::optional<std::uint64_t> RandomSource::nextUInt64() {
  std::uint8_t bytes[8];
  if (!fill(bytes, sizeof bytes))
    return std::nullopt;
  std::uint64_t r;
  // memcpy keeps the machine's byte order; scriptUInt64 splits values the same way, so a scripted
  // draw reads back unchanged.
  std::memcpy(&r, bytes, sizeof r);
  return r;
}

bool SimRandomSource::fill(std::uint8_t* out, std::size_t size) {
  std::lock_guard lock(mutex_);
  // Each forced failure uses up one count and writes no bytes.
  if (failures_ > 0) {
    --failures_;
    return false;
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (!scripted_.empty()) {
      out[i] = scripted_.front();
      scripted_.pop_front();
    } else {
      // Only the low byte of each 64-bit engine draw is kept.
      out[i] = static_cast<std::uint8_t>(engine_());
    }
  }
  return true;
}

void SimRandomSource::scriptBytes(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  scripted_.insert(scripted_.end(), bytes.begin(), bytes.end());
}

void SimRandomSource::scriptUInt64(std::initializer_list<std::uint64_t> draws) {
  std::lock_guard lock(mutex_);
  for (std::uint64_t d : draws) {
    std::uint8_t b[8];
    std::memcpy(b, &d, sizeof b);
    scripted_.insert(scripted_.end(), b, b + 8);
  }
}

}  // namespace tv::platform
