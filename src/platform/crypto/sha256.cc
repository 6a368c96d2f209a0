#include "platform/crypto/sha256.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace tv::platform {

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // Fails only when OpenSSL cannot allocate or lacks SHA-256: nothing sensible is left.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size())
    std::abort();
  return digest;
}

}  // namespace tv::platform
