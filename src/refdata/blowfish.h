// The Blowfish block cipher (16 rounds, pi-derived initial tables, the
// standard key schedule) in electronic-codebook mode, with the byte order of
// the reference tables: bytes 0..3 of a block are the left half and bytes
// 4..7 the right half, each read least significant byte first.
//
// A Blowfish object holds the expanded key; it is immutable after
// construction and may be shared between threads for reading.
#ifndef CASEMIX_REFDATA_BLOWFISH_H_
#define CASEMIX_REFDATA_BLOWFISH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace casemix {

class Blowfish {
 public:
  // Expands `key`: all of its bytes, cycled over the P-array, most
  // significant byte first within each word. An empty key leaves the
  // initial P-array unchanged before the encryption chain.
  explicit Blowfish(std::string_view key);

  // One block on 32-bit halves (the textbook interface).
  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // In place over ((size - 1) / 8) + 1 whole blocks, i.e. `size` rounded up
  // to a multiple of 8: the caller's buffer must hold that many bytes. A size
  // of 0 does nothing.
  void Encrypt(uint8_t* data, size_t size) const;
  void Decrypt(uint8_t* data, size_t size) const;

  // The published initial tables (hexadecimal digits of pi).
  static const std::array<uint32_t, 18>& InitialP();
  static const std::array<std::array<uint32_t, 256>, 4>& InitialS();

 private:
  std::array<uint32_t, 18> p_;
  std::array<std::array<uint32_t, 256>, 4> s_;
};

}  // namespace casemix

#endif  // CASEMIX_REFDATA_BLOWFISH_H_
