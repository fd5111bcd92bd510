/*
 * Each registration is resolved once, to a slot, a field type and an optional list pointer, so
 * that a validation only walks the entries in the order they were registered and reads the record
 * by slot. A failure adds an error to the record and may overwrite the value, but the walk goes
 * on, so one pass gathers the failures of all entries. The checks are compiled twice from one
 * template, with and without tracing, and the thread's active sink picks the form at each call.
 * Register therefore has to come before Validate, which does not change the entries.
 */
#include "validation/episode_validator.h"

#include <string>

#include "refdata/table_layout.h"
#include "trace/trace.h"

namespace casemix {
namespace {

namespace f = trace_fields;

constexpr std::string_view kInvalidFlag = "F";

// The outcome words as the trace shows them. CheckEvent also compares against kValid to decide
// whether to cite a list row.
constexpr std::string_view kValid = "valid";
constexpr std::string_view kInvalid = "invalid";
constexpr std::string_view kBlank = "blank";
constexpr std::string_view kAbsent = "absent";
constexpr std::string_view kPassedOver = "passed over";

// A check of `entry` on `value` (at `position` of a list item, when not -1).
TraceEvent CheckEvent(const ValidationEntry& entry, int64_t position, std::string_view value,
                      std::string_view outcome) {
  TraceEvent event(TraceKind::kCheck);
  event.Text(f::kItem, entry.name);
  if (position >= 0) event.Number(f::kPosition, position);
  event.Text(f::kValue, value);
  if (entry.list != nullptr) event.Text(f::kList, entry.list->name());
  event.Text(f::kOutcome, outcome);
  // An item whose errors name another field (the weight band's name the
  // weight) says so.
  if (!entry.error_field.empty() && entry.error_field != entry.name) {
    event.Text("ReportedAs", entry.error_field);
  }
  // Only a value found on the list has a row to cite; an invalid or blank one leaves the event
  // with the list's name alone.
  if (outcome == kValid && entry.list != nullptr) {
    TableRow row;
    row.table = TableFileName(TableId::kValidationLists);
    row.line = entry.list->Line(value);
    row.Key("List", entry.list->name());
    row.Key("Code", value);
    event.Entry(std::move(row));
  }
  return event;
}

}  // namespace

EpisodeValidator::EpisodeValidator(const ReferenceDatabase& database)
    : database_(&database) {}

bool EpisodeValidator::Register(std::string_view name, std::string_view list_name,
                                ValidationOptions options) {
  const ValidationList* list = nullptr;
  // An unknown list returns before anything is appended, so a failed call leaves the entries as
  // they were. An empty name keeps the null pointer, which Validate reads as "no lookup".
  if (!list_name.empty()) {
    list = database_->FindValidationList(list_name);
    if (list == nullptr) return false;
  }
  ValidationEntry entry;
  // The options hold views, perhaps into the caller's temporaries, so the entry takes its own
  // copies of the texts.
  entry.name = std::string(name);
  entry.list = list;
  entry.optional = options.optional;
  // A name without a known slot is still registered and returns true, but as kUnknown, which
  // Validate steps over.
  entry.slot = FindItemSlot(name);
  entry.field_type = IsKnownSlot(entry.slot) ? SlotFieldType(entry.slot) : FieldType::kUnknown;
  entry.replacement = std::string(options.replacement);
  entry.error_field = std::string(options.error_field);
  entry.flag_item = std::string(options.flag_item);
  entries_.push_back(std::move(entry));
  return true;
}

bool EpisodeValidator::Validate(EpisodeRecord& record) const {
  TraceSink* const sink = ActiveTrace();
  // The hint marks tracing as the rare path. In the untraced form the "if constexpr" blocks are
  // dropped at compile time, so the null sink is not dereferenced.
  if (__builtin_expect(sink != nullptr, 0)) return Validate<true>(record, sink);
  return Validate<false>(record, nullptr);
}

// The checks, noting each one into `sink` when traced (null otherwise): the
// failures and replacements always, the passing checks at the level "all".
template <bool kTraced>
bool EpisodeValidator::Validate(EpisodeRecord& record, TraceSink* sink) const {
  // Virtual, so the same checks report as Spell when a SpellValidator runs them.
  const Section section = GetSection();
  bool valid = true;
  for (const ValidationEntry& entry : entries_) {
    switch (entry.field_type) {
      case FieldType::kString: {
        const std::string_view field =
            entry.error_field.empty() ? entry.name : entry.error_field;
        std::string* value = record.FindItem(entry.slot);
        // A null pointer (absent) and an empty text both fall through to the blank handling below.
        if (value != nullptr && !value->empty()) {
          if (entry.list == nullptr || entry.list->Contains(*value)) {
            if constexpr (kTraced) {
              if (sink->all()) sink->Add(CheckEvent(entry, -1, *value, kValid));
            }
            break;
          }
          std::string received;
          // The replacement below may overwrite the value before the event is built, so the traced
          // form keeps the text as it came.
          if constexpr (kTraced) received = *value;
          // Built before the replacement, so that the error is given the received text and not the
          // one written over it.
          record.AddError(ErrorEntry::Coded(field, *value, kIsInvalid, section));
          if (!entry.replacement.empty()) *value = entry.replacement;
          bool flagged = false;
          if (!entry.flag_item.empty()) {
            flagged = record.SetItemIfAbsent(entry.flag_item, kInvalidFlag);
          }
          if constexpr (kTraced) {
            TraceEvent check = CheckEvent(entry, -1, received, kInvalid);
            if (!entry.replacement.empty()) check.Text(f::kReplacement, entry.replacement);
            if (flagged) check.Text(f::kFlagItem, entry.flag_item);
            sink->Add(std::move(check));
          }
          valid = false;
          break;
        }
        if (entry.optional) {
          if constexpr (kTraced) {
            if (sink->all()) sink->Add(CheckEvent(entry, -1, "", kAbsent));
          }
          break;
        }
        if (value == nullptr) record.GetItem(entry.slot);
        record.AddError(ErrorEntry::Coded(field, "", kIsBlank, section));
        if constexpr (kTraced) sink->Add(CheckEvent(entry, -1, "", kBlank));
        valid = false;
        break;
      }
      case FieldType::kStringArray: {
        std::vector<std::string>* elements = record.FindList(entry.slot);
        if (elements != nullptr) {
          for (size_t i = 0; i < elements->size(); ++i) {
            std::string& element = (*elements)[i];
            const auto position = static_cast<int64_t>(i);
            // Only an optional item passes over its empty elements; in a required one an empty
            // element is checked like the rest.
            if (entry.optional && element.empty()) {
              if constexpr (kTraced) {
                if (sink->all()) sink->Add(CheckEvent(entry, position, "", kPassedOver));
              }
              continue;
            }
            if (entry.list == nullptr || entry.list->Contains(element)) {
              if constexpr (kTraced) {
                if (sink->all()) sink->Add(CheckEvent(entry, position, element, kValid));
              }
              continue;
            }
            // The element still holds the received text here, so no copy is needed as it is for a
            // single text; this must stay ahead of the replacement.
            if constexpr (kTraced) {
              TraceEvent check = CheckEvent(entry, position, element, kInvalid);
              if (!entry.replacement.empty()) check.Text(f::kReplacement, entry.replacement);
              sink->Add(std::move(check));
            }
            record.AddError(ErrorEntry::Positioned(
                entry.name, element, static_cast<int32_t>(i), kIsInvalid,
                section));
            // A reference into the record's list, so this changes the record itself. The loop then
            // goes on, and each bad element gets its own error.
            if (!entry.replacement.empty()) element = entry.replacement;
            valid = false;
          }
          break;
        }
        if (entry.optional) {
          if constexpr (kTraced) {
            if (sink->all()) sink->Add(CheckEvent(entry, -1, "", kAbsent));
          }
          break;
        }
        record.GetList(entry.slot);
        // There is no element to point at, so the one error for an absent list carries position 0.
        record.AddError(
            ErrorEntry::Positioned(entry.name, "", 0, kIsBlank, section));
        if constexpr (kTraced) sink->Add(CheckEvent(entry, 0, "", kBlank));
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

// The header only declares the template, so both forms are instantiated here, beside its body.
template bool EpisodeValidator::Validate<false>(EpisodeRecord&, TraceSink*) const;
template bool EpisodeValidator::Validate<true>(EpisodeRecord&, TraceSink*) const;

}  // namespace casemix
