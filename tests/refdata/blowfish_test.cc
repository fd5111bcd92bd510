/*
 * Checks a Blowfish implementation against published vectors, against libcrypto, and against the
 * digits of pi that fill its starting tables. The buffer methods read each 4-byte half of a block
 * as a little-endian word, while the vectors and libcrypto use big-endian halves. Tests therefore
 * either pass the halves as numbers to the block methods or swap bytes around the comparison.
 * Encrypt and Decrypt work in place, so inputs are copied where they are needed later. Pi is
 * computed by a small fixed-point class, which spares the test a second copy of the tables.
 */
#include "refdata/blowfish.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace casemix {
namespace {

std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

uint32_t BigEndianWord(const uint8_t* bytes) {
  // Each byte is widened before the shift, because shifting a promoted int left by 24 could reach
  // its sign bit. Bytes 01 23 45 67 give 0x01234567.
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

// Reverses the bytes of each 4-byte half: turns the usual big-endian block
// layout into ours and back.
void SwapHalves(uint8_t* data, size_t size) {
  // A rest shorter than 4 bytes stays as it is. Bytes 01 23 45 67 become 67 45 23 01.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    std::swap(data[i], data[i + 3]);
    std::swap(data[i + 1], data[i + 2]);
  }
}

std::string_view AsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct VectorCase {
  const char* name;
  std::string key;  // raw key bytes
  std::string plain_hex;
  std::string cipher_hex;
};

std::vector<VectorCase> PublishedVectors() {
  auto hex_key = [](std::string_view hex) {
    // The string is built from iterators, not from a C string, so zero bytes stay in the key:
    // sixteen zero digits give a key of eight bytes.
    std::vector<uint8_t> bytes = FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
  };
  return {
      {"zero key, zero block", hex_key("0000000000000000"), "0000000000000000", "4EF997456198DD78"},
      {"all ones", hex_key("FFFFFFFFFFFFFFFF"), "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000..", hex_key("3000000000000000"), "1000000000000001", "7D856F9A613063F2"},
      {"1111..", hex_key("1111111111111111"), "1111111111111111", "2466DD878B963C9D"},
      {"0123.. key", hex_key("0123456789ABCDEF"), "1111111111111111", "61F9C3802281B096"},
      {"0123.. block", hex_key("1111111111111111"), "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDC.. key", hex_key("FEDCBA9876543210"), "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA1.. key", hex_key("7CA110454A1A6E57"), "01A1D6D039776742", "59C68245EB05282B"},
      {"0131.. key", hex_key("0131D9619DC1376E"), "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"alphabet key", "abcdefghijklmnopqrstuvwxyz", "424C4F5746495348", "324ED0FEF413A203"},
      {"question key", "Who is John Galt?", "FEDCBA9876543210", "CC91732B8022F684"},
  };
}

TEST(Blowfish, PublishedVectorsOnHalves) {
  for (const VectorCase& c : PublishedVectors()) {
    SCOPED_TRACE(c.name);
    const Blowfish cipher(c.key);
    const std::vector<uint8_t> plain = FromHex(c.plain_hex);
    const std::vector<uint8_t> expected = FromHex(c.cipher_hex);
    uint32_t left = BigEndianWord(plain.data());
    uint32_t right = BigEndianWord(plain.data() + 4);
    cipher.EncryptBlock(left, right);
    EXPECT_EQ(left, BigEndianWord(expected.data()));
    EXPECT_EQ(right, BigEndianWord(expected.data() + 4));
    cipher.DecryptBlock(left, right);
    EXPECT_EQ(left, BigEndianWord(plain.data()));
    EXPECT_EQ(right, BigEndianWord(plain.data() + 4));
  }
}

TEST(Blowfish, PublishedVectorsInOurByteOrder) {
  for (const VectorCase& c : PublishedVectors()) {
    SCOPED_TRACE(c.name);
    const Blowfish cipher(c.key);
    // The published blocks are big-endian halves; ours are little-endian.
    std::vector<uint8_t> block = FromHex(c.plain_hex);
    std::vector<uint8_t> expected = FromHex(c.cipher_hex);
    SwapHalves(block.data(), block.size());
    SwapHalves(expected.data(), expected.size());
    // Copied after the swap and before Encrypt overwrites the block, so it holds the bytes that
    // Decrypt has to restore.
    std::vector<uint8_t> plain = block;
    cipher.Encrypt(block.data(), block.size());
    EXPECT_EQ(AsText(block), AsText(expected));
    cipher.Decrypt(block.data(), block.size());
    EXPECT_EQ(AsText(block), AsText(plain));
  }
}

TEST(Blowfish, BigEndianHalvesDecipherToOtherBytes) {
  const Blowfish cipher("Q_9047harebell");
  const std::string text = "Core,OPCS,A01,True,AA01A,,True,\n";
  std::vector<uint8_t> bytes(text.begin(), text.end());
  cipher.Encrypt(bytes.data(), bytes.size());

  std::vector<uint8_t> ours = bytes;
  cipher.Decrypt(ours.data(), ours.size());
  EXPECT_EQ(AsText(ours), text);

  std::vector<uint8_t> big_endian = bytes;
  for (size_t i = 0; i < big_endian.size(); i += 8) {
    // The text is 32 bytes, four whole blocks, so reading the second half at i + 4 stays inside
    // the buffer.
    uint32_t left = BigEndianWord(&big_endian[i]);
    uint32_t right = BigEndianWord(&big_endian[i + 4]);
    cipher.DecryptBlock(left, right);
    for (int b = 0; b < 4; ++b) {
      big_endian[i + b] = static_cast<uint8_t>(left >> (24 - 8 * b));
      big_endian[i + 4 + b] = static_cast<uint8_t>(right >> (24 - 8 * b));
    }
  }
  // The same cipher text read in the other byte order must not give the text back, so a change of
  // byte order cannot go unnoticed.
  EXPECT_NE(AsText(big_endian), text);
}

// libcrypto as an independent implementation: same cipher, big-endian halves.
TEST(Blowfish, AgreesWithLibcryptoOnRandomKeysAndData) {
  std::mt19937 random(20211);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const size_t key_size = 1 + round % 80;  // past the 72 bytes the schedule can use
    std::string key(key_size, '\0');
    for (char& c : key) c = static_cast<char>(byte(random));
    // From 8 to 512 bytes, in whole blocks, since BF_ecb_encrypt below handles exactly 8 bytes a
    // call.
    const size_t size = 8 * (1 + static_cast<size_t>(byte(random)) % 64);
    std::vector<uint8_t> data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(byte(random));

    BF_KEY reference;
    BF_set_key(&reference, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));
    const Blowfish cipher(key);

    // Decrypting data that was never encrypted is fine here: with a fixed key, each possible block
    // is the cipher text of some block.
    for (int encrypt = 0; encrypt < 2; ++encrypt) {
      std::vector<uint8_t> ours = data;
      if (encrypt) {
        cipher.Encrypt(ours.data(), ours.size());
      } else {
        cipher.Decrypt(ours.data(), ours.size());
      }
      std::vector<uint8_t> theirs = data;
      SwapHalves(theirs.data(), theirs.size());
      for (size_t i = 0; i < theirs.size(); i += 8) {
        BF_ecb_encrypt(&theirs[i], &theirs[i], &reference, encrypt ? BF_ENCRYPT : BF_DECRYPT);
      }
      SwapHalves(theirs.data(), theirs.size());
      EXPECT_EQ(AsText(ours), AsText(theirs)) << (encrypt ? "encrypt" : "decrypt");
    }
  }
}

TEST(Blowfish, EmptyKeyIsTheKeyOfOneZeroByte) {
  // XORing the P-array with zero bytes changes nothing, so the empty key and
  // the key "\0" expand alike; the latter is checked against libcrypto.
  const Blowfish empty("");
  // The length is given explicitly, because a plain "\0" literal would be read as an empty C
  // string and the empty key would be tested twice.
  const Blowfish zero(std::string(1, '\0'));
  BF_KEY reference;
  const unsigned char zero_byte = 0;
  BF_set_key(&reference, 1, &zero_byte);

  std::vector<uint8_t> data = FromHex("00112233445566778899AABBCCDDEEFF");
  std::vector<uint8_t> by_empty = data;
  std::vector<uint8_t> by_zero = data;
  empty.Encrypt(by_empty.data(), by_empty.size());
  zero.Encrypt(by_zero.data(), by_zero.size());
  EXPECT_EQ(AsText(by_empty), AsText(by_zero));

  std::vector<uint8_t> theirs = data;
  SwapHalves(theirs.data(), theirs.size());
  for (size_t i = 0; i < theirs.size(); i += 8) {
    BF_ecb_encrypt(&theirs[i], &theirs[i], &reference, BF_ENCRYPT);
  }
  SwapHalves(theirs.data(), theirs.size());
  EXPECT_EQ(AsText(by_empty), AsText(theirs));

  empty.Decrypt(by_empty.data(), by_empty.size());
  EXPECT_EQ(AsText(by_empty), AsText(data));
}

TEST(Blowfish, SizesRoundUpToWholeBlocks) {
  struct Case {
    size_t size;
    size_t touched;  // bytes that change
  };
  const Case cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}};
  const Blowfish cipher("key");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> data(32, 0xAB);
    // The call may write past the given size: 9 bytes touch 16, so a caller's buffer needs room up
    // to the next multiple of 8. The 32 bytes here leave room for the largest case, 24.
    cipher.Encrypt(data.data(), c.size);
    // Bytes past the last whole block are never touched.
    for (size_t i = c.touched; i < data.size(); ++i) {
      EXPECT_EQ(data[i], 0xAB) << i;
    }
    if (c.touched > 0) {
      std::vector<uint8_t> expected(8, 0xAB);
      cipher.Encrypt(expected.data(), 8);
      // The last block touched is compared with a lone block of the same bytes. They agree because
      // each block is enciphered by itself, with no chaining to the one before it.
      EXPECT_EQ(0, std::memcmp(data.data() + c.touched - 8, expected.data(), 8));
    }
    cipher.Decrypt(data.data(), c.size);
    EXPECT_EQ(std::vector<uint8_t>(32, 0xAB), data);
  }
}

// Fixed-point numbers in base 2^32: word 0 is the integer part, the rest
// the fraction, most significant first.
class FixedPoint {
 public:
  explicit FixedPoint(size_t fraction_words) : words_(fraction_words + 1, 0) {}

  static FixedPoint Reciprocal(uint32_t x, size_t fraction_words) {
    FixedPoint value(fraction_words);
    value.words_[0] = 1;
    value.Divide(x);
    return value;
  }

  void Divide(uint32_t divisor) {
    uint64_t remainder = 0;
    for (uint32_t& word : words_) {
      // Long division from the top word down. The remainder is below the divisor, so the quotient
      // fits 32 bits. Dividing 1 by 5 gives 0 in word 0, then 2^32 / 5 = 0x33333333 with remainder
      // 1. What is left after the last word is dropped, so results round down.
      const uint64_t current = (remainder << 32) | word;
      word = static_cast<uint32_t>(current / divisor);
      remainder = current % divisor;
    }
  }

  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    // Runs from the least significant word so that the carry moves up. A carry out of word 0 is
    // lost, so the result must stay below 2^32.
    for (size_t i = words_.size(); i-- > 0;) {
      const uint64_t current = uint64_t{words_[i]} * factor + carry;
      words_[i] = static_cast<uint32_t>(current);
      carry = current >> 32;
    }
  }

  void Add(const FixedPoint& other) {
    uint64_t carry = 0;
    // Both numbers must have the same number of words, as other is indexed by this one's size.
    for (size_t i = words_.size(); i-- > 0;) {
      const uint64_t sum = uint64_t{words_[i]} + other.words_[i] + carry;
      words_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
  }

  void Subtract(const FixedPoint& other) {
    int64_t borrow = 0;
    for (size_t i = words_.size(); i-- > 0;) {
      int64_t difference = int64_t{words_[i]} - other.words_[i] - borrow;
      borrow = difference < 0 ? 1 : 0;
      // A negative difference borrows 2^32 from the next higher word: 0 - 1 becomes 0xFFFFFFFF
      // with a borrow of 1. The final borrow is dropped, so other must not be the larger number.
      if (difference < 0) difference += int64_t{1} << 32;
      words_[i] = static_cast<uint32_t>(difference);
    }
  }

  bool IsZero() const {
    for (uint32_t word : words_) {
      if (word != 0) return false;
    }
    return true;
  }

  uint32_t Word(size_t index) const { return words_[index]; }

 private:
  std::vector<uint32_t> words_;
};

// arctan(1/x) = 1/x - 1/(3x^3) + 1/(5x^5) - ...
FixedPoint ArctanOfReciprocal(uint32_t x, size_t fraction_words) {
  FixedPoint total(fraction_words);
  FixedPoint power = FixedPoint::Reciprocal(x, fraction_words);
  // Each step divides power by x squared and rounds down, so it reaches zero and the loop ends.
  // Adding the largest term first keeps total above zero through the subtractions.
  for (uint32_t k = 0; !power.IsZero(); ++k) {
    FixedPoint term = power;
    // Divides a copy, because power must stay the plain 1/x^(2k+1) for the next step.
    term.Divide(2 * k + 1);
    if (k % 2 == 0) {
      total.Add(term);
    } else {
      total.Subtract(term);
    }
    // The product is computed in 32 bits, so x must stay below 65536; 239 gives 57121.
    power.Divide(x * x);
  }
  return total;
}

TEST(Blowfish, InitialTablesAreTheHexDigitsOfPi) {
  constexpr size_t kWords = 18 + 4 * 256;
  constexpr size_t kGuardWords = 4;  // room for the truncation of each term
  // Machin: pi = 16 arctan(1/5) - 4 arctan(1/239).
  FixedPoint pi = ArctanOfReciprocal(5, kWords + kGuardWords);
  pi.Multiply(16);
  FixedPoint second = ArctanOfReciprocal(239, kWords + kGuardWords);
  second.Multiply(4);
  pi.Subtract(second);
  ASSERT_EQ(pi.Word(0), 3u);

  const auto& p = Blowfish::InitialP();
  for (size_t i = 0; i < p.size(); ++i) {
    ASSERT_EQ(p[i], pi.Word(1 + i)) << "P[" << i << "]";
  }
  const auto& s = Blowfish::InitialS();
  for (size_t box = 0; box < s.size(); ++box) {
    for (size_t i = 0; i < s[box].size(); ++i) {
      // Words 1 to 18 belong to P and the boxes follow on: S1[0] is word 1 + 18 + 256 = 275, and
      // S3[255] is word 1042, the last of kWords.
      ASSERT_EQ(s[box][i], pi.Word(1 + 18 + 256 * box + i)) << "S" << box << "[" << i << "]";
    }
  }
}

}  // namespace
}  // namespace casemix
