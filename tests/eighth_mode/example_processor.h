// The "XYZ" grouping mode of the tests: an example mode that groups each
// episode by its age through the trigger field "Age" of the chapter "XYZ1".
//
// ExampleProcessor owns its prepared state (validator, rule context) and
// keeps a pointer to the trigger map of the reference database given to
// Prepare, valid until that database is loaded again. One request at a
// time: not thread-safe.
#ifndef CASEMIX_TESTS_EIGHTH_MODE_EXAMPLE_PROCESSOR_H_
#define CASEMIX_TESTS_EIGHTH_MODE_EXAMPLE_PROCESSOR_H_

#include <optional>

#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

struct ExamplePrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  const TriggerMap* age_triggers = nullptr;
};

class ExampleProcessor : public PreparedModeProcessor<ExamplePrepared> {
 public:
  explicit ExampleProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

 private:
  // False when "Approach", "Site" or the trigger map XYZ1 / "Age" is missing.
  bool Build(const ReferenceDatabase& database, ExamplePrepared& prepared) const override;
  // Each episode: "Age" checked, then "HRG" from the first passing row of
  // its age, or "UZ01Z" with the episode failed.
  bool Group(SpellRecord& spell, const ExamplePrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;
};

}  // namespace casemix

#endif  // CASEMIX_TESTS_EIGHTH_MODE_EXAMPLE_PROCESSOR_H_
