/*
 * Checks text items and text lists of a record against named validation lists. Register resolves
 * the list, the slot and the field type once and stores them in an entry. Validate then walks the
 * entries in registration order and branches on the stored type, so errors come out in that order.
 * An error never stops the walk, so one call reports the failures of every entry.
 */
#include "validation/episode_validator.h"

#include <string>

namespace casemix {
namespace {

constexpr std::string_view kInvalidFlag = "F";

}  // namespace

EpisodeValidator::EpisodeValidator(const ReferenceDatabase& database)
    : database_(&database) {}

bool EpisodeValidator::Register(std::string_view name, std::string_view list_name,
                                ValidationOptions options) {
  const ValidationList* list = nullptr;
  if (!list_name.empty()) {
    // Looked up before the entry is built, so a failed registration leaves the entries as they
    // were.
    list = database_->FindValidationList(list_name);
    if (list == nullptr) return false;
  }
  ValidationEntry entry;
  entry.name = std::string(name);
  entry.list = list;
  entry.optional = options.optional;
  entry.slot = FindItemSlot(name);
  // A name without a known slot is still stored and Register still returns true, but Validate
  // passes over the entry without reading anything.
  entry.field_type = IsKnownSlot(entry.slot) ? SlotFieldType(entry.slot) : FieldType::kUnknown;
  entry.replacement = std::string(options.replacement);
  entry.error_field = std::string(options.error_field);
  entry.flag_item = std::string(options.flag_item);
  entries_.push_back(std::move(entry));
  return true;
}

bool EpisodeValidator::Validate(EpisodeRecord& record) const {
  const Section section = GetSection();
  bool valid = true;
  for (const ValidationEntry& entry : entries_) {
    switch (entry.field_type) {
      case FieldType::kString: {
        const std::string_view field =
            entry.error_field.empty() ? entry.name : entry.error_field;
        std::string* value = record.FindItem(entry.slot);
        if (value != nullptr && !value->empty()) {
          if (entry.list == nullptr || entry.list->Contains(*value)) break;
          // Built before the replacement below, so the error is made from the value as it was
          // received. Replacing the value does not rescue the record: `valid` still turns false.
          record.AddError(ErrorEntry::Coded(field, *value, kIsInvalid, section));
          if (!entry.replacement.empty()) *value = entry.replacement;
          if (!entry.flag_item.empty()) {
            record.SetItemIfAbsent(entry.flag_item, kInvalidFlag);
          }
          valid = false;
          break;
        }
        if (entry.optional) break;
        if (value == nullptr) record.GetItem(entry.slot);
        record.AddError(ErrorEntry::Coded(field, "", kIsBlank, section));
        valid = false;
        break;
      }
      case FieldType::kStringArray: {
        std::vector<std::string>* elements = record.FindList(entry.slot);
        // Only an absent list counts as blank. One that is present with no elements skips the loop
        // and passes, even when the entry is required.
        if (elements != nullptr) {
          for (size_t i = 0; i < elements->size(); ++i) {
            std::string& element = (*elements)[i];
            if (entry.optional && element.empty()) continue;
            if (entry.list == nullptr || entry.list->Contains(element)) continue;
            record.AddError(ErrorEntry::Positioned(
                entry.name, element, static_cast<int32_t>(i), kIsInvalid,
                section));
            if (!entry.replacement.empty()) element = entry.replacement;
            valid = false;
          }
          break;
        }
        if (entry.optional) break;
        record.GetList(entry.slot);
        record.AddError(
            ErrorEntry::Positioned(entry.name, "", 0, kIsBlank, section));
        valid = false;
        break;
      }
      case FieldType::kUnknown:
        // Neither kind of item: nothing to read it from.
        break;
    }
  }
  return valid;
}

}  // namespace casemix
