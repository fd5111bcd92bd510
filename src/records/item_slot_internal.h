// The hash behind FindItemSlot: how a name is read as words, where the
// words of the known names are filed, and the lookup itself. Included by
// item_slot.h; nothing else includes it, and readers of that header can
// ignore it.
//
// The index is a constant built by the compiler; lookups are safe from any
// thread.
#ifndef CASEMIX_RECORDS_ITEM_SLOT_INTERNAL_H_
#define CASEMIX_RECORDS_ITEM_SLOT_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/item_slot.h"

namespace casemix {

namespace item_slot_internal {

// A known name is at most this long; a longer one is never known.
inline constexpr size_t kMaxKnownLength = 24;

// A name of 1 to 24 bytes read as three words that together hold every
// byte of it, so that two names of the same length are equal exactly when
// their words are: the first and the last eight bytes (and bytes 8 to 15 of
// a name longer than 16), four-byte halves of a name of 4 to 7 bytes, the
// first, middle and last byte of a shorter one. Little-endian, whatever the
// machine.
struct NameWords {
  uint64_t first = 0;
  uint64_t middle = 0;
  uint64_t last = 0;
};

// The words as the compiler builds them for the table.
constexpr uint64_t ConstantWord(std::string_view name, size_t at, size_t bytes) {
  uint64_t word = 0;
  for (size_t i = 0; i < bytes; ++i) {
    word |= static_cast<uint64_t>(static_cast<unsigned char>(name[at + i])) << (8 * i);
  }
  return word;
}

constexpr NameWords ConstantWords(std::string_view name) {
  const size_t n = name.size();
  NameWords words;
  if (n >= 8) {
    words.first = ConstantWord(name, 0, 8);
    words.middle = n > 16 ? ConstantWord(name, 8, 8) : 0;
    words.last = ConstantWord(name, n - 8, 8);
  } else if (n >= 4) {
    words.first = ConstantWord(name, 0, 4);
    words.last = ConstantWord(name, n - 4, 4);
  } else if (n > 0) {
    words.first = ConstantWord(name, 0, 1) | ConstantWord(name, n / 2, 1) << 8 |
                  ConstantWord(name, n - 1, 1) << 16;
  }
  return words;
}

// The same words read at run time, a load each.
inline uint64_t Load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

inline uint64_t Load4(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  return word;
}

// For 1 <= name.size() <= kMaxKnownLength.
inline NameWords Words(std::string_view name) {
  const char* p = name.data();
  const size_t n = name.size();
  NameWords words;
  if (n >= 8) {
    words.first = Load8(p);
    words.middle = n > 16 ? Load8(p + 8) : 0;
    words.last = Load8(p + n - 8);
  } else if (n >= 4) {
    words.first = Load4(p);
    words.last = Load4(p + n - 4);
  } else {
    words.first = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
                  static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
                  static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
  }
  return words;
}

inline constexpr int kIndexBits = 9;
inline constexpr size_t kIndexSize = size_t{1} << kIndexBits;

constexpr size_t IndexPosition(const NameWords& words, size_t length) {
  const uint64_t last = words.last << 23 | words.last >> 41;
  const uint64_t mixed = (words.first ^ last ^ words.middle ^ length) * 0x9E3779B97F4A7C15u;
  return static_cast<size_t>(mixed >> (64 - kIndexBits));
}

// The words of every known name, by slot, and an open-addressed index from
// the hash of the words to 1 + the slot (0: free), probed in order.
struct KnownNameIndex {
  NameWords words[kItemSlotCount] = {};
  uint8_t length[kItemSlotCount] = {};
  uint8_t index[kIndexSize] = {};
};

static_assert(kItemSlotCount < 255, "slots of the index are bytes");

// Defined in item_slot.cc as a constant: no start-up work, no guard.
extern const KnownNameIndex kKnownNameIndex;

}  // namespace item_slot_internal

inline ItemSlot FindItemSlot(std::string_view name) {
  namespace in = item_slot_internal;
  const size_t n = name.size();
  if (n == 0 || n > in::kMaxKnownLength) return kNoItemSlot;
  const in::NameWords words = in::Words(name);
  const in::KnownNameIndex& table = in::kKnownNameIndex;
  for (size_t position = in::IndexPosition(words, n);;
       position = (position + 1) & (in::kIndexSize - 1)) {
    const unsigned entry = table.index[position];
    if (entry == 0) return kNoItemSlot;
    const size_t slot = entry - 1;
    const in::NameWords& known = table.words[slot];
    if (table.length[slot] == n && known.first == words.first &&
        known.last == words.last && known.middle == words.middle) {
      return static_cast<ItemSlot>(slot);
    }
  }
}

}  // namespace casemix

#endif  // CASEMIX_RECORDS_ITEM_SLOT_INTERNAL_H_
