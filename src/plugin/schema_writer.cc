/*
 * Streams the schema as JSON straight into the caller's buffer, with no document tree in between.
 * WriteSchema walks the rows, looks each one up in the registry and passes the modes it finds to
 * WriteMode, which builds its field lists from the small entry writers below. All of them share
 * one JsonWriter, so the order of calls is the order of the text, and each object or array must be
 * closed by the function that opened it.
 */
#include "plugin/schema_writer.h"

#include <string_view>

#include "plugin/record_writer.h"
#include "records/field_attributes.h"
#include "records/field_type_table.h"
#include "records/item_names.h"

namespace casemix {
namespace {

// The writer tells a name from a value by its position in the object, so the two strings must stay
// paired and in this order.
void WriteMember(JsonWriter& writer, std::string_view key,
                 std::string_view value) {
  WriteString(writer, key);
  WriteString(writer, value);
}

void WriteOutputEntry(JsonWriter& writer, std::string_view name,
                      std::string_view type) {
  writer.StartObject();
  WriteMember(writer, "Name", name);
  WriteMember(writer, "Type", type);
  writer.EndObject();
}

// The type depends on the field name alone, the attributes on mode and name together; a field
// without attributes gets just Name and Type.
void WriteInputEntry(JsonWriter& writer, std::string_view mode,
                     std::string_view name) {
  writer.StartObject();
  WriteMember(writer, "Name", name);
  WriteMember(writer, "Type", FieldTypeText(LookupFieldType(name)));
  if (const FieldAttributes* attributes = GetFieldAttributes(mode, name)) {
    for (const auto& [key, value] : *attributes) WriteMember(writer, key, value);
  }
  writer.EndObject();
}

// The two fixed entries come before the mode's own, so an empty `fields` still gives an array of
// two.
void WriteOutputFields(JsonWriter& writer, std::string_view key,
                       const FieldList& fields) {
  WriteString(writer, key);
  writer.StartArray();
  WriteOutputEntry(writer, items::kId, "string");
  WriteOutputEntry(writer, "Errors", "errorarray");
  for (const std::string& name : fields) {
    WriteOutputEntry(writer, name, FieldTypeText(LookupFieldType(name)));
  }
  writer.EndArray();
}

// `registered_name` serves only to look up attributes; the name published is the mode's own
// GetName().
void WriteMode(JsonWriter& writer, std::string_view registered_name,
               const IModeProcessor& mode) {
  writer.StartObject();
  WriteMember(writer, "Name", mode.GetName());
  WriteMember(writer, "Description", mode.GetDescription());
  writer.Key("MaxEpisodes");
  writer.Int(mode.GetMaxEpisodes());
  writer.Key("HideSpellOutput");
  writer.Bool(mode.GetHideSpellOutput());

  writer.Key("InputSpellFields");
  writer.StartArray();
  WriteInputEntry(writer, registered_name, items::kId);
  writer.EndArray();

  writer.Key("InputEpisodeFields");
  writer.StartArray();
  // Written by hand rather than through WriteInputEntry, so this entry is the same for every mode;
  // "required" is the text "true", not a JSON boolean.
  writer.StartObject();
  WriteMember(writer, "Name", items::kId);
  WriteMember(writer, "Type", "string");
  WriteMember(writer, "required", "true");
  writer.EndObject();
  for (const std::string& name : mode.GetInputEpisodeFields()) {
    WriteInputEntry(writer, registered_name, name);
  }
  writer.EndArray();

  WriteOutputFields(writer, "OutputSpellFields", mode.GetOutputSpellFields());
  WriteOutputFields(writer, "OutputEpisodeFields", mode.GetOutputEpisodeFields());
  writer.EndObject();
}

}  // namespace

int32_t WriteSchema(const ModeRegistry& registry, char* output, uint64_t capacity,
                    const ModeRows& rows) {
  ResponseBuffer buffer(output, capacity);
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("SchemaHeader");
  writer.StartObject();
  WriteMember(writer, "Format", "SpellEpisode");
  WriteMember(writer, "Version", "1.4");
  writer.EndObject();
  writer.Key("SpellEpisode");
  writer.StartObject();
  writer.Key("Modes");
  writer.StartArray();
  // The table's order, whatever the registry's order.
  for (const ModeRow& row : rows) {
    if (const IModeProcessor* mode = registry.Find(row.info.name)) {
      WriteMode(writer, row.info.name, *mode);
    }
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  // Must follow the last EndObject, as it places the zero at the current count. A schema of 5000
  // characters offered 4096 bytes stores 4095 and a zero, and returns 5000.
  buffer.Finish();
  return buffer.Result();
}

}  // namespace casemix
