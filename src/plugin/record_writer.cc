/*
 * Writes record items and errors as members of a JSON object the caller has already opened. Items
 * are resolved to a slot, whose field type decides between a string and an array.
 */
#include "plugin/record_writer.h"

#include "records/field_type_table.h"

namespace casemix {

void WriteDataItem(JsonWriter& writer, const EpisodeRecord& record,
                   std::string_view name) {
  WriteDataItem(writer, record, FindItemSlot(name));
}

// Every name of the field type table has a slot, so a name without one is
// of unknown type.
void WriteDataItem(JsonWriter& writer, const EpisodeRecord& record, ItemSlot slot) {
  if (!IsKnownSlot(slot)) return;
  const std::string_view name = ItemSlotName(slot);
  switch (SlotFieldType(slot)) {
    case FieldType::kString:
      // The key is written only once a value is found, so an absent item leaves no key without a
      // value. A present but empty string is still written.
      if (const std::string* value = record.FindItem(slot)) {
        WriteString(writer, name);
        WriteString(writer, *value);
      }
      break;
    case FieldType::kStringArray:
      if (const std::vector<std::string>* values = record.FindList(slot)) {
        WriteString(writer, name);
        writer.StartArray();
        for (const std::string& value : *values) WriteString(writer, value);
        writer.EndArray();
      }
      break;
    case FieldType::kUnknown:
      break;
  }
}

void WriteErrors(JsonWriter& writer, const std::vector<ErrorEntry>& errors,
                 Section list_section) {
  WriteString(writer, "Errors");
  writer.StartArray();
  // An error names its section only when that differs from the section of the list it stands in.
  // An episode's error in the episode's own list therefore has no "Section" member.
  const std::string_view list_name = SectionName(list_section);
  for (const ErrorEntry& error : errors) {
    writer.StartObject();
    WriteString(writer, "Field");
    WriteString(writer, error.field);
    WriteString(writer, "Message");
    WriteString(writer, error.Message());
    WriteString(writer, "Value");
    WriteString(writer, error.ShownValue());
    WriteString(writer, "Index");
    WriteString(writer, error.ShownIndex());
    const std::string_view name = SectionName(error.section);
    if (!name.empty() && name != list_name) {
      WriteString(writer, "Section");
      WriteString(writer, name);
    }
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace casemix
