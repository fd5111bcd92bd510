/*
 * Maps item names and slots to field types through an array expanded from the same list that
 * defines the slots, so both share one order. A lookup by name first finds the slot, then indexes
 * the array.
 */
#include "records/field_type_table.h"

#include <iterator>

#include "records/item_list.h"
#include "records/item_slot.h"

namespace casemix {
namespace {

// By slot, from the list of item names.
constexpr FieldType kTypes[] = {
#define CASEMIX_ITEM_TYPE(constant, text, type) FieldType::type,
    CASEMIX_ITEM_NAMES(CASEMIX_ITEM_TYPE)
#undef CASEMIX_ITEM_TYPE
};
static_assert(std::size(kTypes) == kItemSlotCount, "one field type per known name");

constexpr size_t CountTyped() {
  size_t typed = 0;
  for (FieldType type : kTypes) {
    if (type != FieldType::kUnknown) ++typed;
  }
  return typed;
}

}  // namespace

FieldType LookupFieldType(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  return IsKnownSlot(slot) ? kTypes[SlotIndex(slot)] : FieldType::kUnknown;
}

// There is no range check: kNoItemSlot (0xFFFF) would read far past the array. LookupFieldType
// tests the slot first.
FieldType SlotFieldType(ItemSlot slot) { return kTypes[SlotIndex(slot)]; }

std::string_view FieldTypeText(FieldType type) {
  switch (type) {
    case FieldType::kString:
      return "string";
    case FieldType::kStringArray:
      return "stringarray";
    case FieldType::kUnknown:
      break;
  }
  return "default";
}

size_t FieldTypeTableSize() { return CountTyped(); }

}  // namespace casemix
