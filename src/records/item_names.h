// The constants of the item names, one per name of the list of item names
// (records/item_list.h): items::kHrg is "HRG", items::kAccCcuf "ACC_CCUF".
//
// Each is an ItemName, so that a record reached by one of these constants
// finds the item by its slot. Names are compared byte for byte.
#ifndef CASEMIX_RECORDS_ITEM_NAMES_H_
#define CASEMIX_RECORDS_ITEM_NAMES_H_

#include "records/item_list.h"
#include "records/item_slot.h"

namespace casemix::items {

#define CASEMIX_ITEM_CONSTANT(constant, text, type) inline constexpr ItemName constant{text};
CASEMIX_ITEM_NAMES(CASEMIX_ITEM_CONSTANT)
#undef CASEMIX_ITEM_CONSTANT

}  // namespace casemix::items

#endif  // CASEMIX_RECORDS_ITEM_NAMES_H_
