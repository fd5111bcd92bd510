// Hashing and equality of texts that work for std::string keys and
// std::string_view probes alike, so lookups on the request path never build
// a temporary string.
#ifndef CASEMIX_REFDATA_TEXT_HASH_H_
#define CASEMIX_REFDATA_TEXT_HASH_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/container_hash/hash.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

namespace casemix {

struct TextHash {
  size_t operator()(std::string_view text) const {
    return boost::hash_range(text.begin(), text.end());
  }
};

struct TextEqual {
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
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
