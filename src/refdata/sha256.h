// SHA-256, computed by libcrypto, fed in pieces: the reference tables while
// they are read, the inputs and outputs of a batch run while they stream.
//
// A Sha256 owns one libcrypto digest context. Not thread-safe: one stream of
// bytes per object.
#ifndef CASEMIX_REFDATA_SHA256_H_
#define CASEMIX_REFDATA_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace casemix {

class Sha256 {
 public:
  static constexpr size_t kDigestBytes = 32;
  using Digest = std::array<uint8_t, kDigestBytes>;

  // Throws std::runtime_error when libcrypto cannot provide the digest.
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* bytes, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }

  // The digest of everything fed since construction or the last Finish,
  // which starts a new one.
  Digest Finish();
  // The same as 64 lower-case hexadecimal digits.
  std::string FinishHex();

 private:
  struct Context;
  Context* context_;
};

// 64 lower-case hexadecimal digits.
std::string HexDigest(const Sha256::Digest& digest);

// The SHA-256 of `bytes`, in hexadecimal.
std::string Sha256Hex(std::string_view bytes);

}  // namespace casemix

#endif  // CASEMIX_REFDATA_SHA256_H_
