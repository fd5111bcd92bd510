// The published attributes of input items: whether an item is required, its
// default, whether it is a date or upper-cased, how it behaves when the host
// copies an episode.
//
// Two constant tables, built once when the library is loaded: one shared by
// all modes, and per-mode rows that replace a shared row whole. The library
// publishes these in the schema and does not apply them to requests.
#ifndef CASEMIX_RECORDS_FIELD_ATTRIBUTES_H_
#define CASEMIX_RECORDS_FIELD_ATTRIBUTES_H_

#include <string_view>
#include <utility>
#include <vector>

namespace casemix {

using FieldAttribute = std::pair<std::string_view, std::string_view>;
using FieldAttributes = std::vector<FieldAttribute>;

// The attribute pairs of `item` as published for `mode` (the registered mode
// name), in publishing order, or null when the item has none.
const FieldAttributes* GetFieldAttributes(std::string_view mode,
                                          std::string_view item);

}  // namespace casemix

#endif  // CASEMIX_RECORDS_FIELD_ATTRIBUTES_H_
