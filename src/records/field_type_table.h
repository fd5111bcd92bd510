// Which item names hold one text and which a list of texts: the field type
// column of the list of item names (records/item_list.h).
//
// The table is a constant built by the compiler, indexed by item slot, and
// safe to read from any thread. It decides how an item is written in a
// response, how it is published in the schema, and which namespace of a
// record the rule engine and the validators read for a given name.
#ifndef CASEMIX_RECORDS_FIELD_TYPE_TABLE_H_
#define CASEMIX_RECORDS_FIELD_TYPE_TABLE_H_

#include <cstddef>
#include <string_view>

#include "records/item_slot.h"

namespace casemix {

enum class FieldType : int { kUnknown = 0, kString = 1, kStringArray = 2 };

// Exact, case-sensitive lookup of the whole name; kUnknown when absent.
FieldType LookupFieldType(std::string_view name);
// The same for the slot of a known name (IsKnownSlot(slot) must hold):
// kUnknown for a known name the table does not list.
FieldType SlotFieldType(ItemSlot slot);

// "string", "stringarray", or "default" for kUnknown (the schema's type text).
std::string_view FieldTypeText(FieldType type);

// The number of names of either field type (87).
size_t FieldTypeTableSize();

}  // namespace casemix

#endif  // CASEMIX_RECORDS_FIELD_TYPE_TABLE_H_
