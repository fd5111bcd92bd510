/*
 * Closes a table's text with a line feed, pads it to whole 8-byte blocks and runs Blowfish over
 * the buffer in place, or reverses the cipher without removing the padding.
 */
#include "table_cipher.h"

#include <cstdint>
#include <utility>

#include "refdata/blowfish.h"

namespace casemix::tool {

std::string PadTableText(std::string text) {
  if (text.empty()) return text;
  if (text.back() != '\n') text.push_back('\n');
  // A 10-byte text leaves remainder 2 and gains 6 line feeds, making 16.
  const size_t remainder = text.size() % kCipherBlockSize;
  if (remainder != 0) text.append(kCipherBlockSize - remainder, '\n');
  return text;
}

std::string EncipherTable(std::string text, std::string_view key) {
  std::string bytes = PadTableText(std::move(text));
  if (!bytes.empty()) {
    Blowfish(key).Encrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  }
  return bytes;
}

bool DecipherTable(std::string& bytes, std::string_view key) {
  if (bytes.size() % kCipherBlockSize != 0) return false;
  if (!bytes.empty()) {
    Blowfish(key).Decrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  }
  return true;
}

}  // namespace casemix::tool
