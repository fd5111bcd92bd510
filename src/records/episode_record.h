// The per-request data model: one SpellRecord holding the spell's own items
// and its EpisodeRecords.
//
// Records live for one request. Every value is a text; single items and list
// items are separate namespaces, and which one a consumer reads is decided by
// the field type table, never by trying both. The "Get" accessors create an
// absent item with the empty text (it then shows in a response as ""), the
// "Find" accessors never create. Not thread-safe: one request, one thread.
//
// An item of a known name (item_slot.h) sits in the record's array of that
// name's slot; any other name in a small map of the record. The accessors
// taking an ItemSlot skip the name lookup and need a known slot. Where the
// record is walked (ForEachItem, ForEachList), items come in byte order of
// their names, known and other names merged.
#ifndef CASEMIX_RECORDS_EPISODE_RECORD_H_
#define CASEMIX_RECORDS_EPISODE_RECORD_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/error_entry.h"
#include "records/item_slot.h"

namespace casemix {

// Byte order of names, as std::less<> gives it, compared inline: item names
// are short and usually differ in their first bytes.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    size_t i = 0;
    // Eight bytes at a time while both have them: the first differing byte
    // decides, which is the most significant one of a big-endian reading.
    for (; i + 8 <= common; i += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return BigEndian(x) < BigEndian(y);
    }
    for (; i < common; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }

 private:
  static uint64_t BigEndian(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#else
    return __builtin_bswap64(word);
#endif
  }
};

namespace record_internal {

// The values of one namespace of a record. Per known slot one byte: 0 while
// the slot has no entry, else 1 + its entry, with the top bit set while the
// item is present (an erased item keeps its entry for its next creation).
// Entries sit in blocks of kBlock that never move, so a reference to a value
// stays valid until the record is destroyed or the item erased. Other names
// live in a map. Blocks and the map's nodes come from the resource.
template <typename Value, size_t kBlock>
class SlotTable {
 public:
  using OtherMap = std::pmr::map<std::string, Value, NameLess>;

  explicit SlotTable(std::pmr::memory_resource* resource)
      : resource_(resource), others_(resource) {}
  // A copy takes its memory from new and delete (the default resource).
  SlotTable(const SlotTable& other)
      : resource_(std::pmr::get_default_resource()), others_(other.others_, resource_) {
    CopyKnown(other);
  }
  SlotTable(SlotTable&& other) noexcept
      : resource_(other.resource_), others_(std::move(other.others_)) {
    Steal(other);
  }
  // Assignment keeps this table's resource, as the standard containers do.
  SlotTable& operator=(const SlotTable& other) {
    if (this != &other) {
      ClearKnown();
      CopyKnown(other);
      others_ = other.others_;
    }
    return *this;
  }
  SlotTable& operator=(SlotTable&& other) noexcept(false) {
    if (this == &other) return *this;
    if (resource_ == other.resource_) {
      Release();
      Steal(other);
    } else {
      ClearKnown();
      other.ForEachKnown([this](size_t slot, Value& value) {
        Place(slot, std::move(value));
      });
    }
    others_ = std::move(other.others_);
    return *this;
  }
  ~SlotTable() { Release(); }

  std::pmr::memory_resource* resource() const { return resource_; }

  bool Has(size_t slot) const { return where_[slot] >= kPresent; }

  Value* Find(size_t slot) {
    const unsigned where = where_[slot];
    return where >= kPresent ? &Entry(where - kPresent - 1) : nullptr;
  }
  const Value* Find(size_t slot) const {
    const unsigned where = where_[slot];
    return where >= kPresent ? &Entry(where - kPresent - 1) : nullptr;
  }

  Value& Get(size_t slot) {
    const unsigned where = where_[slot];
    return where >= kPresent ? Entry(where - kPresent - 1) : Place(slot);
  }

  // Creates the value of an absent slot from `args`; the slot must be absent.
  template <typename... Args>
  Value& Place(size_t slot, Args&&... args) {
    const unsigned where = where_[slot];
    if (where != 0) {
      where_[slot] = static_cast<uint8_t>(where | kPresent);
      Value& value = Entry(where - 1);
      value = Value(std::forward<Args>(args)...);
      return value;
    }
    const size_t entry = used_;
    Value* place = EntryPlace(entry);
    ::new (static_cast<void*>(place)) Value(std::forward<Args>(args)...);
    ++used_;
    where_[slot] = static_cast<uint8_t>((entry + 1) | kPresent);
    return *place;
  }

  bool Erase(size_t slot) {
    const unsigned where = where_[slot];
    if (where < kPresent) return false;
    where_[slot] = static_cast<uint8_t>(where - kPresent);
    Entry(where - kPresent - 1) = Value();
    return true;
  }

  OtherMap& others() { return others_; }
  const OtherMap& others() const { return others_; }

  size_t size() const {
    size_t count = others_.size();
    for (uint8_t where : where_) count += where >= kPresent;
    return count;
  }

  // fn(name, value) for every item in byte order of the names.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    auto other = others_.begin();
    const NameLess less;
    ForEachKnown([&](size_t slot, const Value& value) {
      const std::string_view name = kKnownItemNames[slot];
      for (; other != others_.end() && less(other->first, name); ++other) {
        fn(std::string_view(other->first), other->second);
      }
      fn(name, value);
    });
    for (; other != others_.end(); ++other) fn(std::string_view(other->first), other->second);
  }

 private:
  static constexpr unsigned kPresent = 0x80;
  static_assert(kItemSlotCount < kPresent - 1, "1 + an entry fits below the presence bit");
  static constexpr size_t kBlocks = (kItemSlotCount + kBlock - 1) / kBlock;
  static_assert((kBlock & (kBlock - 1)) == 0, "blocks hold a power of two entries");

  Value& Entry(size_t entry) { return blocks_[entry / kBlock][entry % kBlock]; }
  const Value& Entry(size_t entry) const { return blocks_[entry / kBlock][entry % kBlock]; }
  // The room of a new entry. Entries are taken in order, so the blocks in
  // use are always the first `allocated_`; a block is allocated when its
  // first entry is taken for the first time.
  Value* EntryPlace(size_t entry) {
    const size_t block = entry / kBlock;
    if (block == allocated_) {
      blocks_[block] =
          static_cast<Value*>(resource_->allocate(kBlock * sizeof(Value), alignof(Value)));
      ++allocated_;
    }
    return blocks_[block] + entry % kBlock;
  }

  template <typename Fn>
  void ForEachKnown(Fn&& fn) const {
    for (size_t slot = 0; slot < kItemSlotCount; ++slot) {
      const unsigned where = where_[slot];
      if (where >= kPresent) fn(slot, Entry(where - kPresent - 1));
    }
  }
  template <typename Fn>
  void ForEachKnown(Fn&& fn) {
    for (size_t slot = 0; slot < kItemSlotCount; ++slot) {
      const unsigned where = where_[slot];
      if (where >= kPresent) fn(slot, Entry(where - kPresent - 1));
    }
  }

  void CopyKnown(const SlotTable& other) {
    other.ForEachKnown([this](size_t slot, const Value& value) { Place(slot, value); });
  }
  void DestroyEntries() {
    for (size_t e = 0; e < used_; ++e) Entry(e).~Value();
    used_ = 0;
  }
  // Destroys the entries and forgets the slots; keeps the blocks.
  void ClearKnown() {
    DestroyEntries();
    std::memset(where_, 0, sizeof(where_));
  }
  // Destroys the entries and gives the blocks back; the slots are left to
  // the caller.
  void Release() {
    DestroyEntries();
    for (size_t b = 0; b < allocated_; ++b) {
      resource_->deallocate(blocks_[b], kBlock * sizeof(Value), alignof(Value));
    }
    allocated_ = 0;
  }
  // Takes the known part of `other`, which is left empty; the resources
  // are the same.
  void Steal(SlotTable& other) noexcept {
    resource_ = other.resource_;
    std::memcpy(where_, other.where_, sizeof(where_));
    std::copy(other.blocks_, other.blocks_ + other.allocated_, blocks_);
    used_ = other.used_;
    allocated_ = other.allocated_;
    std::memset(other.where_, 0, sizeof(other.where_));
    other.used_ = 0;
    other.allocated_ = 0;
  }

  std::pmr::memory_resource* resource_;
  uint32_t used_ = 0;
  uint32_t allocated_ = 0;
  uint8_t where_[kItemSlotCount] = {};
  // Only the first `allocated_` point at blocks; the rest stay null (a few
  // words to clear, and no reader can mistake one for a block).
  Value* blocks_[kBlocks] = {};
  OtherMap others_;
};

}  // namespace record_internal

class EpisodeRecord {
 public:
  EpisodeRecord() : EpisodeRecord(std::pmr::get_default_resource()) {}
  // A record whose item storage comes from `resource`, which must outlive it
  // and every record moved from it. Copies use new and delete again.
  explicit EpisodeRecord(std::pmr::memory_resource* resource)
      : items_(resource), lists_(resource) {}
  EpisodeRecord(const EpisodeRecord&) = default;
  EpisodeRecord& operator=(const EpisodeRecord&) = default;
  EpisodeRecord(EpisodeRecord&&) noexcept = default;
  EpisodeRecord& operator=(EpisodeRecord&&) = default;
  ~EpisodeRecord() = default;

  // Where the record's item storage comes from.
  std::pmr::memory_resource* resource() const { return items_.resource(); }

  // The single item `name`; created with the empty text when absent.
  std::string& GetItem(std::string_view name);
  // The single item `name`, or null. Never creates.
  std::string* FindItem(std::string_view name);
  const std::string* FindItem(std::string_view name) const;
  // Assigns `value`, creating the item when absent.
  void SetItem(std::string_view name, std::string_view value);
  // Creates the item with `value` only when absent; true when it created it.
  bool SetItemIfAbsent(std::string_view name, std::string_view value);
  // The text of the single item, or the empty text when absent. Never creates.
  std::string_view ItemOrEmpty(std::string_view name) const;
  // Removes the single item; true when there was one.
  bool EraseItem(std::string_view name);

  // The list item `name`; created empty when absent.
  std::vector<std::string>& GetList(std::string_view name);
  // The list item `name`, or null. Never creates.
  std::vector<std::string>* FindList(std::string_view name);
  const std::vector<std::string>* FindList(std::string_view name) const;
  // Removes the list item; true when there was one.
  bool EraseList(std::string_view name);

  // The same by the slot of a known name (IsKnownSlot(slot) must hold).
  std::string& GetItem(ItemSlot slot) { return items_.Get(SlotIndex(slot)); }
  std::string* FindItem(ItemSlot slot) { return items_.Find(SlotIndex(slot)); }
  const std::string* FindItem(ItemSlot slot) const { return items_.Find(SlotIndex(slot)); }
  void SetItem(ItemSlot slot, std::string_view value) {
    const size_t index = SlotIndex(slot);
    if (std::string* item = items_.Find(index)) {
      item->assign(value.data(), value.size());
    } else {
      items_.Place(index, value);
    }
  }
  bool SetItemIfAbsent(ItemSlot slot, std::string_view value) {
    const size_t index = SlotIndex(slot);
    if (items_.Has(index)) return false;
    items_.Place(index, value);
    return true;
  }
  std::string_view ItemOrEmpty(ItemSlot slot) const {
    const std::string* value = items_.Find(SlotIndex(slot));
    return value ? std::string_view(*value) : std::string_view();
  }
  bool EraseItem(ItemSlot slot) { return items_.Erase(SlotIndex(slot)); }
  std::vector<std::string>& GetList(ItemSlot slot) { return lists_.Get(SlotIndex(slot)); }
  std::vector<std::string>* FindList(ItemSlot slot) { return lists_.Find(SlotIndex(slot)); }
  const std::vector<std::string>* FindList(ItemSlot slot) const {
    return lists_.Find(SlotIndex(slot));
  }
  bool EraseList(ItemSlot slot) { return lists_.Erase(SlotIndex(slot)); }

  // The same for a name fixed when compiling: by its slot when it has one.
  std::string& GetItem(ItemName name) {
    return IsKnownSlot(name.slot()) ? GetItem(name.slot()) : GetItem(name.text());
  }
  std::string* FindItem(ItemName name) {
    return IsKnownSlot(name.slot()) ? FindItem(name.slot()) : FindItem(name.text());
  }
  const std::string* FindItem(ItemName name) const {
    return IsKnownSlot(name.slot()) ? FindItem(name.slot()) : FindItem(name.text());
  }
  void SetItem(ItemName name, std::string_view value) {
    if (IsKnownSlot(name.slot())) {
      SetItem(name.slot(), value);
    } else {
      SetItem(name.text(), value);
    }
  }
  bool SetItemIfAbsent(ItemName name, std::string_view value) {
    return IsKnownSlot(name.slot()) ? SetItemIfAbsent(name.slot(), value)
                                    : SetItemIfAbsent(name.text(), value);
  }
  std::string_view ItemOrEmpty(ItemName name) const {
    return IsKnownSlot(name.slot()) ? ItemOrEmpty(name.slot()) : ItemOrEmpty(name.text());
  }
  bool EraseItem(ItemName name) {
    return IsKnownSlot(name.slot()) ? EraseItem(name.slot()) : EraseItem(name.text());
  }
  std::vector<std::string>& GetList(ItemName name) {
    return IsKnownSlot(name.slot()) ? GetList(name.slot()) : GetList(name.text());
  }
  std::vector<std::string>* FindList(ItemName name) {
    return IsKnownSlot(name.slot()) ? FindList(name.slot()) : FindList(name.text());
  }
  const std::vector<std::string>* FindList(ItemName name) const {
    return IsKnownSlot(name.slot()) ? FindList(name.slot()) : FindList(name.text());
  }
  bool EraseList(ItemName name) {
    return IsKnownSlot(name.slot()) ? EraseList(name.slot()) : EraseList(name.text());
  }

  // The number of single items and of list items.
  size_t ItemCount() const { return items_.size(); }
  size_t ListCount() const { return lists_.size(); }

  // fn(std::string_view name, const std::string& value) for every single
  // item, in byte order of the names.
  template <typename Fn>
  void ForEachItem(Fn&& fn) const {
    items_.ForEach(std::forward<Fn>(fn));
  }
  // fn(std::string_view name, const std::vector<std::string>& values) for
  // every list item, in byte order of the names.
  template <typename Fn>
  void ForEachList(Fn&& fn) const {
    lists_.ForEach(std::forward<Fn>(fn));
  }

  void AddError(ErrorEntry error) { errors.push_back(std::move(error)); }
  void SetSuccess(bool value) { success = value; }

  bool success = false;
  std::vector<ErrorEntry> errors;

 private:
  // Most records hold a few dozen single items and a handful of lists.
  record_internal::SlotTable<std::string, 16> items_;
  record_internal::SlotTable<std::vector<std::string>, 8> lists_;
};

// The spell: its own items (the EpisodeRecord part), its episodes and the
// record from which the spell-level outputs are written.
//
// Episodes are all appended before a mode runs and the list is not resized
// afterwards, so pointers to episodes (in output_record, procedure_origins or
// inside a mode) stay valid until the record is destroyed. Not copyable: it
// points into itself.
class SpellRecord : public EpisodeRecord {
 public:
  SpellRecord() : output_record(this) {}
  // Item storage of the spell from `resource` (see EpisodeRecord); episodes
  // take theirs from resource() when they are built with it.
  explicit SpellRecord(std::pmr::memory_resource* resource)
      : EpisodeRecord(resource), output_record(this) {}
  SpellRecord(const SpellRecord&) = delete;
  SpellRecord& operator=(const SpellRecord&) = delete;

  // The record whose items the spell-level outputs come from: the spell
  // itself, or one of its episodes.
  EpisodeRecord* output_record;
  std::vector<EpisodeRecord> episodes;
  // For each element of the spell's "Procedure" list, the episode it came
  // from (admitted care spell grouping only).
  std::vector<EpisodeRecord*> procedure_origins;
};

}  // namespace casemix

#endif  // CASEMIX_RECORDS_EPISODE_RECORD_H_
