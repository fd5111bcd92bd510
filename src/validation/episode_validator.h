// Input validation: an EpisodeValidator checks the coded items of a record
// against validation lists, item by item, from registrations the mode makes
// when it is prepared; a SpellValidator adds the checks that need the whole
// spell (admitted care only).
//
// Validators point into the reference database they were built with, valid
// until the next load; a mode builds new ones at every preparation.
// Read-only during requests: Validate writes only the record it is given.
#ifndef CASEMIX_VALIDATION_EPISODE_VALIDATOR_H_
#define CASEMIX_VALIDATION_EPISODE_VALIDATOR_H_

#include <string>
#include <string_view>
#include <vector>

#include "records/episode_record.h"
#include "records/field_type_table.h"
#include "records/item_slot.h"
#include "refdata/reference_database.h"

namespace casemix {

class TraceSink;

struct ValidationEntry {
  std::string name;
  const ValidationList* list = nullptr;  // none: any non-blank value is valid
  bool optional = false;
  FieldType field_type = FieldType::kUnknown;
  // The slot of `name`: a name of either field type has one.
  ItemSlot slot = kNoItemSlot;
  std::string replacement;
  std::string error_field;
  std::string flag_item;
};

// How one item is checked. The defaults: a blank value is an error, an
// invalid one is left as it was, errors name the item itself, nothing is
// flagged. Built by name, so a registration says what it asks for:
//   Register(items::kAge, "Age", ValidationOptions::Required().Replacing("0"))
struct ValidationOptions {
  bool optional = false;         // a blank (absent or empty) value is no error
  std::string_view replacement;  // written over an invalid value when not empty
  std::string_view error_field;  // the field its errors name, when not the item
  std::string_view flag_item;    // set to "F" (when absent) on an invalid value

  static constexpr ValidationOptions Required() { return ValidationOptions(); }
  static constexpr ValidationOptions Optional() {
    ValidationOptions options;
    options.optional = true;
    return options;
  }
  constexpr ValidationOptions Replacing(std::string_view value) const {
    ValidationOptions options = *this;
    options.replacement = value;
    return options;
  }
  constexpr ValidationOptions ReportedAs(std::string_view field) const {
    ValidationOptions options = *this;
    options.error_field = field;
    return options;
  }
  constexpr ValidationOptions Flagging(std::string_view item) const {
    ValidationOptions options = *this;
    options.flag_item = item;
    return options;
  }
};

class EpisodeValidator {
 public:
  explicit EpisodeValidator(const ReferenceDatabase& database);
  virtual ~EpisodeValidator() = default;

  // The section this validator's errors carry.
  virtual Section GetSection() const { return Section::kEpisode; }

  // Appends an entry. An empty list name registers an entry without a list;
  // a list name the database lacks registers nothing and returns false.
  bool Register(std::string_view name, std::string_view list_name,
                ValidationOptions options = ValidationOptions::Required());

  // Checks `record` against every entry in order; adds errors, may replace
  // values. True when no error was added. Each check is traced into the
  // thread's active trace sink when there is one (trace/trace.h).
  bool Validate(EpisodeRecord& record) const;

  const std::vector<ValidationEntry>& entries() const { return entries_; }

 private:
  template <bool kTraced>
  bool Validate(EpisodeRecord& record, TraceSink* sink) const;

  const ReferenceDatabase* database_;
  std::vector<ValidationEntry> entries_;
};

class SpellValidator : public EpisodeValidator {
 public:
  using EpisodeValidator::EpisodeValidator;

  Section GetSection() const override { return Section::kSpell; }

  // An item every episode of the spell must hold with the same text.
  void AddConsistencyItem(std::string_view name);

  // The spell checks (episode count, consistency, ages, identifiers), then
  // Validate on the spell's own items. Errors go to the spell's errors.
  bool ValidateSpell(SpellRecord& spell) const;

 private:
  struct ConsistencyItem {
    std::string name;
    ItemSlot slot = kNoItemSlot;  // of `name`, when it has one
  };
  std::vector<ConsistencyItem> consistency_items_;
};

}  // namespace casemix

#endif  // CASEMIX_VALIDATION_EPISODE_VALIDATOR_H_
