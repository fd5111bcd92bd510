/*
 * Turns one grouped spell into a SpellOutcome by either of two routes: OutcomeFromRecord reads the
 * records a mode filled, and OutcomeFromResponse parses a JSON response. Both routes fill the same
 * fields by the same conventions, so outcomes can be compared with operator== and written out by
 * one writer. Cells come from ItemCell on the record side and from CellOf on the JSON side; both
 * join lists with JoinList and give nullopt for what would not be written. Errors take the name of
 * their list when they carry no section of their own. No state is kept between calls.
 */
#include "batch/spell_outcome.h"

#include "batch/csv_text.h"
#include "plugin/json.h"
#include "records/field_type_table.h"
#include "records/item_names.h"

namespace casemix::batch {
namespace {

constexpr std::string_view kSuccess = "Success";
constexpr std::string_view kErrors = "Errors";
constexpr std::string_view kEpisodes = "Episodes";

std::string_view Text(const rapidjson::Value& value) {
  return std::string_view(value.GetString(), value.GetStringLength());
}

// Scans in document order and returns the first match, so of duplicate members the first one
// counts. `object` must already be known to be a JSON object, which callers check beforehand. The
// pointer refers into the document and lives no longer than it does.
const rapidjson::Value* Member(const rapidjson::Value& object, std::string_view name) {
  for (const auto& member : object.GetObject()) {
    if (Text(member.name) == name) return &member.value;
  }
  return nullptr;
}

std::optional<std::string> StringMember(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value* value = Member(object, name);
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return std::string(Text(*value));
}

// A missing member, and a value that is neither a string nor an array, gives nullopt. Elements of
// an array that are not strings are dropped: ["A", 1, "B"] is joined from A and B alone. An empty
// array still gives a cell, unlike an absent member.
OutputCell CellOf(const rapidjson::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->IsString()) return std::string(Text(*value));
  if (!value->IsArray()) return std::nullopt;
  std::vector<std::string> elements;
  for (const auto& element : value->GetArray()) {
    if (element.IsString()) elements.emplace_back(Text(element));
  }
  return JoinList(elements);
}

// Gives exactly one cell for each name, in the order of `names`, with nullopt holding the place of
// an absent member. A cell's index is therefore also its field's index.
std::vector<OutputCell> CellsOf(const rapidjson::Value& object, const FieldList& names) {
  std::vector<OutputCell> cells;
  cells.reserve(names.size());
  for (const std::string& name : names) cells.push_back(CellOf(Member(object, name)));
  return cells;
}

// Anything but an array under "Errors" reads as no errors, and elements that are not objects are
// skipped. An error without a "Section" string takes `list_section`, which mirrors what ShowErrors
// does for records; its other absent texts become empty.
std::vector<ShownError> ErrorsOf(const rapidjson::Value& object, std::string_view list_section) {
  std::vector<ShownError> shown;
  const rapidjson::Value* errors = Member(object, kErrors);
  if (errors == nullptr || !errors->IsArray()) return shown;
  for (const auto& error : errors->GetArray()) {
    if (!error.IsObject()) continue;
    ShownError entry;
    entry.section = StringMember(error, "Section").value_or(std::string(list_section));
    entry.field = StringMember(error, "Field").value_or("");
    entry.message = StringMember(error, "Message").value_or("");
    entry.value = StringMember(error, "Value").value_or("");
    entry.index = StringMember(error, "Index").value_or("");
    shown.push_back(std::move(entry));
  }
  return shown;
}

// A missing member or one that is not a boolean counts as false, so a response without a proper
// "Success" reads as a failure.
bool BoolMember(const rapidjson::Value& object, std::string_view name) {
  const rapidjson::Value* value = Member(object, name);
  return value != nullptr && value->IsBool() && value->GetBool();
}

std::optional<size_t> Position(const FieldList& names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// OutcomeFromRecord without the output cells: what the HRGs are where a
// response would write them.
SpellOutcome HrgOutcome(const SpellRecord& spell, const IModeProcessor* mode, bool ok) {
  SpellOutcome outcome;
  outcome.answered = true;
  outcome.success = spell.success;
  outcome.errors = ShowErrors(spell.errors, Section::kSpell);
  const bool write_outputs = ok && mode != nullptr;
  // The HRG is taken only where the mode lists it among its output fields, even if the record
  // holds one, so that this short form agrees with OutcomeFromRecord run with outputs.
  const bool spell_hrg = write_outputs && spell.output_record != nullptr &&
                         Position(mode->GetOutputSpellFields(), items::kHrg).has_value();
  const bool episode_hrg =
      write_outputs && Position(mode->GetOutputEpisodeFields(), items::kHrg).has_value();
  // The spell's id depends on outputs being written, while the episode ids below are set in either
  // case.
  if (write_outputs && spell.output_record != nullptr) outcome.id = ItemCell(spell, items::kId);
  if (spell_hrg) outcome.hrg = ItemCell(*spell.output_record, items::kHrg);
  outcome.episodes.reserve(spell.episodes.size());
  for (const EpisodeRecord& episode : spell.episodes) {
    EpisodeOutcome& shown = outcome.episodes.emplace_back();
    shown.id = ItemCell(episode, items::kId);
    shown.success = episode.success;
    shown.errors = ShowErrors(episode.errors, Section::kEpisode);
    if (episode_hrg) shown.hrg = ItemCell(episode, items::kHrg);
  }
  return outcome;
}

}  // namespace

bool ShownError::operator==(const ShownError& other) const {
  return section == other.section && field == other.field && message == other.message &&
         value == other.value && index == other.index;
}

bool EpisodeOutcome::operator==(const EpisodeOutcome& other) const {
  return id == other.id && success == other.success && errors == other.errors &&
         hrg == other.hrg && outputs == other.outputs;
}

// Episodes and errors are compared in order. `outputs` takes part too, so an outcome built without
// output cells differs from one built with them as soon as the mode has output fields; compare
// only outcomes built the same way.
bool SpellOutcome::operator==(const SpellOutcome& other) const {
  return answered == other.answered && success == other.success && id == other.id &&
         errors == other.errors && hrg == other.hrg && outputs == other.outputs &&
         episodes == other.episodes;
}

std::vector<ShownError> ShowErrors(const std::vector<ErrorEntry>& errors, Section list_section) {
  std::vector<ShownError> shown;
  shown.reserve(errors.size());
  const std::string_view list_name = SectionName(list_section);
  for (const ErrorEntry& error : errors) {
    // An error's own section wins; only an empty section name falls back to the name of the list
    // it stands in.
    const std::string_view own = SectionName(error.section);
    shown.push_back({std::string(own.empty() ? list_name : own), error.field,
                     std::string(error.Message()), std::string(error.ShownValue()),
                     std::string(error.ShownIndex())});
  }
  return shown;
}

OutputCell ItemCell(const EpisodeRecord& record, std::string_view name) {
  // The field type table, not the record, decides which kind of item is looked up. A name typed as
  // a string is never searched among the lists, nor the other way round.
  switch (LookupFieldType(name)) {
    case FieldType::kString:
      if (const std::string* value = record.FindItem(name)) return *value;
      return std::nullopt;
    case FieldType::kStringArray:
      if (const std::vector<std::string>* values = record.FindList(name)) return JoinList(*values);
      return std::nullopt;
    case FieldType::kUnknown:
      break;
  }
  return std::nullopt;
}

SpellOutcome OutcomeFromRecord(const SpellRecord& spell, const IModeProcessor* mode, bool ok,
                               const FieldList& extra_spell_items,
                               const FieldList& extra_episode_items, bool with_outputs) {
  if (!with_outputs) return HrgOutcome(spell, mode, ok);
  SpellOutcome outcome;
  outcome.answered = true;
  outcome.success = spell.success;
  outcome.errors = ShowErrors(spell.errors, Section::kSpell);
  const bool write_outputs = ok && mode != nullptr;
  // Gives the two references below something to bind to when there is no mode; it has to stay in
  // scope as long as they are used.
  const FieldList no_fields;
  const FieldList& spell_fields = mode != nullptr ? mode->GetOutputSpellFields() : no_fields;
  const FieldList& episode_fields = mode != nullptr ? mode->GetOutputEpisodeFields() : no_fields;
  if (write_outputs && spell.output_record != nullptr) {
    outcome.id = ItemCell(spell, items::kId);
    for (const std::string& name : spell_fields) {
      outcome.outputs.push_back(ItemCell(*spell.output_record, name));
    }
    // The cells so far stand in the order of `spell_fields`, so the position of the name in that
    // list is also the index of its cell. Cells of extra items go behind them and never shift it.
    if (auto at = Position(spell_fields, items::kHrg)) outcome.hrg = outcome.outputs[*at];
    for (const std::string& name : extra_spell_items) {
      outcome.outputs.push_back(ItemCell(*spell.output_record, name));
    }
  } else {
    // Nothing is written, yet the number of cells stays what it would have been: three fields and
    // two extra items give five empty cells, so a CSV row keeps its width.
    outcome.outputs.assign(spell_fields.size() + extra_spell_items.size(), std::nullopt);
  }
  outcome.episodes.reserve(spell.episodes.size());
  for (const EpisodeRecord& episode : spell.episodes) {
    EpisodeOutcome& shown = outcome.episodes.emplace_back();
    shown.id = ItemCell(episode, items::kId);
    shown.success = episode.success;
    shown.errors = ShowErrors(episode.errors, Section::kEpisode);
    if (write_outputs) {
      for (const std::string& name : episode_fields) shown.outputs.push_back(ItemCell(episode, name));
      if (auto at = Position(episode_fields, items::kHrg)) shown.hrg = shown.outputs[*at];
      for (const std::string& name : extra_episode_items) {
        shown.outputs.push_back(ItemCell(episode, name));
      }
    } else {
      shown.outputs.assign(episode_fields.size() + extra_episode_items.size(), std::nullopt);
    }
  }
  return outcome;
}

bool OutcomeFromResponse(std::string_view response, const FieldList& spell_fields,
                         const FieldList& episode_fields, SpellOutcome& outcome) {
  // Clears whatever the caller's object held, so a failed parse leaves an unanswered outcome and
  // no episodes of an earlier spell remain.
  outcome = SpellOutcome();
  rapidjson::Document document;
  // The iterative parser uses no recursion, so deeply nested input cannot exhaust the call stack.
  // The length is passed because a string_view need not end in a zero byte.
  document.Parse<rapidjson::kParseIterativeFlag>(response.data(), response.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  if (document.MemberCount() == 0) return true;  // "{}": the request was not usable
  outcome.answered = true;
  outcome.success = BoolMember(document, kSuccess);
  outcome.errors = ErrorsOf(document, SectionName(Section::kSpell));
  outcome.id = StringMember(document, items::kId);
  outcome.outputs = CellsOf(document, spell_fields);
  // Read directly from the document and not from `outputs`, so the HRG is found even when
  // `spell_fields` does not name it.
  outcome.hrg = CellOf(Member(document, items::kHrg));
  const rapidjson::Value* episodes = Member(document, kEpisodes);
  if (episodes == nullptr || !episodes->IsArray()) return true;
  for (const auto& episode : episodes->GetArray()) {
    // An element that is not an object adds no episode, so the ones after it move up by one index.
    if (!episode.IsObject()) continue;
    EpisodeOutcome& shown = outcome.episodes.emplace_back();
    shown.id = StringMember(episode, items::kId);
    shown.success = BoolMember(episode, kSuccess);
    shown.errors = ErrorsOf(episode, SectionName(Section::kEpisode));
    shown.outputs = CellsOf(episode, episode_fields);
    shown.hrg = CellOf(Member(episode, items::kHrg));
  }
  return true;
}

}  // namespace casemix::batch
