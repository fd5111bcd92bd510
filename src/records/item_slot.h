// Fixed slots for the item names the library knows.
//
// Every name of the list of item names (records/item_list.h) has a slot: its
// position in that list, which is in byte order, so that walking slots in
// order walks names in order. A record keeps the items of known names in
// arrays indexed by slot and only the others in a map (see
// episode_record.h).
//
// The table and its index are constants, built by the compiler; lookups are
// safe from any thread.
#ifndef CASEMIX_RECORDS_ITEM_SLOT_H_
#define CASEMIX_RECORDS_ITEM_SLOT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/item_list.h"

namespace casemix {

// The known names by slot, from the one list of item names.
inline constexpr std::string_view kKnownItemNames[] = {
#define CASEMIX_ITEM_TEXT(constant, text, type) text,
    CASEMIX_ITEM_NAMES(CASEMIX_ITEM_TEXT)
#undef CASEMIX_ITEM_TEXT
};

inline constexpr size_t kItemSlotCount =
    sizeof(kKnownItemNames) / sizeof(kKnownItemNames[0]);

// The slot of a known name; kNoItemSlot for every other name.
enum class ItemSlot : uint16_t {};
inline constexpr ItemSlot kNoItemSlot = static_cast<ItemSlot>(0xFFFF);

constexpr size_t SlotIndex(ItemSlot slot) { return static_cast<size_t>(slot); }
constexpr bool IsKnownSlot(ItemSlot slot) { return SlotIndex(slot) < kItemSlotCount; }

// The name of a known slot.
constexpr std::string_view ItemSlotName(ItemSlot slot) {
  return kKnownItemNames[SlotIndex(slot)];
}

// The slot of `name` found by halving the sorted table: meant for constants
// resolved when compiling (`constexpr ItemSlot kHrgSlot =
// KnownItemSlot(items::kHrg)`, checked with IsKnownSlot). At run time use
// FindItemSlot.
constexpr ItemSlot KnownItemSlot(std::string_view name) {
  size_t low = 0;
  size_t high = kItemSlotCount;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (kKnownItemNames[middle] < name) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < kItemSlotCount && kKnownItemNames[low] == name
             ? static_cast<ItemSlot>(low)
             : kNoItemSlot;
}

// An item name fixed when compiling, with its slot resolved then: the
// record accessors given one skip the name lookup. It reads as its text
// wherever a name is taken as text (a std::string_view parameter, a
// comparison, a std::string built from it).
class ItemName {
 public:
  constexpr explicit ItemName(std::string_view text)
      : text_(text), slot_(KnownItemSlot(text)) {}

  constexpr std::string_view text() const { return text_; }
  // kNoItemSlot for a name outside kKnownItemNames.
  constexpr ItemSlot slot() const { return slot_; }
  constexpr operator std::string_view() const { return text_; }

  friend constexpr bool operator==(ItemName a, ItemName b) { return a.text_ == b.text_; }
  friend constexpr bool operator==(ItemName a, std::string_view b) { return a.text_ == b; }
  friend constexpr bool operator==(std::string_view a, ItemName b) { return a == b.text_; }
  friend constexpr bool operator!=(ItemName a, ItemName b) { return a.text_ != b.text_; }
  friend constexpr bool operator!=(ItemName a, std::string_view b) { return a.text_ != b; }
  friend constexpr bool operator!=(std::string_view a, ItemName b) { return a != b.text_; }

 private:
  std::string_view text_;
  ItemSlot slot_;
};

// The slot of `name`, or kNoItemSlot when it is not a known name: one hash
// of at most three words and, nearly always, one comparison (defined inline
// in item_slot_internal.h).
inline ItemSlot FindItemSlot(std::string_view name);

}  // namespace casemix

#include "records/item_slot_internal.h"

#endif  // CASEMIX_RECORDS_ITEM_SLOT_H_
