// The per-request data model: one SpellRecord holding the spell's own items
// and its EpisodeRecords.
//
// Records live for one request. Every value is a text; single items and list
// items sit in separate maps, and which one a consumer reads is decided by
// the field type table, never by trying both. The "Get" accessors create an
// absent item with the empty text (it then shows in a response as ""), the
// "Find" accessors never create. Not thread-safe: one request, one thread.
#ifndef CASEMIX_RECORDS_EPISODE_RECORD_H_
#define CASEMIX_RECORDS_EPISODE_RECORD_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "records/error_entry.h"

namespace casemix {

// Byte order of names, as std::less<> gives it, compared inline: item names
// are short and usually differ in their first bytes, and the grouping steps
// look items up hundreds of times per request, where a call of memcmp per
// comparison was a good part of the cost.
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

// The maps' nodes come from a memory resource: new and delete unless the
// record was given one (the request path gives every record of a request
// one arena, which spares an allocation and a release per item).
using ItemMap = std::pmr::map<std::string, std::string, NameLess>;
using ListItemMap = std::pmr::map<std::string, std::vector<std::string>, NameLess>;

class EpisodeRecord {
 public:
  EpisodeRecord() = default;
  // A record whose item nodes come from `resource`, which must outlive it
  // and every record moved from it. Copies use new and delete again.
  explicit EpisodeRecord(std::pmr::memory_resource* resource)
      : items(resource), list_items(resource) {}
  EpisodeRecord(const EpisodeRecord&) = default;
  EpisodeRecord& operator=(const EpisodeRecord&) = default;
  EpisodeRecord(EpisodeRecord&&) = default;
  EpisodeRecord& operator=(EpisodeRecord&&) = default;
  ~EpisodeRecord() = default;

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

  // The list item `name`; created empty when absent.
  std::vector<std::string>& GetList(std::string_view name);
  // The list item `name`, or null. Never creates.
  std::vector<std::string>* FindList(std::string_view name);
  const std::vector<std::string>* FindList(std::string_view name) const;

  void AddError(ErrorEntry error) { errors.push_back(std::move(error)); }
  void SetSuccess(bool value) { success = value; }

  bool success = false;
  std::vector<ErrorEntry> errors;
  ItemMap items;
  ListItemMap list_items;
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
  // Item nodes of the spell from `resource` (see EpisodeRecord); episodes
  // take theirs from resource() when they are built with it.
  explicit SpellRecord(std::pmr::memory_resource* resource)
      : EpisodeRecord(resource), output_record(this) {}
  SpellRecord(const SpellRecord&) = delete;
  SpellRecord& operator=(const SpellRecord&) = delete;

  std::pmr::memory_resource* resource() const { return items.get_allocator().resource(); }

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
