// Writing records into JSON: the item-writing rule and error objects.
#ifndef CASEMIX_PLUGIN_RECORD_WRITER_H_
#define CASEMIX_PLUGIN_RECORD_WRITER_H_

#include <string_view>
#include <vector>

#include "plugin/json.h"
#include "plugin/response_buffer.h"
#include "records/episode_record.h"
#include "records/item_slot.h"

namespace casemix {

using JsonWriter = rapidjson::Writer<ResponseBuffer>;

// Writes a string of the given bytes (the usual JSON escapes).
inline void WriteString(JsonWriter& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Writes the item `name` of `record` as one member, by its field type: a
// single item as a string, a list item as an array of strings. Nothing is
// written when the name is unknown or the record lacks an item of that kind.
void WriteDataItem(JsonWriter& writer, const EpisodeRecord& record,
                   std::string_view name);
// The same for a name the caller resolved to its slot already
// (FindItemSlot); kNoItemSlot writes nothing, as an unknown name does.
void WriteDataItem(JsonWriter& writer, const EpisodeRecord& record, ItemSlot slot);

// Writes "Errors": [...] for `errors`, rendered for a list of `list_section`.
void WriteErrors(JsonWriter& writer, const std::vector<ErrorEntry>& errors,
                 Section list_section);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_RECORD_WRITER_H_
