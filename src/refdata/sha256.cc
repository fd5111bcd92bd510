/*
 * Wraps a libcrypto digest context so that bytes can be hashed in pieces, and writes digests as
 * hexadecimal text. The constructor allocates and starts the context, Update feeds it, and Finish
 * takes the digest and starts it again for the next stream. An object that was move-constructed
 * from has no context left and must be assigned a new one before further use.
 */
#include "refdata/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <utility>

namespace casemix {

struct Sha256::Context {
  EVP_MD_CTX* digest = nullptr;
};

namespace {

void Start(EVP_MD_CTX* digest) {
  if (EVP_DigestInit_ex(digest, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
}

}  // namespace

Sha256::Sha256() : context_(new Context) {
  context_->digest = EVP_MD_CTX_new();
  if (context_->digest == nullptr) {
    delete context_;
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
  // The destructor does not run for an object whose constructor threw, so both allocations are
  // released here before the exception goes on.
  try {
    Start(context_->digest);
  } catch (...) {
    EVP_MD_CTX_free(context_->digest);
    delete context_;
    throw;
  }
}

Sha256::~Sha256() {
  if (context_ == nullptr) return;
  EVP_MD_CTX_free(context_->digest);
  delete context_;
}

Sha256::Sha256(Sha256&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // The old context passes to `other`, whose destructor frees it; self-assignment changes nothing.
  std::swap(context_, other.context_);
  return *this;
}

void Sha256::Update(const void* bytes, size_t size) {
  if (size == 0) return;
  // Cannot fail for a context that started.
  EVP_DigestUpdate(context_->digest, bytes, size);
}

Sha256::Digest Sha256::Finish() {
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, digest.data(), &length);
  // A finalised context takes no more data until it is initialised again.
  Start(context_->digest);
  return digest;
}

std::string Sha256::FinishHex() { return HexDigest(Finish()); }

std::string HexDigest(const Sha256::Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (const uint8_t byte : digest) {
    // High nibble first: 0xA5 gives "a", then "5".
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Update(bytes);
  return digest.FinishHex();
}

}  // namespace casemix
