// Flat open-addressing hash tables keyed by text, for the per-code indexes
// of the reference database (a list's codes, a validation list's codes, the
// trigger values of one trigger field, the procedures of the combinations).
//
// Those indexes are looked up many times per request, mostly with codes of
// a few characters, and are built once per load. A table is one array of
// slots (a power of two of them, linear probing, at most 7 in 10 in use);
// a key of up to 15 bytes is held in its slot as 16 bytes, the text padded
// with zero bytes and the last byte its length plus one, so a lookup packs
// the probe the same way and compares two 64-bit words per slot, and the
// hash comes from those two words. A longer key is kept in a text buffer
// beside the slots, its slot holding where it is and 56 bits of its hash.
// Values sit in the slot next to their key. Lookups never allocate; filling
// a table allocates once per doubling, not once per key.
//
// Values move when the table grows: a pointer or reference into a table is
// good until the next insertion, Reserve or Clear (for the reference
// database: until its next load, as nothing is inserted after it). Keys are
// never removed one by one. A moved-from table is empty. Iteration order is
// unspecified.
// Const member functions are safe to call concurrently.
#ifndef CASEMIX_REFDATA_FLAT_TEXT_MAP_H_
#define CASEMIX_REFDATA_FLAT_TEXT_MAP_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "refdata/text_hash.h"

namespace casemix {
namespace flat_text {

// A key as two words: its first eight bytes, then the next eight. `hi` is
// zero only for an empty slot: the last byte of a key is never zero.
struct PackedKey {
  uint64_t lo = 0;
  uint64_t hi = 0;
};

// The same 16 bytes as a slot holds them, aligned to 4 bytes only, so that
// a slot with a 4-byte value takes 20 bytes rather than 24. No member
// initialisers: slots are made value-initialised, all zero bytes, which for
// plain values is one memset rather than a loop.
struct StoredKey {
  uint32_t words[4];

  uint64_t lo() const {
    uint64_t word;
    std::memcpy(&word, words, sizeof word);
    return word;
  }
  uint64_t hi() const {
    uint64_t word;
    std::memcpy(&word, words + 2, sizeof word);
    return word;
  }
  PackedKey packed() const { return PackedKey{lo(), hi()}; }
  void Store(const PackedKey& key) {
    std::memcpy(words, &key.lo, sizeof key.lo);
    std::memcpy(words + 2, &key.hi, sizeof key.hi);
  }
};
static_assert(sizeof(StoredKey) == 16 && alignof(StoredKey) == 4, "a key is 16 bytes");

inline constexpr size_t kMaxInlineSize = 15;
// The last byte of a slot: 0 empty, size + 1 for an inline key, or this.
inline constexpr unsigned kLongTag = 0xFF;

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool kLittleEndian = true;
#else
inline constexpr bool kLittleEndian = false;
#endif

inline uint64_t Load64(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline uint64_t Load32(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The 16 bytes of an inline key (`size` at most kMaxInlineSize), read
// without touching a byte past the text and without a call to memcpy.
inline PackedKey PackInline(const char* text, size_t size) {
  PackedKey key;
  if constexpr (kLittleEndian) {
    if (size >= 8) {
      key.lo = Load64(text);
      // The last eight bytes, shifted down past those already in `lo`.
      if (size > 8) key.hi = Load64(text + size - 8) >> (8 * (16 - size));
    } else if (size >= 4) {
      // Two four-byte reads that overlap when the text is shorter than 8.
      key.lo = Load32(text) | Load32(text + size - 4) << (8 * (size - 4));
    } else if (size > 0) {
      const auto byte = [text](size_t i) {
        return uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
      };
      key.lo = byte(0) | byte(size / 2) | byte(size - 1);
    }
    key.hi |= uint64_t{size + 1} << 56;
  } else {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, text, size);
    bytes[15] = static_cast<unsigned char>(size + 1);
    std::memcpy(&key, bytes, sizeof key);
  }
  return key;
}

inline unsigned TagOf(const StoredKey& key) {
  return reinterpret_cast<const unsigned char*>(key.words)[15];
}

// The hash of an inline key, from its two words; the low bits, which pick
// the slot, depend on every byte.
inline size_t HashInline(const PackedKey& key) {
  const uint64_t h = key.lo * 0x9E3779B97F4A7C15ULL ^ key.hi * 0xC2B2AE3D27D4EB4FULL;
  return static_cast<size_t>(h ^ (h >> 32));
}

inline constexpr uint64_t kLongHashMask = (uint64_t{1} << 56) - 1;

inline uint64_t HashLong(std::string_view text) {
  return static_cast<uint64_t>(TextHash()(text)) & kLongHashMask;
}

// The `hi` word of a long key: bytes 8 to 14 its hash, then the long tag.
inline uint64_t LongHi(uint64_t hash) {
  unsigned char bytes[8];
  for (size_t i = 0; i < 7; ++i) bytes[i] = static_cast<unsigned char>(hash >> (8 * i));
  bytes[7] = kLongTag;
  uint64_t hi;
  std::memcpy(&hi, bytes, sizeof hi);
  return hi;
}

inline uint64_t HashOfLongHi(uint64_t hi) {
  unsigned char bytes[8];
  std::memcpy(bytes, &hi, sizeof bytes);
  uint64_t hash = 0;
  for (size_t i = 0; i < 7; ++i) hash |= uint64_t{bytes[i]} << (8 * i);
  return hash;
}

// The value type of a set: slots of sets hold the key alone.
struct NoValue {};

template <typename Value>
struct Slot {
  StoredKey key;
  Value value;
};

template <>
struct Slot<NoValue> {
  StoredKey key;
};

// The table behind FlatTextMap and FlatTextSet, slot by slot.
template <typename Value>
class Table {
 public:
  using SlotType = Slot<Value>;

  Table() = default;
  Table(const Table& other) { CopyFrom(other); }
  Table& operator=(const Table& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  Table(Table&& other) noexcept { MoveFrom(other); }
  Table& operator=(Table&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
  }
  ~Table() = default;

  size_t size() const { return size_; }
  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

  // The slot holding `key`, or null.
  const SlotType* FindSlot(std::string_view key) const {
    if (size_ == 0) return nullptr;
    if (key.size() > kMaxInlineSize) return FindLongSlot(key);
    const PackedKey packed = PackInline(key.data(), key.size());
    for (size_t i = HashInline(packed) & mask_;; i = (i + 1) & mask_) {
      const SlotType& slot = slots_[i];
      if (slot.key.lo() == packed.lo && slot.key.hi() == packed.hi) return &slot;
      if (slot.key.hi() == 0) return nullptr;
    }
  }

  // The slot holding `key`, taken (its value default-constructed) when
  // `key` was absent; `inserted` says which.
  SlotType& InsertSlot(std::string_view key, bool& inserted) {
    const bool is_long = key.size() > kMaxInlineSize;
    PackedKey packed;
    size_t hash;
    if (is_long) {
      const uint64_t long_hash = HashLong(key);
      packed.hi = LongHi(long_hash);
      hash = static_cast<size_t>(long_hash);
    } else {
      packed = PackInline(key.data(), key.size());
      hash = HashInline(packed);
    }
    size_t index = 0;
    if (slots_ != nullptr) {
      index = Probe(packed, hash, is_long, key);
      if (slots_[index].key.hi() != 0) {
        inserted = false;
        return slots_[index];
      }
    }
    if (slots_ == nullptr || !Fits(size_ + 1, mask_ + 1)) {
      Rehash(CapacityFor(size_ + 1));
      index = Probe(packed, hash, is_long, key);
    }
    if (is_long) packed.lo = StoreLongText(key);
    slots_[index].key.Store(packed);
    ++size_;
    inserted = true;
    return slots_[index];
  }

  // Replaces the value in a slot by one made from `args`. Made, not
  // assigned: a value that carries its allocator (a container of the
  // database's arena) keeps it, where assignment would copy its elements
  // into memory of the slot's default-made value.
  template <typename... Args>
  static void Remake(Value& value, Args&&... args) {
    static_assert(std::is_nothrow_constructible_v<Value, Args&&...>,
                  "a slot's value is remade without a way back");
    value.~Value();
    ::new (static_cast<void*>(std::addressof(value))) Value(std::forward<Args>(args)...);
  }

  // Room for `count` keys without growing.
  void Reserve(size_t count) {
    if (count > 0 && (slots_ == nullptr || !Fits(count, mask_ + 1))) Rehash(CapacityFor(count));
  }

  // Empties the table and frees its memory.
  void Clear() {
    slots_.reset();
    mask_ = 0;
    size_ = 0;
    long_text_ = std::string();
  }

  // The text of the key in an occupied slot of this table.
  std::string_view KeyOf(const SlotType& slot) const {
    const unsigned tag = TagOf(slot.key);
    if (tag == kLongTag) return LongText(slot.key);
    return std::string_view(reinterpret_cast<const char*>(slot.key.words), tag - 1);
  }

  const SlotType* slots_begin() const { return slots_.get(); }
  const SlotType* slots_end() const { return slots_.get() + capacity(); }
  static bool Occupied(const SlotType& slot) { return slot.key.hi() != 0; }

 private:
  static bool Fits(size_t count, size_t capacity) { return count * 10 <= capacity * 7; }

  static size_t CapacityFor(size_t count) {
    size_t capacity = 2;
    while (!Fits(count, capacity)) capacity *= 2;
    return capacity;
  }

  // The index of the slot holding the key, or of the empty slot it would
  // take.
  size_t Probe(const PackedKey& packed, size_t hash, bool is_long, std::string_view key) const {
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const StoredKey& held = slots_[i].key;
      const uint64_t held_hi = held.hi();
      if (held_hi == 0) return i;
      if (held_hi == packed.hi && (is_long ? LongText(held) == key : held.lo() == packed.lo)) {
        return i;
      }
    }
  }

  const SlotType* FindLongSlot(std::string_view key) const {
    const uint64_t hash = HashLong(key);
    const uint64_t hi = LongHi(hash);
    for (size_t i = static_cast<size_t>(hash) & mask_;; i = (i + 1) & mask_) {
      const SlotType& slot = slots_[i];
      if (slot.key.hi() == hi && LongText(slot.key) == key) return &slot;
      if (slot.key.hi() == 0) return nullptr;
    }
  }

  // A long key's `lo`: where its text starts in `long_text_` (low half) and
  // its size (high half).
  uint64_t StoreLongText(std::string_view key) {
    constexpr size_t kLimit = UINT32_MAX;
    if (key.size() > kLimit || long_text_.size() > kLimit - key.size()) {
      throw std::length_error("flat text table: long keys exceed 4 GiB");
    }
    const uint64_t start = long_text_.size();
    long_text_.append(key);
    return start | uint64_t{key.size()} << 32;
  }

  std::string_view LongText(const StoredKey& key) const {
    const uint64_t lo = key.lo();
    return std::string_view(long_text_).substr(static_cast<size_t>(lo & UINT32_MAX),
                                               static_cast<size_t>(lo >> 32));
  }

  static size_t HashOfHeld(const StoredKey& key) {
    if (TagOf(key) == kLongTag) return static_cast<size_t>(HashOfLongHi(key.hi()));
    return HashInline(key.packed());
  }

  void Rehash(size_t capacity) {
    std::unique_ptr<SlotType[]> fresh(new SlotType[capacity]());
    const size_t mask = capacity - 1;
    for (size_t s = 0, old_capacity = this->capacity(); s < old_capacity; ++s) {
      SlotType& slot = slots_[s];
      if (slot.key.hi() == 0) continue;
      size_t i = HashOfHeld(slot.key) & mask;
      while (fresh[i].key.hi() != 0) i = (i + 1) & mask;
      fresh[i].key = slot.key;
      if constexpr (!std::is_same_v<Value, NoValue>) Remake(fresh[i].value, std::move(slot.value));
    }
    slots_ = std::move(fresh);
    mask_ = mask;
  }

  void CopyFrom(const Table& other) {
    std::unique_ptr<SlotType[]> copy;
    if (other.slots_ != nullptr) {
      copy.reset(new SlotType[other.mask_ + 1]());
      for (size_t s = 0; s <= other.mask_; ++s) copy[s] = other.slots_[s];
    }
    long_text_ = other.long_text_;
    slots_ = std::move(copy);
    mask_ = other.mask_;
    size_ = other.size_;
  }

  void MoveFrom(Table& other) noexcept {
    slots_ = std::move(other.slots_);
    mask_ = std::exchange(other.mask_, 0);
    size_ = std::exchange(other.size_, 0);
    long_text_ = std::move(other.long_text_);
    other.long_text_.clear();
  }

  // Read together by every lookup: kept first, side by side.
  std::unique_ptr<SlotType[]> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
  std::string long_text_;
};

// A map's entry as iteration gives it: views into the map.
template <typename Value>
struct Entry {
  std::string_view key;
  const Value& value;
};

// Walks the occupied slots of a table in slot order: a map's iterator gives
// Entry<Value>, a set's the key alone.
template <typename Value>
class SlotIterator {
  using TableType = Table<Value>;
  using SlotType = typename TableType::SlotType;

 public:
  using reference = std::conditional_t<std::is_same_v<Value, NoValue>, std::string_view, Entry<Value>>;
  using value_type = reference;
  using iterator_category = std::forward_iterator_tag;
  using difference_type = std::ptrdiff_t;
  using pointer = void;

  SlotIterator(const TableType& table, const SlotType* slot)
      : table_(&table), slot_(slot), end_(table.slots_end()) {
    Skip();
  }

  reference operator*() const {
    if constexpr (std::is_same_v<Value, NoValue>) {
      return table_->KeyOf(*slot_);
    } else {
      return reference{table_->KeyOf(*slot_), slot_->value};
    }
  }
  SlotIterator& operator++() {
    ++slot_;
    Skip();
    return *this;
  }
  bool operator==(const SlotIterator& other) const { return slot_ == other.slot_; }
  bool operator!=(const SlotIterator& other) const { return slot_ != other.slot_; }

 private:
  void Skip() {
    while (slot_ != end_ && !TableType::Occupied(*slot_)) ++slot_;
  }
  const TableType* table_;
  const SlotType* slot_;
  const SlotType* end_;
};

}  // namespace flat_text

// Text -> Value. Value must be default-constructible and nothrow
// move-constructible.
template <typename Value>
class FlatTextMap {
  using Table = flat_text::Table<Value>;
  using SlotType = typename Table::SlotType;

 public:
  // What iteration gives: views into the map, good until it changes.
  using Entry = flat_text::Entry<Value>;
  using const_iterator = flat_text::SlotIterator<Value>;

  // The value of `key`, or null.
  const Value* Find(std::string_view key) const {
    const SlotType* slot = table_.FindSlot(key);
    return slot ? &slot->value : nullptr;
  }
  Value* Find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).Find(key));
  }
  bool Contains(std::string_view key) const { return table_.FindSlot(key) != nullptr; }

  // The value of `key`, default-constructed first when `key` is absent.
  Value& FindOrInsert(std::string_view key) {
    bool inserted;
    return table_.InsertSlot(key, inserted).value;
  }
  // The value of `key`, made from `args` first when `key` is absent (for
  // a value that must be constructed with its allocator).
  template <typename... Args>
  Value& FindOrEmplace(std::string_view key, Args&&... args) {
    bool inserted;
    Value& value = table_.InsertSlot(key, inserted).value;
    if (inserted) Table::Remake(value, std::forward<Args>(args)...);
    return value;
  }
  // Stores `value` under `key`, replacing any value stored before.
  void Set(std::string_view key, Value value) { FindOrInsert(key) = std::move(value); }

  size_t size() const { return table_.size(); }
  bool empty() const { return table_.size() == 0; }
  size_t capacity() const { return table_.capacity(); }
  void Reserve(size_t count) { table_.Reserve(count); }
  void Clear() { table_.Clear(); }

  const_iterator begin() const { return const_iterator(table_, table_.slots_begin()); }
  const_iterator end() const { return const_iterator(table_, table_.slots_end()); }

 private:
  Table table_;
};

// A set of texts, laid out as FlatTextMap without values.
class FlatTextSet {
  using Table = flat_text::Table<flat_text::NoValue>;

 public:
  using const_iterator = flat_text::SlotIterator<flat_text::NoValue>;

  bool Contains(std::string_view key) const { return table_.FindSlot(key) != nullptr; }
  // True when `key` was added, false when it was there already.
  bool Insert(std::string_view key) {
    bool inserted;
    table_.InsertSlot(key, inserted);
    return inserted;
  }

  size_t size() const { return table_.size(); }
  bool empty() const { return table_.size() == 0; }
  size_t capacity() const { return table_.capacity(); }
  void Reserve(size_t count) { table_.Reserve(count); }
  void Clear() { table_.Clear(); }

  const_iterator begin() const { return const_iterator(table_, table_.slots_begin()); }
  const_iterator end() const { return const_iterator(table_, table_.slots_end()); }

 private:
  Table table_;
};

}  // namespace casemix

#endif  // CASEMIX_REFDATA_FLAT_TEXT_MAP_H_
