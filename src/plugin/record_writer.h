// Writing records into JSON: the item-writing rule and error objects.
#ifndef CASEMIX_PLUGIN_RECORD_WRITER_H_
#define CASEMIX_PLUGIN_RECORD_WRITER_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/json.h"
#include "plugin/response_buffer.h"
#include "records/episode_record.h"
#include "records/item_slot.h"

namespace casemix {

// RapidJSON's writer into a ResponseBuffer, writing a string with nothing to
// escape (no control character, quotation mark or backslash) as one run of
// bytes rather than a character at a time, as most of a response's strings
// are. The text is RapidJSON's to the byte: it copies every other byte as it
// stands too, and any other string is written by RapidJSON itself.
class JsonWriter : public rapidjson::Writer<ResponseBuffer> {
  using Base = rapidjson::Writer<ResponseBuffer>;

 public:
  using Base::Base;

  bool String(const char* text, rapidjson::SizeType length, bool copy = false) {
    if (!NothingToEscape(text, length)) return Base::String(text, length, copy);
    Prefix(rapidjson::kStringType);
    os_->Put('"');
    os_->Write(text, length);
    os_->Put('"');
    return EndValue(true);
  }
  bool String(const char* text) {
    return String(text, static_cast<rapidjson::SizeType>(std::strlen(text)));
  }
  bool String(const std::string& text) {
    return String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy = false) {
    return String(text, length, copy);
  }
  bool Key(const char* text) { return String(text); }

 private:
  static bool NothingToEscape(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == '"' || c == '\\') return false;
    }
    return true;
  }
};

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
