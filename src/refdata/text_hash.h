// Hashing and equality of texts that work for std::string keys and
// std::string_view probes alike, so lookups on the request path never build
// a temporary string.
//
// The keys are short codes ("A123", "Y534", list and rule names), looked up
// many times per request: the hash takes eight bytes at a time instead of
// combining byte by byte, and equality compares short texts inline instead
// of calling memcmp. Nothing depends on the maps' iteration order.
#ifndef CASEMIX_REFDATA_TEXT_HASH_H_
#define CASEMIX_REFDATA_TEXT_HASH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

namespace casemix {

struct TextHash {
  size_t operator()(std::string_view text) const {
    const char* p = text.data();
    size_t n = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xC2B2AE3D27D4EB4FULL);
    while (n >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
      h ^= h >> 32;
      p += 8;
      n -= 8;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < n; ++i) tail |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    // The finaliser of a 64-bit mixer: every input bit reaches every output
    // bit, so the low bits that pick a bucket are well spread.
    h ^= tail;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
};

struct TextEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
};

template <typename Value>
using TextMap = boost::unordered_map<std::string, Value, TextHash, TextEqual>;
using TextSet = boost::unordered_set<std::string, TextHash, TextEqual>;

// Exact lookup by a string_view; null when absent.
template <typename Value>
const Value* FindText(const TextMap<Value>& map, std::string_view key) {
  auto it = map.find(key, TextHash(), TextEqual());
  return it == map.end() ? nullptr : &it->second;
}

template <typename Value>
Value* FindText(TextMap<Value>& map, std::string_view key) {
  auto it = map.find(key, TextHash(), TextEqual());
  return it == map.end() ? nullptr : &it->second;
}

inline bool ContainsText(const TextSet& set, std::string_view key) {
  return set.find(key, TextHash(), TextEqual()) != set.end();
}

}  // namespace casemix

#endif  // CASEMIX_REFDATA_TEXT_HASH_H_
