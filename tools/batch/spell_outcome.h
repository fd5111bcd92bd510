// What a response shows of one grouped spell, in plain values: outcome,
// errors as rendered, the HRGs and the output items. Built either from the
// records a mode grouped (CSV input) or from a response document (JSON Lines
// input), so that the summary and the CSV files follow exactly the rules of
// the response writer.
//
// Plain values that own their texts; no references to records or documents.
// The functions are stateless and safe from any thread.
#ifndef CASEMIX_TOOLS_BATCH_SPELL_OUTCOME_H_
#define CASEMIX_TOOLS_BATCH_SPELL_OUTCOME_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mode/mode_processor.h"
#include "records/episode_record.h"

namespace casemix::batch {

// One error as a response renders it. `section` is the record level the
// error concerns: its own section name, or the name of the list it sits in
// when a response would write no "Section" for it.
struct ShownError {
  std::string section;
  std::string field;
  std::string message;
  std::string value;
  std::string index;

  bool operator==(const ShownError& other) const;
};

// An output item as a CSV cell: a single item's text, a list's elements
// joined with ';'; nullopt when a response would not write it.
using OutputCell = std::optional<std::string>;

struct EpisodeOutcome {
  std::optional<std::string> id;
  bool success = false;
  std::vector<ShownError> errors;
  std::optional<std::string> hrg;     // "HRG" when written
  std::vector<OutputCell> outputs;    // by the output episode field list

  bool operator==(const EpisodeOutcome& other) const;
};

struct SpellOutcome {
  // False for a request answered with "{}": nothing else is set then.
  bool answered = false;
  bool success = false;
  std::optional<std::string> id;      // the spell's "Id" when written
  std::vector<ShownError> errors;
  std::optional<std::string> hrg;     // spell-level "HRG" when written
  std::vector<OutputCell> outputs;    // by the output spell field list
  std::vector<EpisodeOutcome> episodes;

  bool operator==(const SpellOutcome& other) const;
};

// The errors of `errors` as a list of `list_section` renders them.
std::vector<ShownError> ShowErrors(const std::vector<ErrorEntry>& errors, Section list_section);

// The item `name` of `record` by the item-writing rule: nullopt when the
// field type table does not know the name or the record lacks an item of
// that kind.
OutputCell ItemCell(const EpisodeRecord& record, std::string_view name);

// From a spell that RunMode grouped with `mode` (null: no mode found) and
// its ok flag; outputs follow the mode's output field lists, then the extra
// items named, as a response writes them. Without `with_outputs` only the
// HRGs are taken of the outputs (`outputs` stay empty), for a caller that
// compares outcomes and writes no output rows.
SpellOutcome OutcomeFromRecord(const SpellRecord& spell, const IModeProcessor* mode, bool ok,
                               const FieldList& extra_spell_items = {},
                               const FieldList& extra_episode_items = {},
                               bool with_outputs = true);

// From a response document. Output cells are read for the names given (a
// member's first occurrence; lists joined with ';'). False, with `outcome`
// unanswered, when `response` is not a JSON object; "{}" is an answered=false
// outcome and true.
bool OutcomeFromResponse(std::string_view response, const FieldList& spell_fields,
                         const FieldList& episode_fields, SpellOutcome& outcome);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_SPELL_OUTCOME_H_
