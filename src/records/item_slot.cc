/*
 * Checks the known names and builds their hash index entirely at compile time, so a misplaced,
 * repeated, empty or overlong name stops the build.
 */
#include "records/item_slot.h"

namespace casemix {
namespace item_slot_internal {
namespace {

constexpr bool NamesAreSortedAndDistinct() {
  for (size_t i = 1; i < kItemSlotCount; ++i) {
    // Strictly less, so equal neighbours fail too; KnownItemSlot's halving search relies on this
    // order.
    if (!(kKnownItemNames[i - 1] < kKnownItemNames[i])) return false;
  }
  return true;
}
static_assert(NamesAreSortedAndDistinct(),
              "kKnownItemNames must be in byte order, each name once");

constexpr bool NamesFitTheWords() {
  for (std::string_view name : kKnownItemNames) {
    if (name.empty() || name.size() > kMaxKnownLength) return false;
  }
  return true;
}
static_assert(NamesFitTheWords(), "known names have 1 to 24 bytes");

constexpr KnownNameIndex BuildIndex() {
  KnownNameIndex table;
  for (size_t slot = 0; slot < kItemSlotCount; ++slot) {
    const std::string_view name = kKnownItemNames[slot];
    table.words[slot] = ConstantWords(name);
    table.length[slot] = static_cast<uint8_t>(name.size());
    size_t position = IndexPosition(table.words[slot], name.size());
    while (table.index[position] != 0) position = (position + 1) & (kIndexSize - 1);
    // Zero marks a free position, so slots are stored plus one: slot 0 is written as 1. The byte
    // limits the list to 255 names.
    table.index[position] = static_cast<uint8_t>(slot + 1);
  }
  return table;
}

}  // namespace

constexpr KnownNameIndex kKnownNameIndex = BuildIndex();

}  // namespace item_slot_internal
}  // namespace casemix
